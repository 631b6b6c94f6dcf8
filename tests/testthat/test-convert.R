# Batch conversion: a folder of good, broken, hostile and binary pages; every page reported once
# in input order, outputs whole, re-runs skipping, and file names that stay in the output folder.

convert_fixture <- function() {
  folder <- tempfile("pages-")
  dir.create(file.path(folder, "nested"), recursive = TRUE)
  pages <- list(
    "good.html" = "<title>Good</title><h1>Heading</h1><p>Some <b>bold</b> text.</p>",
    "broken.html" = "<table><tr><td>cell<p>para</table></li></div><a href=x>unclosed",
    "deep.html" = strrep("<div>", 100000),
    "empty.htm" = "",
    "nested/good.html" = "<h2>Same name, other folder</h2>"
  )
  for (name in names(pages)) writeLines(pages[[name]], file.path(folder, name), useBytes = TRUE)
  set.seed(11)
  writeBin(as.raw(sample(0:255, 4096, replace = TRUE)), file.path(folder, "binary.html"))
  writeLines("not a page", file.path(folder, "notes.txt"))
  folder
}

test_that("two workers convert a folder: every page reported once, in order, and re-runs skip", {
  skip_if_not_installed("future")
  folder <- convert_fixture()
  out <- tempfile("out-")
  old_plan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old_plan), add = TRUE)

  missing <- file.path(folder, "missing.html")
  report <- mox_convert(c(folder, missing), out, progress = FALSE)
  pages <- c("binary.html", "broken.html", "deep.html", "empty.htm", "good.html", "nested/good.html")
  expect_identical(report$input, c(file.path(folder, pages), missing))
  expect_identical(names(report), c("input", "output", "status", "message", "bytes", "seconds"))
  written <- c("binary.md", "broken.md", "deep.md", "empty.md", "good.md", "nested/good.md", "missing.md")
  expect_identical(report$output, file.path(normalizePath(out), written))
  expect_identical(report$status, c("ok", "ok", "error", "ok", "ok", "ok", "error"))
  expect_match(report$message[3], "nests deeper than max_depth")
  expect_match(report$message[7], "cannot read file")
  ok <- report$status == "ok"
  expect_true(all(file.exists(report$output[ok])))
  expect_false(any(file.exists(report$output[!ok])))
  expect_identical(report$bytes[ok], as.numeric(file.size(report$output[ok])))
  expect_true(all(report$seconds >= 0))
  # Nothing else in the output folder (no temporary file left), besides the manifest.
  expect_identical(sort(list.files(out, all.files = TRUE, recursive = TRUE)), sort(c(".moxdom-sources", written[ok])))
  expect_match(paste(readLines(report$output[5]), collapse = "\n"), "# Heading\n\nSome **bold** text.", fixed = TRUE)

  # A re-run converts only what failed; overwrite converts everything again.
  writeLines("edited", report$output[5])
  again <- mox_convert(c(folder, missing), out, progress = FALSE)
  expect_identical(again$status, ifelse(ok, "skipped", "error"))
  expect_identical(again$output, report$output)
  expect_identical(readLines(report$output[5]), "edited")
  expect_identical(again$bytes[ok], as.numeric(file.size(report$output[ok])))
  fresh <- mox_convert(folder, out, overwrite = TRUE, progress = FALSE)
  expect_identical(fresh$status, report$status[1:6])
  expect_identical(readLines(report$output[5])[1], "# Heading")
})

test_that("options reach the parse of every page, and other formats write their own files", {
  folder <- tempfile("pages-")
  dir.create(folder)
  writeLines(paste0(strrep("<div>", 30), "deep text"), file.path(folder, "a.html"))
  out <- tempfile("out-")
  limited <- mox_convert(folder, out, max_depth = 20, progress = FALSE)
  expect_identical(limited$status, "error")
  expect_match(limited$message, "max_depth = 20", fixed = TRUE)
  for (case in list(list(to = "text", file = "a.txt", text = "deep text"),
                    list(to = "html", file = "a.html", text = "<div>deep text</div>"))) {
    report <- mox_convert(folder, out, to = case$to, progress = FALSE)
    expect_identical(report$status, "ok", info = case$to)
    expect_identical(basename(report$output), case$file)
    expect_match(paste(readLines(report$output), collapse = ""), case$text, fixed = TRUE)
  }
  expect_identical(mox_convert(tempfile("no-folder-"), out, progress = FALSE)$status, "error")
  expect_identical(nrow(mox_convert(character(), out, progress = FALSE)), 0L)
  empty <- tempfile("empty-")
  dir.create(empty)
  report <- mox_convert(empty, out, progress = FALSE)
  expect_identical(report[, c("status", "message")],
                   data.frame(status = "error", message = "the folder holds no .html or .htm files"))
  expect_true(is.na(report$output))
})

test_that("output names stay inside the output folder, unique without regard to case", {
  safe_stem <- getFromNamespace("safe_stem", "moxdom")
  unique_stems <- getFromNamespace("unique_stems", "moxdom")
  url_stem <- getFromNamespace("url_stem", "moxdom")
  cases <- c("../../etc/passwd" = "etc_passwd", ".hidden" = "hidden", "a b/c.d" = "a_b_c_d",
             "..." = "page", "\u00e9t\u00e9?" = "\u00e9t\u00e9", "<>:|*" = "page", "ok-name_1" = "ok-name_1")
  expect_identical(safe_stem(names(cases)), unname(cases))
  expect_identical(nchar(safe_stem(strrep("x", 500))), 120L)
  # Stems are cut by bytes, at a character boundary: 80 three-byte letters keep 40.
  expect_identical(safe_stem(strrep("\u65e5", 80)), strrep("\u65e5", 40))
  expect_identical(safe_stem(paste0("a", strrep("\u00e9", 100))), paste0("a", strrep("\u00e9", 59)))
  # A URL's stem is its host and path, without user name, password, query or fragment, and a
  # short hash of the whole URL.
  urls <- c("https://example.org/../../x/", "http://h/a.html?q=1#frag", "file:///", "http://h/a.html?q=2",
            "http://alice:s3cret@h/a.html")
  stems <- url_stem(urls)
  expect_identical(sub("-[0-9a-f]{8}$", "", stems), c("example_org_x", "h_a", "page", "h_a", "h_a"))
  expect_false(anyDuplicated(stems) > 0)
  expect_identical(url_stem(urls), stems)
  expect_identical(unique_stems(c("Page", "page", "page-2", "PAGE", "", "other")),
                   c("Page", "page-2", "page-2-2", "PAGE-3", "", "other"))
})

test_that("a worker that fails reports each of its pages as an error", {
  chunk_result <- getFromNamespace("chunk_result", "moxdom")
  pages <- data.frame(input = c("a.html", "b.html"), output = c("a.md", "b.md"))
  rows <- chunk_result(future::future(stop("worker lost")), pages)
  expect_identical(rows$status, c("error", "error"))
  expect_identical(rows$message, rep("the worker failed: worker lost", 2))
})

test_that("tools/run.sh prints one page and converts a folder", {
  run_sh <- test_path("..", "..", "tools", "run.sh")
  skip_if_not(file.exists(run_sh), "tools/run.sh is not beside the tests")
  folder <- tempfile("pages-")
  dir.create(folder)
  writeLines("<h1>One</h1>", file.path(folder, "one.html"))
  writeLines(strrep("<b>", 100000), file.path(folder, "deep.html"))
  env <- c("MOXDOM_NO_INSTALL=1", paste0("R_LIBS=", paste(.libPaths(), collapse = ":")))
  run <- function(...) {
    output <- suppressWarnings(system2("bash", c(run_sh, ...), stdout = TRUE, stderr = TRUE, env = env))
    list(output = output, status = if (is.null(attr(output, "status"))) 0L else attr(output, "status"))
  }
  single <- run(shQuote(file.path(folder, "one.html")))
  expect_identical(single$status, 0L)
  expect_identical(single$output[1], "# One")
  out <- tempfile("out-")
  batch <- run("-o", shQuote(out), "-j", "1", shQuote(folder))
  expect_identical(batch$status, 1L)
  expect_true(any(grepl("1 converted, 0 skipped (already there), 1 failed", batch$output, fixed = TRUE)))
  expect_identical(readLines(file.path(out, "one.md")), "# One")
  expect_identical(run(shQuote(folder))$status, 2L)
})
