# The parse's own stops (depth, time), the byte order mark, names from broken UTF-8, merged
# text, restored handles, and the exact edges of the limits.

many_attributes <- function(n) paste0("<div", paste0(" a", seq_len(n), "=v", collapse = ""), ">")

# The element children of a document's body.
body_elements <- function(doc) {
  ids <- seq_len(meta(doc)$n_nodes) - 1L
  body <- ids[which(mox("C_mox_node_name", doc, ids) == "body")]
  mox("C_mox_node_children", doc, body, TRUE, FALSE)
}

test_that("deep hostile nesting stops at the depth limit at every size", {
  builders <- list(
    "ul li" = function(n) strrep("<ul><li>", n),
    "div" = function(n) strrep("<div>", n),
    "unclosed b i a" = function(n) strrep("<b><i><a>", ceiling(n / 3))
  )
  for (name in names(builders)) {
    # 10^6 levels run in the native pathological suite and the benchmark.
    for (n in c(1e4, 1e5)) {
      err <- tryCatch(mox_parse(builders[[name]](n), max_errors = 100), moxdom_limit = identity)
      expect_s3_class(err, "moxdom_limit")
      expect_identical(c(err$code, err$value), c(3L, 513), info = paste(name, n))
    }
  }
})

test_that("the depth stop counts the fragment's root, one level more than the frozen depth", {
  # Three nested divs are three levels of the fragment; the parser's stack also holds its root.
  html <- "<div><div><div>x"
  expect_identical(raw_parse(html, limits_with(max_depth = 4), fragment = fragment_context("body"))$result[1:2], c(0, 0))
  expect_identical(raw_parse(html, limits_with(max_depth = 3), fragment = fragment_context("body"))$result[1:2], c(3, 4))
  # A document counts html as 1: html, body and three divs.
  expect_identical(raw_parse(html, limits_with(max_depth = 5))$result[1:2], c(0, 0))
  expect_identical(raw_parse(html, limits_with(max_depth = 4))$result[1:2], c(3, 5))
})

test_that("max_seconds ends a slow parse with status 10 and names the limit", {
  err <- tryCatch(mox_parse(many_attributes(40000), max_seconds = 1), moxdom_limit = identity)
  expect_s3_class(err, "moxdom_limit")
  expect_identical(c(err$code, err$value), c(10L, 1))
  expect_match(conditionMessage(err), "longer than max_seconds = 1 seconds", fixed = TRUE)
  expect_s3_class(mox_parse("<p>x", max_seconds = 1), "moxdom_document")
  for (bad in list(0, -1, NA, "1")) expect_error(mox_parse("<p>", max_seconds = bad), class = "moxdom_argument_error")
})

test_that("statuses 3 and 10 leave the handle fresh for a later parse", {
  cases <- list(
    list(html = strrep("<div>", 2000), limits = c(limits_with(max_depth = 512), Inf), expected = c(3, 513)),
    list(html = many_attributes(40000), limits = c(no_limits, 0.25), expected = c(10, 0.25))
  )
  for (case in cases) {
    p <- raw_parse(case$html, limits = case$limits)
    expect_identical(p$result[1:2], case$expected)
    expect_false(mox("C_mox_doc_alive", p$handle))
    again <- mox("C_mox_parse", p$handle, as_input("<p>x"), as.double(case$limits), FALSE, c(-1L, 0L), 0)
    expect_identical(again[1], 0)
    expect_identical(mox("C_mox_doc_check", p$handle), "")
  }
})

test_that("C_mox_parse takes five limits, or six with the time limit", {
  handle <- mox("C_mox_doc_new")
  expect_error(mox("C_mox_parse", handle, as_input("x"), c(no_limits, Inf, Inf), FALSE, c(-1L, 0L), 0),
               "internal error: bad arguments to C_mox_parse", fixed = TRUE)
  expect_error(mox("C_mox_parse", handle, as_input("x"), c(no_limits, 0), FALSE, c(-1L, 0L), 0),
               "internal error: bad arguments to C_mox_parse", fixed = TRUE)
  expect_identical(mox("C_mox_parse", handle, as_input("x"), c(no_limits, Inf), FALSE, c(-1L, 0L), 0)[1], 0)
})

test_that("a UTF-8 byte order mark is skipped and offsets still count from the input's start", {
  html <- "<!DOCTYPE html><title>t</title><p>a&#0;b"
  plain <- parsed(html)
  marked <- parsed(c(as.raw(c(0xEF, 0xBB, 0xBF)), as_input(html)))
  expect_identical(dump_lines(marked), dump_lines(plain))
  expect_identical(meta(marked)$quirks_mode, "no-quirks")
  expect_identical(meta(marked)$input_bytes, meta(plain)$input_bytes + 3)
  offsets <- function(doc) mox("C_mox_doc_problems", doc)$byte_offset
  expect_true(length(offsets(plain)) > 0)
  expect_identical(offsets(marked), offsets(plain) + 3L)
  # Only a leading mark is skipped.
  expect_true(any(grepl("\ufeff", dump_lines(parsed(c(as_input("x"), as.raw(c(0xEF, 0xBB, 0xBF))))), fixed = TRUE)))
})

test_that("an unknown tag name gets one U+FFFD per maximal broken UTF-8 subpart", {
  cases <- list(
    list(bytes = c(0xF0, 0x9F, 0x98), name = "x\ufffdy"),  # a truncated four-byte sequence
    list(bytes = c(0xED, 0xA0, 0x80), name = "x\ufffd\ufffd\ufffdy"),  # a surrogate
    list(bytes = c(0xC3), name = "x\ufffdy"),
    list(bytes = c(0xE0, 0x80), name = "x\ufffd\ufffdy"),  # overlong: breaks at the second byte
    list(bytes = c(0xC3, 0xA9), name = "x\u00e9y")
  )
  for (case in cases) {
    doc <- parsed(c(as_input("<x"), as.raw(case$bytes), as_input("y>")))
    expect_identical(mox("C_mox_node_name", doc, body_elements(doc)), enc2utf8(case$name), info = paste(case$bytes, collapse = " "))
  }
})

test_that("adjacent text siblings freeze as one text node; a comment still parts them", {
  expect_identical(dump_lines(parsed("x<table>a<tr>b</table>"))[4], '|     "xab"')
  expect_identical(dump_lines(parsed("<table>a<!--c-->b</table>"))[4], '|     "ab"')
  expect_identical(dump_lines(parsed("<p>a<!--b-->c</p>"))[5:6], c('|       "a"', '|       "c"'))
})

test_that("a handle restored from a saved session gets a finalizer before it is filled", {
  restored <- unserialize(serialize(mox("C_mox_doc_new"), NULL))
  result <- mox("C_mox_parse", restored, as_input("<p>x"), no_limits, FALSE, c(-1L, 0L), 0)
  expect_identical(result[1], 0)
  expect_true(mox("C_mox_doc_alive", restored))
  # Restored again from a parsed handle: empty, and parsed like a fresh one.
  again <- unserialize(serialize(restored, NULL))
  expect_false(mox("C_mox_doc_alive", again))
  expect_identical(mox("C_mox_parse", again, as_input("<p>y"), no_limits, FALSE, c(-1L, 0L), 0)[1], 0)
  rm(restored, again)
  gc()
})

test_that("limits hold at their exact edges", {
  html <- "<p>x"
  expect_identical(raw_parse(html, limits_with(max_input_bytes = nchar(html)))$result[1], 0)
  expect_identical(raw_parse(html, limits_with(max_input_bytes = nchar(html) - 1))$result[1:2], c(1, 4))

  doc <- mox_parse("<p>a<!--c-->b", keep_comments = NA)
  expect_false(any(grepl("<!--", mox_dump(doc), fixed = TRUE)))
  expect_identical(raw_parse("a<!--c-->", keep = NA)$result[1], 0)
  expect_false(any(grepl("<!--", dump_lines(raw_parse("a<!--c-->", keep = NA)$handle), fixed = TRUE)))

  # The parse error of the text "x" outside body is at byte 0.
  problems <- mox_problems(mox_parse("x<table>"))
  expect_identical(problems$byte_offset[1], 0L)
})

test_that("attribute names fold A to Z for HTML elements only", {
  doc <- parsed("<div data-az=1></div><svg viewBox='0 0 1 1' data-az=2></svg>")
  elements <- body_elements(doc)
  attr <- function(id, name) mox("C_mox_node_attr", doc, id, name, "none")
  expect_identical(attr(elements[1], "DATA-AZ"), "1")
  expect_identical(attr(elements[1], "data-Az"), "1")
  expect_identical(attr(elements[2], "DATA-AZ"), "none")
  expect_identical(attr(elements[2], "data-az"), "2")
  expect_identical(attr(elements[2], "viewBox"), "0 0 1 1")
  expect_identical(attr(elements[2], "VIEWBOX"), "none")
})

test_that("the memory check counts the name cache: the status-2 value of a small parse", {
  skip_if_not(mox("C_moxdom_info")$gumbo_version == "0.13.0", "the value is pinned for Gumbo 0.13.0")
  full <- raw_parse("<p>x")
  expect_identical(full$result[4], 3393)
  short <- raw_parse("<p>x", limits_with(max_memory_bytes = 3392))
  expect_identical(short$result[1:2], c(2, 3393))
})

test_that("the parser changes that hold are reported", {
  info <- mox("C_moxdom_info")
  message("parser changes that hold: ", paste(info$gumbo_patches, collapse = ", "))
  expect_identical("0001-max-tree-depth" %in% info$gumbo_patches, info$depth_limit_ok)
  expect_true(info$depth_limit_ok)
})

test_that("an interrupt ends a long parse, which releases everything before R sees it", {
  skip_on_os("windows")
  html <- many_attributes(40000)
  # SIGINT from a shell in the background, as Ctrl-C would send it, during the parse.
  system(paste("sh -c 'sleep 0.3; kill -INT", Sys.getpid(), "' &"))
  outcome <- tryCatch({
    mox_parse(html)
    "finished"
  }, interrupt = function(e) "interrupted")
  expect_identical(outcome, "interrupted")
  expect_true(mox_alive(mox_parse("<p>x")))
})
