# The parse entry: statuses and their values, limits, the test hook, the handle's life.

test_that("the parser reports its version, its behaviours and both self-tests", {
  info <- mox("C_moxdom_info")
  expect_named(info, c("gumbo_version", "gumbo_patches", "parser_ok", "depth_limit_ok"))
  expect_match(info$gumbo_version, "^[0-9]+\\.[0-9]+")
  expect_true(all(info$gumbo_patches %in% c(
    "0001-max-tree-depth", "0002-no-stdio", "0003-modification-notices",
    "0004-selectedcontent-descendant", "0005-selectedcontent-end-tag", "0006-document-quirks-init"
  )))
  expect_true(info$parser_ok)
  expect_true(info$depth_limit_ok)
})

test_that("every parse status comes with its value", {
  nested_divs <- strrep("<div>", 64)
  cases <- list(
    list(name = "input one byte too long", html = "<p>x", limits = limits_with(max_input_bytes = 3),
         status = 1, value = 4, allocations = 0, peak = 0),
    # The parser's first allocation is its 32-byte output record; a block adds a 16-byte header.
    list(name = "no memory at all", html = "<p>x", limits = limits_with(max_memory_bytes = 0),
         status = 2, value = 32 + 16, allocations = 1),
    list(name = "html, head, then body is the fourth node", html = "<p>", limits = limits_with(max_nodes = 3),
         status = 4, value = 4),
    list(name = "64 nested divs at depth 16", html = nested_divs, limits = limits_with(max_depth = 16),
         status = 3, value = 17),
    list(name = "the html element is already too deep", html = "<p>x", limits = limits_with(max_depth = 0),
         status = 3, value = 1),
    list(name = "64 nested divs fit at depth 512", html = nested_divs, limits = limits_with(max_depth = 512),
         status = 0, value = 0)
  )
  for (case in cases) {
    p <- raw_parse(case$html, limits = case$limits)
    expect_equal(p$result[1:2], c(case$status, case$value), info = case$name)
    if (!is.null(case$allocations)) expect_equal(p$result[3], case$allocations, info = case$name)
    if (!is.null(case$peak)) expect_equal(p$result[4], case$peak, info = case$name)
    expect_identical(mox("C_mox_doc_alive", p$handle), case$status == 0, info = case$name)
  }
})

test_that("a node limit below the starting nodes is honoured too", {
  expect_equal(raw_parse("", limits = limits_with(max_nodes = 0), fragment = c(mox("C_mox_tag_lookup", "div", FALSE), 0L))$result[1:2], c(4, 1))
  expect_equal(raw_parse("<!DOCTYPE html>", limits = limits_with(max_nodes = 1))$result[1:2], c(4, 2))
})

test_that("a fragment of plain text has no element to be too deep", {
  p <- raw_parse("just text", limits = limits_with(max_depth = 0), fragment = fragment_context("div"))
  expect_equal(p$result[1], 0)
})

test_that("an empty input parses, with allocations and a peak", {
  p <- raw_parse(raw(0))
  expect_equal(p$result[1:2], c(0, 0))
  expect_gt(p$result[3], 0)
  expect_gt(p$result[4], 0)
  expect_identical(mox("C_mox_doc_check", p$handle), "")
  expect_equal(dump_lines(p$handle), c("| <html>", "|   <head>", "|   <body>"))
})

test_that("the test hook fails the first allocation and a hook past the last does nothing", {
  first <- raw_parse("<p>x", fail = 1)
  expect_equal(first$result[1:3], c(2, 0, 1))
  ok <- raw_parse("<p>x")
  late <- raw_parse("<p>x", fail = ok$result[3] + 1)
  expect_equal(late$result[1], 0)
  expect_equal(late$result[3], ok$result[3])
})

sweep_page <- paste0(
  "<!--lead--><!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">",
  "<title>Sweep</title><p class=a id=b>one<b>two<i>three</b>four</i><!--c-->",
  "<table><tr><td>cell<td colspan=2>more</table>",
  "<svg viewBox='0 0 1 1'><clipPath xlink:href='#x'/><foreignObject><p>in</p></foreignObject></svg>",
  "<template><li>t</template><x-widget data-A=1>w</x-widget>&amp;&copy<math><mi>x</mi></math></p>"
)

test_that("every allocation of a parse can fail cleanly and leaves the handle reusable", {
  ok <- raw_parse(sweep_page, keep = TRUE)
  expect_equal(ok$result[1], 0)
  count <- ok$result[3]
  expect_gt(count, 50)
  handle <- mox("C_mox_doc_new")
  outcomes <- vapply(seq_len(count), function(k) {
    result <- mox("C_mox_parse", handle, charToRaw(sweep_page), no_limits, TRUE, c(-1L, 0L), as.double(k))
    c(result[1:3], alive = mox("C_mox_doc_alive", handle))
  }, numeric(4))
  # Each failed allocation ends the parse at once: status 2, value 0, k allocations counted.
  expect_equal(unname(outcomes), rbind(2, 0, seq_len(count), 0))
  again <- mox("C_mox_parse", handle, charToRaw(sweep_page), no_limits, TRUE, c(-1L, 0L), count + 1)
  expect_equal(again[1], 0)
  expect_identical(mox("C_mox_doc_check", handle), "")
  expect_identical(mox("C_mox_doc_dump", handle), mox("C_mox_doc_dump", ok$handle))
})

test_that("every budget below the peak fails and the peak itself succeeds", {
  html <- "<!DOCTYPE html><title>t</title><p class=x>hi<!--c--><b>x"
  ok <- raw_parse(html, keep = TRUE)
  peak <- ok$result[4]
  expect_equal(meta(ok$handle)$parse_peak_bytes, peak)
  handle <- mox("C_mox_doc_new")
  budgets <- seq(0, peak - 1)
  outcomes <- vapply(budgets, function(budget) {
    mox("C_mox_parse", handle, charToRaw(html), limits_with(max_memory_bytes = budget), TRUE, c(-1L, 0L), 0)[1:2]
  }, numeric(2))
  expect_true(all(outcomes[1, ] == 2))
  # The value is the memory that would have been in use, always above the budget.
  expect_true(all(outcomes[2, ] > budgets))
  result <- mox("C_mox_parse", handle, charToRaw(html), limits_with(max_memory_bytes = peak), TRUE, c(-1L, 0L), 0)
  expect_equal(result[1], 0)
})

test_that("frozen_bytes follows the record sizes and the peak covers the frozen tables", {
  doc <- parsed("<!DOCTYPE html><p id=a>hi</p><p>yo</p><x-a></x-a><x-a></x-a>")
  m <- meta(doc)
  # The arena: the empty string, the doctype's name and two empty identifiers, then in document
  # order each known tag name once, unknown tag names once per element, attributes and texts.
  arena <- c("", "html", "", "", "html", "head", "body", "p", "id", "a", "hi", "yo", "x-a", "x-a")
  arena_len <- sum(nchar(arena, type = "bytes") + 1)
  expect_equal(m$n_nodes, 11)
  expect_equal(m$n_attrs, 1)
  expect_equal(m$frozen_bytes, 144 + 44 * m$n_nodes + 12 * m$n_attrs + arena_len + 16 * m$n_problems)
  # The name cache holds one 32-bit offset per pair of tag number and namespace.
  tag_numbers <- mox("C_mox_tag_lookup", "no-such-tag", TRUE) + 1
  expect_gte(m$parse_peak_bytes, m$frozen_bytes - 144 - 16 * m$n_problems + 3 * 4 * tag_numbers)
})

test_that("a parsed handle refuses a second parse until it is released", {
  p <- raw_parse("<p>x")
  expect_error(
    mox("C_mox_parse", p$handle, charToRaw("<p>y"), no_limits, FALSE, c(-1L, 0L), 0),
    "internal error: C_mox_parse needs a fresh document pointer", fixed = TRUE
  )
  expect_null(mox("C_mox_doc_release", p$handle))
  expect_null(mox("C_mox_doc_release", p$handle))
  expect_false(mox("C_mox_doc_alive", p$handle))
  expect_null(mox("C_mox_doc_meta", p$handle))
  result <- mox("C_mox_parse", p$handle, charToRaw("<p>y"), no_limits, FALSE, c(-1L, 0L), 0)
  expect_equal(result[1], 0)
})

test_that("malformed arguments end the parse with an internal error", {
  handle <- function() mox("C_mox_doc_new")
  bad <- list(
    list(handle(), charToRaw("x"), c(Inf, Inf, Inf, Inf), FALSE, c(-1L, 0L), 0),
    list(handle(), charToRaw("x"), c(1L, 1L, 1L, 1L, 1L), FALSE, c(-1L, 0L), 0),
    list(handle(), "x", no_limits, FALSE, c(-1L, 0L), 0),
    list(handle(), charToRaw("x"), no_limits, NA_integer_, c(-1L, 0L), 0),
    list(handle(), charToRaw("x"), no_limits, FALSE, c(-1, 0), 0),
    list(handle(), charToRaw("x"), no_limits, FALSE, c(-1L, 0L), 0L),
    list(handle(), charToRaw("x"), c(-1, Inf, Inf, Inf, Inf), FALSE, c(-1L, 0L), 0),
    list(handle(), charToRaw("x"), c(Inf, NaN, Inf, Inf, Inf), FALSE, c(-1L, 0L), 0),
    list(handle(), charToRaw("x"), no_limits, FALSE, c(100000L, 0L), 0)
  )
  for (args in bad) {
    expect_error(do.call(mox, c("C_mox_parse", args)), "internal error: bad arguments to C_mox_parse", fixed = TRUE)
  }
  for (not_a_handle in list(NULL, 1, mox("C_mox_doc_problems", NULL), new.env())) {
    expect_error(mox("C_mox_parse", not_a_handle, charToRaw("x"), no_limits, FALSE, c(-1L, 0L), 0),
                 "needs a fresh document pointer")
  }
})

test_that("limits convert at the edges of their types", {
  # Above 2^64 is no limit; a huge finite input limit still admits a small input.
  expect_equal(raw_parse("<p>x", limits = c(2^70, 2^64, 2^40, 2^40, 1e300))$result[1], 0)
  # Fractions truncate towards zero.
  expect_equal(raw_parse("<p>x", limits = limits_with(max_input_bytes = 3.99))$result[1:2], c(1, 4))
  many_errors <- strrep("</x>", 300)
  kept <- raw_parse(many_errors, limits = limits_with(max_errors = Inf))
  expect_equal(meta(kept$handle)$n_problems, 300 + 1)
  expect_false(meta(kept$handle)$problems_truncated)
})

test_that("only handles with a document are alive, and release accepts anything", {
  other_ptr <- mox("C_mox_doc_new")
  attributes(other_ptr) <- NULL
  objects <- list(NULL, 1L, "x", list(), mox("C_mox_doc_new"), new.env())
  for (object in objects) {
    expect_false(mox("C_mox_doc_alive", object))
    expect_null(mox("C_mox_doc_release", object))
  }
  expect_true(mox("C_mox_doc_alive", parsed("<p>")))
})

test_that("a handle read back from a saved file answers NULL and never crashes", {
  doc <- parsed("<p>saved")
  path <- tempfile(fileext = ".rds")
  saveRDS(doc, path)
  back <- readRDS(path)
  unlink(path)
  expect_false(mox("C_mox_doc_alive", back))
  expect_null(mox("C_mox_doc_meta", back))
  expect_null(mox("C_mox_doc_dump", back))
  expect_null(mox("C_mox_node_type", back, 0L))
  expect_null(mox("C_mox_doc_release", back))
  expect_true(mox("C_mox_doc_alive", doc))
})

test_that("a handle collected by the garbage collector frees its document", {
  seen <- new.env()
  local({
    p <- raw_parse(sweep_page)
    # This R finalizer runs in the same collection and keeps the handle, so its state after
    # the package's finalizer can be inspected.
    reg.finalizer(p$handle, function(handle) assign("handle", handle, envir = seen))
  })
  invisible(gc())
  invisible(gc())
  expect_true(exists("handle", envir = seen))
  expect_false(mox("C_mox_doc_alive", seen$handle))
})

test_that("control characters and noncharacters in the input are kept, not replaced by U+FFFD", {
  # The parser replaced them; the HTML standard reports them and keeps them, as it keeps them
  # from character references, and the windows-1252 decoder's 0x81 and 0x8D become C1 controls.
  kept <- "\u0001\u0008\u000b\u001f\u007f\u0080\u0081\u009f\ufdd0\ufdef\uffff\U0001fffe\U0010ffff"
  doc <- mox_parse(paste0("<p title='a", kept, "b'>x", kept, "y</p><!--", kept, "-->"), keep_comments = TRUE)
  p <- mox_select(doc, "p")
  expect_identical(mox_text(p), paste0("x", kept, "y"))
  expect_identical(mox_attr(p, "title"), paste0("a", kept, "b"))
  expect_match(mox_html(doc), paste0("<!--", kept, "-->"), fixed = TRUE)
  expect_identical(mox_text(mox_parse("<p>&#x81;</p>")), "\u0081")
  latin <- mox_parse(c(charToRaw("<meta charset=windows-1252><p>"), as.raw(c(0x81, 0x8D, 0x80))))
  expect_identical(mox_text(latin), "\u0081\u008d\u20ac")
  # Private-use characters pass as they are. The kept characters cross the parser as
  # private-use stand-ins from U+10FF00 to U+10FFE1, so an input that holds one of those
  # itself has its controls replaced as the parser does.
  expect_identical(mox_text(mox_parse("<p>\U0010fffd\ue000\u0001</p>")), "\U0010fffd\ue000\u0001")
  expect_identical(mox_text(mox_parse("<p>\U0010ff01\u0001</p>")), "\U0010ff01\ufffd")
  expect_identical(mox_text(mox_parse(as.raw(c(charToRaw("<p>a"), 0, 1, charToRaw("b"))))), "a\u0001b")
  expect_identical(mox_markdown(mox_parse("<p>a\u0001b</p>")), "a\u0001b")
})

test_that("I() keeps a string that names a file or a URL from being read or fetched", {
  # Text cleaned with mox_text(mox_parse(x)) would otherwise disclose local files or make requests.
  path <- tempfile(fileext = ".txt")
  writeLines("secret", path)
  for (x in c(path, paste0("file://", path), "http://127.0.0.1:1/x", "/etc/passwd")) {
    expect_identical(mox_text(mox_parse(I(x))), x, info = x)
  }
  expect_identical(mox_text(mox_parse(path)), "secret")
})
