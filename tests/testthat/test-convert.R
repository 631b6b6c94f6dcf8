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

test_that("every page's parse has a time limit unless one is given", {
  options <- function(...) moxdom:::convert_parse_options(list(...), quote(mox_convert()))
  expect_identical(options()$max_seconds, 60)
  expect_identical(options(max_seconds = Inf, max_depth = 9), list(max_seconds = Inf, max_depth = 9))
  html <- paste0("<div ", paste0("a", seq_len(30000), collapse = " "), ">")
  folder <- tempfile("slow-")
  dir.create(folder)
  writeLines(html, file.path(folder, "slow.html"))
  report <- mox_convert(folder, tempfile("out-"), max_seconds = 0.2, progress = FALSE)
  expect_identical(report$status, "error")
  expect_match(report$message, "longer than max_seconds = 0.2 seconds", fixed = TRUE)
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
                   data.frame(status = "error", message = "the folder holds no file whose name matches `pattern`"))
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
  # Each stem keeps the counter it reached: 20 000 repeats take a moment, not hours.
  many <- unique_stems(c(rep("index", 20000), "index-5"))
  expect_identical(many[c(1, 2, 20000, 20001)], c("index", "index-2", "index-20000", "index-5-2"))
  expect_false(anyDuplicated(tolower(many)) > 0)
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
  # A file that cannot be opened: one line naming it, whatever the reason.
  unreadable <- unreadable_file()
  if (!is.null(unreadable)) {
    single <- run(shQuote(unreadable))
    expect_identical(single$status, 2L)
    expect_identical(as.vector(single$output), paste0("run.sh: cannot read file '", unreadable, "': Permission denied"))
  }
})

test_that("a name belongs to its source: a skip or a replacement touches only what the same source wrote", {
  root <- tempfile("names-")
  dir.create(file.path(root, "a"), recursive = TRUE)
  dir.create(file.path(root, "b"))
  writeLines("<h1>Page A</h1>", file.path(root, "a", "index.html"))
  writeLines("<h1>Page B</h1>", file.path(root, "b", "index.html"))
  a <- file.path(root, "a", "index.html")
  b <- file.path(root, "b", "index.html")
  out <- file.path(root, "out")
  convert <- function(x, ...) mox_convert(x, out, progress = FALSE, ...)
  heading <- function(report) vapply(report$output, function(f) readLines(f)[1], "", USE.NAMES = FALSE)

  first <- convert(a)
  second <- convert(b)
  expect_identical(c(first$status, second$status), c("ok", "ok"))
  expect_identical(basename(c(first$output, second$output)), c("index.md", "index-2.md"))
  expect_identical(heading(second), "# Page B")
  # Each source keeps its name in any order; a re-run skips, and overwrite replaces, only its own.
  both <- convert(c(b, a))
  expect_identical(both$status, c("skipped", "skipped"))
  expect_identical(both$output, c(second$output, first$output))
  again <- convert(c(a, b), overwrite = TRUE)
  expect_identical(again$output, c(first$output, second$output))
  expect_identical(heading(again), c("# Page A", "# Page B"))
  expect_identical(heading(convert(b, overwrite = TRUE)), "# Page B")
  expect_identical(readLines(first$output), "# Page A")

  # A file the manifest does not account for is never skipped or replaced: the page takes
  # another name. A name taken after the run was planned is an error, not a replacement.
  writeLines("someone else's", file.path(out, "lone.md"))
  writeLines("<p>lone", file.path(root, "lone.html"))
  lone <- convert(file.path(root, "lone.html"), overwrite = TRUE)
  expect_identical(c(basename(lone$output), lone$status), c("lone-2.md", "ok"))
  expect_identical(readLines(file.path(out, "lone.md")), "someone else's")
  writeLines("<p>late", file.path(root, "late.html"))
  planned <- moxdom:::plan_outputs(moxdom:::expand_inputs(file.path(root, "late.html"), normalizePath(out), moxdom:::read_manifest(normalizePath(out))),
                                   normalizePath(out), "md", FALSE, moxdom:::read_manifest(normalizePath(out)))
  writeLines("another run's", planned$output)
  row <- moxdom:::convert_pages(planned, "markdown", list(), normalizePath(out))
  expect_identical(row$status, "error")
  expect_match(row$message, "written by another run meanwhile", fixed = TRUE)
  expect_identical(readLines(planned$output), "another run's")
  expect_identical(sort(list.files(out, all.files = TRUE, no.. = TRUE)),
                   c(".moxdom-sources", "index-2.md", "index.md", "late.md", "lone-2.md", "lone.md"))
})

test_that("an output folder that holds the input folder converts its pages, and never its own outputs", {
  site <- tempfile("site-")
  dir.create(file.path(site, "pages"), recursive = TRUE)
  writeLines("<h1>A</h1>", file.path(site, "pages", "a.html"))
  report <- mox_convert(file.path(site, "pages"), site, progress = FALSE)
  expect_identical(report$status, "ok")
  expect_identical(readLines(file.path(site, "a.md")), "# A")
  # HTML written beside its sources (under another name than the source's own) is not read
  # back as a page on the next run.
  for (run in 1:2) {
    report <- mox_convert(site, site, to = "html", progress = FALSE)
    expect_identical(report$input, file.path(site, "pages/a.html"))
    expect_identical(report$output, file.path(normalizePath(site), "pages/a-2.html"))
    expect_identical(report$status, if (run == 1) "ok" else "skipped")
  }
  # An output folder inside the input folder keeps everything under it out, as before.
  pages <- file.path(site, "pages")
  for (run in 1:2) expect_identical(mox_convert(pages, file.path(pages, "html"), to = "html", progress = FALSE)$input,
                                    file.path(pages, c("a-2.html", "a.html")))
})

test_that("HTML output declares the UTF-8 it is written in, and a source converted in place stays whole", {
  folder <- tempfile("charset-")
  dir.create(folder)
  page <- c(charToRaw('<html><head><title>t</title><meta http-equiv="Content-Type" content="text/html; charset=windows-1252">'),
            charToRaw('<script>var s = "<meta charset=koi8-r>";</script><meta charset="windows-1252"></head><p>caf'),
            as.raw(0xE9), charToRaw("</p>"))
  writeBin(page, file.path(folder, "q.html"))
  report <- mox_convert(folder, folder, to = "html", progress = FALSE)
  expect_identical(basename(report$output), "q-2.html")
  expect_identical(readBin(file.path(folder, "q.html"), "raw", 1000), page)
  written <- paste(readLines(report$output, encoding = "UTF-8"), collapse = "\n")
  expect_identical(lengths(regmatches(written, gregexpr("charset", written, ignore.case = TRUE))), 2L)
  expect_match(written, '<head><meta charset="UTF-8"><title>t</title><script>var s = "<meta charset=koi8-r>";</script></head>', fixed = TRUE)
  doc <- mox_parse(file = report$output)
  expect_identical(c(mox_meta(doc)$encoding, mox_text(doc)), c("UTF-8", "caf\u00e9"))
})

test_that("folders are walked without following links to folders; special files and odd names get a row", {
  skip_on_os("windows")
  skip_if_not_installed("callr")
  folder <- tempfile("walk-")
  dir.create(file.path(folder, "sub"), recursive = TRUE)
  writeLines("<p>a", file.path(folder, "a.html"))
  writeLines("<p>b", file.path(folder, "sub", "b.html"))
  file.symlink(".", file.path(folder, "loop1"))
  file.symlink("..", file.path(folder, "sub", "loop2"))
  file.symlink(file.path(folder, "sub", "b.html"), file.path(folder, "link.html"))
  latin1_name <- paste0(folder, "/", rawToChar(as.raw(c(0x63, 0x61, 0x66, 0xE9))), ".html")
  writeLines("<p>latin-1 name", latin1_name)
  skip_if_not(system2("mkfifo", shQuote(file.path(folder, "fifo.html"))) == 0, "mkfifo is not available")
  # In a process of its own: a walk that never ends, or a read that blocks, must not take the
  # test run with it.
  report <- callr::r(function(folder, out) moxdom::mox_convert(folder, out, progress = FALSE),
                     list(folder = folder, out = tempfile("out-")), timeout = 60)
  expect_identical(report$input, paste0(folder, "/", c("a.html", rawToChar(as.raw(c(0x63, 0x61, 0x66, 0xE9, 0x2E, 0x68, 0x74, 0x6D, 0x6C))),
                                                      "fifo.html", "link.html", "sub/b.html")))
  expect_identical(report$status, c("ok", "ok", "error", "ok", "ok"))
  expect_match(report$message[3], "fifo.html': it is not a regular file", fixed = TRUE)
  expect_identical(basename(report$output), c("a.md", "caf_e9.md", "fifo.md", "link.md", "b.md"))
  expect_identical(readLines(report$output[2]), "latin-1 name")
  expect_identical(mox_text(mox_parse(file = latin1_name)), "latin-1 name")
})

test_that("a write that does not reach the disk whole is an error, and the file it would replace stays", {
  skip_on_os(c("windows", "mac"))
  small <- tempfile("small-")
  dir.create(small)
  mounted <- Sys.info()[["effective_user"]] == "root" &&
    suppressWarnings(system2("mount", c("-t", "tmpfs", "-o", "size=256k", "tmpfs", small), stdout = FALSE, stderr = FALSE)) == 0
  skip_if_not(mounted, "a full disk is tried on a small tmpfs the test mounts, which needs root")
  on.exit(system2("umount", small), add = TRUE)
  page <- tempfile(fileext = ".html")
  writeLines(paste0("<p>", strrep("word ", 40000), "</p>"), page)
  out <- file.path(small, "out")
  first <- mox_convert(page, out, progress = FALSE)
  expect_identical(first$status, "ok")
  expect_equal(first$bytes, 2e5)
  again <- mox_convert(page, out, overwrite = TRUE, progress = FALSE)
  expect_identical(again$status, "error")
  expect_match(again$message, "cannot write '.*': problem writing to connection")
  expect_identical(file.size(first$output), 2e5)
  expect_identical(list.files(out, all.files = TRUE, no.. = TRUE), c(".moxdom-sources", basename(first$output)))
  # The full disk leaves the next new page unwritten and reported, not truncated.
  other <- tempfile(fileext = ".html")
  writeLines(paste0("<p>", strrep("more ", 40000), "</p>"), other)
  third <- mox_convert(other, out, progress = FALSE)
  expect_identical(third$status, "error")
  expect_false(file.exists(third$output))
})

test_that("a worker that dies mid-page: its pages are tried again on fresh workers and every row comes back", {
  skip_on_os("windows")
  skip_if_not_installed("callr")
  old <- Sys.getenv(c("no_proxy", "NO_PROXY"), unset = NA)
  Sys.setenv(no_proxy = "127.0.0.1", NO_PROXY = "127.0.0.1")
  on.exit(for (name in names(old)) if (is.na(old[[name]])) Sys.unsetenv(name) else do.call(Sys.setenv, as.list(old[name])))
  server <- start_test_server(list(
    "/slow1" = page(charToRaw("<p>slow one"), delay = 2),
    "/slow2" = page(charToRaw("<p>slow two"), delay = 2),
    "/fast" = page(charToRaw("<p>fast"))
  ))
  on.exit(server$process$kill(), add = TRUE)
  old_plan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old_plan), add = TRUE)
  pids <- unlist(future::value(lapply(1:2, function(i) future::future({
    Sys.sleep(0.5)
    Sys.getpid()
  }))))
  killer <- callr::r_bg(function(pid) {
    Sys.sleep(1)
    tools::pskill(pid, 9L)
  }, list(pid = pids[1]))
  on.exit(killer$kill(), add = TRUE)
  urls <- server$url(c("/slow1", "/slow2", "/fast"))
  report <- mox_convert(urls, tempfile("out-"), progress = FALSE)
  expect_identical(report$input, urls)
  expect_identical(report$status, c("ok", "ok", "ok"))
  expect_identical(vapply(report$output, function(f) readLines(f), "", USE.NAMES = FALSE), c("slow one", "slow two", "fast"))
})

test_that("pattern chooses a folder's pages, subfolders are mirrored, and the files left out are listed", {
  folder <- tempfile("pattern-")
  dir.create(file.path(folder, "sub", "deeper"), recursive = TRUE)
  on.exit(unlink(folder, recursive = TRUE), add = TRUE)
  for (name in c("a.html", "b.xhtml", "c.php", "sub/d.HTM", "sub/deeper/e.shtml", "style.css")) {
    writeLines(paste0("<p>", name), file.path(folder, name))
  }
  writeBin(gzip_bytes(charToRaw("<p>zipped")), file.path(folder, "sub", "f.html.gz"))
  out <- tempfile("out-")
  report <- mox_convert(folder, out, progress = FALSE)
  pages <- c("a.html", "b.xhtml", "sub/d.HTM", "sub/deeper/e.shtml", "sub/f.html.gz")
  expect_identical(report$input, file.path(folder, pages))
  expect_identical(report$status, rep("ok", 5))
  expect_identical(sub(paste0("^", normalizePath(out), "/"), "", report$output),
                   c("a.md", "b.md", "sub/d.md", "sub/deeper/e.md", "sub/f.md"))
  expect_identical(readLines(report$output[5]), "zipped")
  expect_identical(attr(report, "left_out"), file.path(folder, c("c.php", "style.css")))
  php <- mox_convert(folder, tempfile("out-"), pattern = "\\.(html|php)$", progress = FALSE)
  expect_identical(php$input, file.path(folder, c("a.html", "c.php")))
  expect_identical(readLines(php$output[2]), "c.php")
  for (bad in list(NA_character_, c("a", "b"), 1, "(")) {
    expect_error(mox_convert(folder, out, pattern = bad), "`pattern` must be one regular expression",
                 class = "moxdom_argument_error")
  }
})

test_that("the progress bar shows pages done of the total from the start", {
  folder <- convert_fixture()
  # cli's logger writes a line for each event of the bar.
  old_options <- options(cli.progress_handlers_only = "logger")
  on.exit(options(old_options), add = TRUE)
  lines <- capture.output(invisible(mox_convert(folder, tempfile("out-"))))
  expect_match(lines[1], " 0/6 created$")
  expect_match(lines[length(lines)], " 6/6 terminated \\(done\\)$")
})

# Converts the fixture folder under the plan that `set_plan` sets, and checks the report.
convert_under_plan <- function(set_plan) {
  folder <- convert_fixture()
  old_plan <- set_plan()
  on.exit(future::plan(old_plan), add = TRUE)
  report <- mox_convert(folder, tempfile("out-"), progress = FALSE)
  expect_identical(report$status, c("ok", "ok", "error", "ok", "ok", "ok"))
  expect_identical(readLines(report$output[5]), c("# Heading", "", "Some **bold** text."))
}

test_that("a PSOCK cluster converts a folder", {
  skip_if_not_installed("future")
  cluster <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cluster), add = TRUE)
  convert_under_plan(function() future::plan(future::cluster, workers = cluster))
})

test_that("future.batchtools's local backend converts a folder", {
  skip_if_not_installed("future.batchtools")
  # batchtools keeps its registries under future.cache.path (./.future unless set).
  registry <- tempfile("batchtools-")
  old_options <- options(future.cache.path = registry)
  on.exit({
    options(old_options)
    unlink(registry, recursive = TRUE)
  }, add = TRUE)
  convert_under_plan(function() future::plan(future.batchtools::batchtools_local))
  expect_true(dir.exists(registry))
})

test_that("main, exclude and the link options reach every page's writer", {
  folder <- tempfile("main-")
  dir.create(folder)
  article <- paste0("<p>The harbour report was published on Monday, and officials said its findings would shape ",
                    "policy. Critics argued that the costs were understated, while supporters pointed to early results.</p>")
  writeLines(paste0("<nav><a href='/'>Home</a> <a href='/n'>News</a></nav><article>", article,
                    "<p class=note>A note <a href='more.html'>more</a>.</p>", article, "</article><footer>Footer</footer>"),
             file.path(folder, "a.html"))
  read_output <- function(report) paste(readLines(report$output, encoding = "UTF-8"), collapse = "\n")
  plain <- read_output(mox_convert(folder, tempfile("out-"), progress = FALSE))
  expect_match(plain, "Home", fixed = TRUE)
  main <- read_output(mox_convert(folder, tempfile("out-"), progress = FALSE, main = TRUE))
  expect_no_match(main, "Home|Footer")
  expect_match(main, "harbour report", fixed = TRUE)
  text <- read_output(mox_convert(folder, tempfile("out-"), to = "text", progress = FALSE, main = TRUE, exclude = ".note"))
  expect_no_match(text, "Home|Footer|A note")
  expect_match(text, "harbour report", fixed = TRUE)
  linked <- read_output(mox_convert(folder, tempfile("out-"), progress = FALSE, exclude = "nav, footer",
                                    base_url = "https://example.org/docs/", url_rewrite = function(u) toupper(u)))
  expect_match(linked, "[more](HTTPS://EXAMPLE.ORG/DOCS/MORE.HTML)", fixed = TRUE)
  expect_no_match(linked, "Home|Footer")

  out <- tempfile("out-")
  expect_error(mox_convert(folder, out, exclude = "p[", progress = FALSE), class = "moxdom_selector_error")
  expect_error(mox_convert(folder, out, exclude = mox_select(mox_parse("<p>"), "p"), progress = FALSE),
               "`exclude` must be", class = "moxdom_argument_error")
  expect_error(mox_convert(folder, out, main = "yes", progress = FALSE), "`main` must be", class = "moxdom_argument_error")
  expect_error(mox_convert(folder, out, base_url = "docs/", progress = FALSE), "`base_url` must be",
               class = "moxdom_argument_error")
  expect_error(mox_convert(folder, out, to = "text", base_url = "https://example.org/", progress = FALSE),
               "`base_url` must be left out unless `to` is \"markdown\"", class = "moxdom_argument_error")
  expect_error(mox_convert(folder, out, to = "html", unsafe_urls = "keep", progress = FALSE), "`unsafe_urls` must be",
               class = "moxdom_argument_error")
  expect_error(mox_convert(folder, out, to = "text", tables = "html", progress = FALSE),
               "`tables` must be left out unless `to` is \"markdown\"", class = "moxdom_argument_error")
  expect_false(file.exists(file.path(out, "a.md")))
})

test_that("the tables mode reaches every page's Markdown", {
  folder <- tempfile("tables-")
  dir.create(folder)
  writeLines("<table><tr><th>a<th>b<tr><td><p>one<p>two<td>x</table>", file.path(folder, "t.html"))
  pipe <- readLines(mox_convert(folder, tempfile("out-"), progress = FALSE)$output)
  expect_match(pipe[1], "^\\| a +\\| b +\\|$")
  blocks <- readLines(mox_convert(folder, tempfile("out-"), tables = "blocks", progress = FALSE)$output)
  expect_false(any(grepl("|", blocks, fixed = TRUE)))
})

test_that("the command line passes main, exclude and the link options through", {
  page <- tempfile("page-", fileext = ".html")
  writeLines(paste0("<nav><a href='/'>Home</a></nav><p>Body <a href='x.html'>x</a> <a href='javascript:go()'>go</a></p>",
                    "<aside>Aside</aside>"), page)
  command <- function(...) {
    output <- utils::capture.output(status <- moxdom:::convert_command(c(...)), type = "output")
    list(status = status, output = paste(output, collapse = "\n"))
  }
  run <- command("--exclude", "nav, aside", "--base-url", "https://example.org/a/", "--keep-unsafe-urls",
                 "--url-rewrite", "function(u) sub('example.org', 'example.com', u, fixed = TRUE)", page)
  expect_identical(run$status, 0L)
  expect_identical(run$output, "Body [x](https://example.com/a/x.html) [go](javascript:go\\(\\))")
  expect_identical(command("--main", page)$status, 0L)
  bad <- function(...) suppressMessages(utils::capture.output(status <- moxdom:::convert_command(c(...)), type = "message"))
  expect_true(any(grepl("--url-rewrite needs the R code of a function", bad("--url-rewrite", "1 +", page), fixed = TRUE)))
  expect_true(any(grepl("invalid selector", bad("--exclude", "p[", page), fixed = TRUE)))
  expect_true(any(grepl("--exclude needs a value", bad(page, "--exclude"), fixed = TRUE)))
})
