# Where mox_parse() takes its input from: strings, raw bytes, files, connections and URLs; and
# URLs resolved against the document.

test_that("a single string is HTML, a URL or a path by one rule", {
  existing <- tempfile()
  writeLines("<p>x", existing)
  on.exit(unlink(existing))
  kind <- moxdom:::string_kind
  cases <- c(
    "<p>page.html" = "html", "Hello world" = "html", "3.14" = "html", "e.g." = "html",
    "ftp://example.org/" = "bad_url", "mailto:me@example.org" = "html", "https://example.org/x?y#z" = "url", "HTTP://EXAMPLE.ORG" = "url",
    "file:///tmp/x.html" = "url", "line one\npage.html" = "html", "a <b>bold</b> claim/statement" = "html",
    # Strings that look like names but name nothing.
    "http://example.org/a b" = "bad_url", "https://example.org/ trailing" = "bad_url",
    "www.example.org" = "host", "example.com/page" = "host", "WWW.Example.ORG:8080/x" = "host",
    "page.html" = "path", "dir/PAGE.HTM" = "path", "a.xhtml" = "path", "page.html.gz" = "path",
    "no/such/page" = "path", "notes.txt" = "path", "~/nothing here" = "path", "C:\\pages\\a" = "path",
    "see index.html" = "path"
  )
  cases[c(existing, tempdir())] <- "file"
  for (i in seq_along(cases)) expect_identical(kind(names(cases)[i]), unname(cases[i]), info = names(cases)[i])
  expect_identical(kind(""), "html")
  for (text in c(existing, "page.html", "www.example.org", "http://example.org/a b")) {
    expect_identical(kind(I(text)), "html")
    expect_identical(first_text(mox_parse(I(text))), text)
  }
  # Each says what it took the string for, and how to have it parsed as text.
  errors <- list(
    list("no/such/page.html", "cannot read file 'no/such/page.html': it does not exist"),
    list("no/such/page", "cannot read file 'no/such/page': it does not exist"),
    list("www.example.org", "a host name needs a scheme to be fetched, as in \"https://www.example.org\""),
    list("http://example.org/a b", "cannot fetch 'http://example.org/a b': a URL holds no white space"),
    list("ftp://example.org/", "cannot fetch 'ftp://example.org/': only http, https and file URLs are read")
  )
  for (case in errors) {
    err <- tryCatch(mox_parse(case[[1]]), error = identity)
    expect_s3_class(err, c("moxdom_not_found", "moxdom_io_error", "moxdom_error"))
    expect_identical(err$input, case[[1]])
    expect_match(conditionMessage(err), case[[2]], fixed = TRUE)
    expect_match(conditionMessage(err), "wrap it in I()", fixed = TRUE)
  }
  expect_error(mox_parse(file = "no-such-page.html"), "cannot read file 'no-such-page.html'", class = "moxdom_not_found")
})

test_that(".gz files, file URLs and URLs are read decompressed, under max_input_bytes", {
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  page <- as.raw(c(charToRaw("<meta charset=iso-8859-2><p>"), 0xB1))
  zipped <- file.path(dir, "page.html.gz")
  writeBin(gzip_bytes(page), zipped)
  for (doc in list(mox_parse(zipped), mox_parse(file = zipped), mox_parse(paste0("file://", normalizePath(zipped))))) {
    expect_identical(c(first_text(doc), mox_meta(doc)$encoding), c("\u0105", "ISO-8859-2"))
  }
  plain <- file.path(dir, "plain.html.gz")
  writeBin(page, plain)
  expect_identical(first_text(mox_parse(plain)), "\u0105")
  bomb <- file.path(dir, "bomb.gz")
  writeBin(gzip_bomb(5e7), bomb)
  err <- tryCatch(mox_parse(file = bomb, max_input_bytes = 1e6), error = identity)
  expect_s3_class(err, "moxdom_limit")
  expect_lte(err$value, 1e6 + 65536)
  damaged <- file.path(dir, "damaged.html.gz")
  writeBin(gzip_bytes(charToRaw("<p>x"))[1:12], damaged)
  expect_error(mox_parse(damaged), "cannot read file '.*damaged.html.gz': its gzip-compressed content is damaged",
               class = "moxdom_io_error")
})

test_that("files are read whole or refused before reading past max_input_bytes", {
  dir <- tempfile()
  dir.create(file.path(dir, "sub"), recursive = TRUE)
  on.exit(unlink(dir, recursive = TRUE))
  path <- file.path(dir, "sub", "page one#1.html")
  writeBin(as.raw(c(charToRaw("<meta charset=iso-8859-2><a href='../b.html'>"), 0xB1)), path)
  for (doc in list(mox_parse(path), mox_parse(file = path))) {
    expect_identical(first_text(doc), "\u0105")
    expect_identical(attr(doc, "source"), "file")
    expect_identical(attr(doc, "encoding"), "ISO-8859-2")
    expect_output(print(doc), "encoding: +ISO-8859-2 *\n +url: +file:///")
    expect_match(moxdom:::doc_url(doc), "^file:///.*/sub/page%20one%231\\.html$")
    expect_identical(mox_url_absolute(doc, "../b.html"), sub("sub/page%20one%231.html$", "b.html", moxdom:::doc_url(doc)))
  }
  err <- tryCatch(mox_parse(path, max_input_bytes = 10), error = identity)
  expect_s3_class(err, "moxdom_limit")
  expect_identical(err$value, as.double(file.size(path)))
  expect_error(mox_parse(file = dir), "directory", class = "moxdom_io_error")
  expect_error(mox_parse("<p>", file = path), "`x` must be NULL when `file` is given", class = "moxdom_argument_error")
  expect_error(mox_parse(file = c(path, path)), "one path", class = "moxdom_argument_error")
  for (bad in list(c("<p>a", "<p>b"), NA_character_, list("<p>"), 1L)) {
    expect_error(mox_parse(bad), "a single string or a raw vector", class = "moxdom_argument_error")
  }
  raw_doc <- mox_parse(charToRaw("<p>x"))
  expect_identical(c(attr(raw_doc, "source"), moxdom:::doc_url(raw_doc)), c("raw", NA))
  expect_identical(mox_meta(mox_parse("<p>x"))[c("encoding", "url")], list(encoding = "UTF-8", url = NA_character_))
})

test_that("connections are read in chunks, opened and closed when they come closed", {
  path <- tempfile(fileext = ".html")
  on.exit(unlink(path))
  writeBin(as.raw(c(charToRaw("<meta charset=windows-1252><p>"), 0x80, rep(0x20, 200000), 0x41)), path)
  before <- nrow(showConnections())
  doc <- mox_parse(file(path))
  expect_identical(nrow(showConnections()), before)
  expect_identical(substr(first_text(doc), 1, 1), "\u20ac")
  expect_identical(c(attr(doc, "source"), attr(doc, "encoding")), c("connection", "windows-1252"))
  # An open connection is read from where it stands and left open; a text-mode one too.
  con <- file(path, "rb")
  readBin(con, "raw", 27)
  expect_identical(mox_problems(mox_parse(con))$code[1], "encoding-guessed")
  expect_true(isOpen(con))
  close(con)
  con <- file(path, "r")
  expect_identical(mox_meta(mox_parse(con))$encoding, "windows-1252")
  close(con)
  con <- rawConnection(charToRaw("<p>raw"))
  expect_identical(first_text(mox_parse(con)), "raw")
  close(con)
  zipped <- tempfile(fileext = ".gz")
  on.exit(unlink(zipped), add = TRUE)
  con <- gzfile(zipped, "wb")
  writeBin(charToRaw("<p>zipped"), con)
  close(con)
  expect_identical(first_text(mox_parse(gzfile(zipped))), "zipped")
  con <- textConnection("<meta charset=koi8-r><p>\u00e9t\u00e9")
  doc <- mox_parse(con)
  close(con)
  expect_identical(c(mox_meta(doc)$encoding, first_text(doc)), c("UTF-8", "\u00e9t\u00e9"))
  err <- tryCatch(mox_parse(file(path), max_input_bytes = 70000), error = identity)
  expect_s3_class(err, "moxdom_limit")
  expect_lt(err$value, file.size(path))
  expect_identical(nrow(showConnections()), before)
})

test_that("a connection's own encoding is honoured once, and a NUL does not end a text-mode line", {
  path <- tempfile(fileext = ".html")
  on.exit(unlink(path))
  writeBin(c(charToRaw('<meta charset="koi8-r"><p>caf'), as.raw(0xE9), charToRaw("</p>")), path)
  # Text mode: R converts from latin1 and the text is parsed as the text it is.
  con <- file(path, "r", encoding = "latin1")
  doc <- mox_parse(con)
  close(con)
  expect_identical(c(mox_meta(doc)$encoding, first_text(doc)), c("UTF-8", "caf\u00e9"))
  # Read as bytes, the connection's encoding stands for the caller's choice.
  doc <- mox_parse(file(path, encoding = "latin1"))
  expect_identical(c(mox_meta(doc)$encoding, first_text(doc)), c("windows-1252", "caf\u00e9"))
  writeBin(c(charToRaw("<p>before"), as.raw(0), charToRaw("after</p><p>next</p>\n<p>second</p>")), path)
  con <- file(path, "r")
  doc <- mox_parse(con)
  close(con)
  expect_identical(mox_text(doc, layout = "lines"), "beforeafter\nnext\nsecond")
})

test_that("URLs are fetched with charsets, redirects, time and size limits", {
  old <- Sys.getenv(c("no_proxy", "NO_PROXY"), unset = NA)
  Sys.setenv(no_proxy = "127.0.0.1", NO_PROXY = "127.0.0.1")
  on.exit(for (name in names(old)) if (is.na(old[[name]])) Sys.unsetenv(name) else do.call(Sys.setenv, as.list(old[name])))
  latin2 <- as.raw(c(charToRaw("<meta charset=windows-1252><p>"), 0xB1))
  routes <- list(
    "/latin2" = page(latin2, "text/html; charset=ISO-8859-2"),
    "/quoted" = page(latin2, "text/html;Charset=\"latin2\""),
    "/unknown-charset" = page(latin2, "text/html; charset=no-such-label"),
    "/bom" = page(as.raw(c(0xEF, 0xBB, 0xBF, charToRaw("<p>"), 0xC4, 0x85)), "text/html; charset=windows-1252"),
    "/old" = list(status = 301L, headers = list(Location = "/moved/here.html"), body = raw(0)),
    "/moved/here.html" = page(charToRaw("<base href='../base/'><a href='x.html'>moved</a>")),
    "/missing" = page(charToRaw("gone"), status = 404L),
    "/slow" = page(charToRaw("<p>late"), delay = 5),
    "/big" = page(charToRaw(strrep("<b>big</b>", 30000))),
    "/agent" = page(raw(0), echo_agent = TRUE),
    "/gzip" = list(status = 200L, headers = list("Content-Type" = "text/html; charset=latin2", "Content-Encoding" = "gzip"),
                   body = gzip_bytes(latin2)),
    "/bomb" = list(status = 200L, headers = list("Content-Type" = "text/html", "Content-Encoding" = "gzip"),
                   body = gzip_bomb(5e7)),
    "/damaged" = list(status = 200L, headers = list("Content-Type" = "text/html", "Content-Encoding" = "gzip"),
                      body = gzip_bytes(charToRaw("<p>x"))[1:12]),
    "/saved/page.html.gz" = page(gzip_bytes(latin2), "application/gzip")
  )
  server <- start_test_server(routes)
  on.exit(server$process$kill(), add = TRUE)
  url <- server$url

  doc <- mox_parse(url("/latin2"))
  expect_identical(c(first_text(doc), mox_meta(doc)$encoding), c("\u0105", "ISO-8859-2"))
  expect_identical(c(attr(doc, "source"), moxdom:::doc_url(doc)), c("url", url("/latin2")))
  expect_identical(mox_meta(mox_parse(url("/quoted")))$encoding, "ISO-8859-2")
  expect_identical(mox_meta(mox_parse(url("/unknown-charset")))$encoding, "windows-1252")
  expect_identical(first_text(mox_parse(url("/bom"))), "\u0105")
  expect_identical(first_text(mox_parse(url("/latin2"), encoding = "windows-1252")), "\u00b1")

  doc <- mox_parse(url("/old"))
  expect_identical(moxdom:::doc_url(doc), url("/moved/here.html"))
  expect_identical(mox_url_absolute(doc, c("x.html", "/y", NA)), c(url("/base/x.html"), url("/y"), NA))

  err <- tryCatch(mox_parse(url("/missing")), error = identity)
  expect_s3_class(err, "moxdom_io_error")
  expect_identical(err$http_status, 404L)
  expect_match(conditionMessage(err), "HTTP status 404")

  err <- tryCatch(mox_parse(url("/slow"), timeout = 0.5), error = identity)
  expect_s3_class(err, "moxdom_io_error")
  expect_match(conditionMessage(err), "timeout = 0.5 seconds")

  err <- tryCatch(mox_parse(url("/big"), max_input_bytes = 100000), error = identity)
  expect_s3_class(err, "moxdom_limit")
  expect_identical(err$code, 1L)
  expect_lt(err$value, 3e5)
  expect_match(conditionMessage(err), "longer than max_input_bytes = 100,000", fixed = TRUE)
  expect_identical(mox_meta(mox_parse(url("/big")))$input_bytes, 3e5)

  # A gzip body is inflated under the same limit: 400 KB that inflate to 50 MB stop at 1 MB.
  expect_identical(first_text(mox_parse(url("/gzip"))), "\u0105")
  err <- tryCatch(mox_parse(url("/bomb"), max_input_bytes = 1e6), error = identity)
  expect_s3_class(err, "moxdom_limit")
  expect_lte(err$value, 1e6 + 65536)
  expect_error(mox_parse(url("/damaged")), "gzip-compressed body is damaged", class = "moxdom_io_error")
  expect_identical(first_text(mox_parse(url("/saved/page.html.gz"), encoding = "latin2")), "\u0105")

  version <- as.character(packageVersion("moxdom"))
  expect_identical(first_text(mox_parse(url("/agent"))), paste0("moxdom/", version))
  expect_identical(first_text(mox_parse(url("/agent"), user_agent = "tester/1")), "tester/1")

  expect_error(mox_parse(url("/latin2"), timeout = 0), "positive number", class = "moxdom_argument_error")
  expect_error(mox_parse(url("/latin2"), user_agent = NA), "NULL or one string", class = "moxdom_argument_error")
  expect_error(mox_parse("http://127.0.0.1:1/"), "cannot fetch", class = "moxdom_io_error")
})

test_that("file URLs are read as files: refused past max_input_bytes before reading, regular files only", {
  path <- tempfile(fileext = ".html")
  on.exit(unlink(path))
  writeBin(as.raw(c(charToRaw("<meta charset=latin2><p>"), 0xB1)), path)
  url <- paste0("file://", normalizePath(path))
  doc <- mox_parse(url)
  expect_identical(c(first_text(doc), attr(doc, "source"), moxdom:::doc_url(doc)), c("\u0105", "url", url))
  expect_identical(first_text(mox_parse(paste0("FILE://localhost", gsub("/", "%2F", normalizePath(path)) |> sub(pattern = "^%2F", replacement = "/")))), "\u0105")
  writeBin(as.raw(rep(0x41, 3e5)), path)
  err <- tryCatch(mox_parse(url, max_input_bytes = 1e5), error = identity)
  expect_s3_class(err, "moxdom_limit")
  expect_identical(err$value, 3e5)
  expect_error(mox_parse("file:///dev/zero", max_input_bytes = 1e6), "not a regular file", class = "moxdom_io_error")
  expect_error(mox_parse("file://elsewhere/etc/hostname"), "on this machine", class = "moxdom_io_error")
})

test_that("a file that is not a regular file, or cannot be opened, is an error naming it", {
  skip_on_os("windows")
  expect_error(mox_parse(file = "/dev/null"), "cannot read file '/dev/null': it is not a regular file", class = "moxdom_io_error")
  unreadable <- unreadable_file()
  skip_if(is.null(unreadable), "no file here refuses to be read")
  err <- tryCatch(mox_parse(file = unreadable), error = identity)
  expect_s3_class(err, "moxdom_io_error")
  expect_identical(err$path, unreadable)
  expect_identical(conditionMessage(err), paste0("cannot read file '", unreadable, "': Permission denied"))
})

test_that("relative URLs resolve against the base as browsers resolve them", {
  base <- "http://a/b/c/d;p?q"
  cases <- c(
    "g:h" = "g:h", "g" = "http://a/b/c/g", "./g" = "http://a/b/c/g", "g/" = "http://a/b/c/g/",
    "/g" = "http://a/g", "//g" = "http://g/", "?y" = "http://a/b/c/d;p?y", "g?y" = "http://a/b/c/g?y",
    "#s" = "http://a/b/c/d;p?q#s", "g?y#s" = "http://a/b/c/g?y#s", ";x" = "http://a/b/c/;x",
    "." = "http://a/b/c/", ".." = "http://a/b/", "../g" = "http://a/b/g",
    "../.." = "http://a/", "../../../../g" = "http://a/g", "/./g" = "http://a/g", "/../g" = "http://a/g",
    "g." = "http://a/b/c/g.", "..g" = "http://a/b/c/..g", "./../g" = "http://a/b/g",
    "./g/." = "http://a/b/c/g/", "g/../h" = "http://a/b/c/h", "g;x=1/../y" = "http://a/b/c/y",
    "g?y/../x" = "http://a/b/c/g?y/../x", "g#s/../x" = "http://a/b/c/g#s/../x", "http:g" = "http://a/b/c/g",
    " \t../g\n " = "http://a/b/g", "..\\g\\h" = "http://a/b/g/h", "mailto:x@y" = "mailto:x@y",
    "1a:b" = "http://a/b/c/1a:b"
  )
  expect_identical(mox_url_absolute(base, names(cases)), unname(cases))
  expect_identical(mox_url_absolute(base, ""), base)
  expect_identical(mox_url_absolute("http://a", "b"), "http://a/b")
  expect_identical(mox_url_absolute(NA_character_, c("x", "https://y/z")), c(NA, "https://y/z"))
  expect_identical(mox_url_absolute("relative/base", "x"), NA_character_)
})

test_that("a document's base URL is its first <base href>, resolved against its own URL", {
  doc <- mox_parse("<p><a href=x>x</a><base href='http://h/d/'><base href='http://other/'>")
  expect_identical(mox_url_absolute(doc, "x"), "http://h/d/x")
  links <- get("new_nodes", envir = asNamespace("moxdom"))(doc, 3L)
  expect_identical(mox_url_absolute(links, "../y"), "http://h/y")
  expect_identical(mox_url_absolute(mox_parse("<base href='d/'><base href='http://h/'>"), "x"), NA_character_)
  expect_identical(mox_url_absolute(mox_parse("<svg><base href='http://h/'></svg>"), "x"), NA_character_)
  expect_identical(mox_url_absolute(mox_parse("<p>"), c("x", "http://h/")), c(NA, "http://h/"))
  expect_error(mox_url_absolute(1, "x"), "a document from mox_parse", class = "moxdom_argument_error")
  expect_error(mox_url_absolute(doc, 1), "character vector", class = "moxdom_argument_error")
  mox_release(doc)
  expect_error(mox_url_absolute(doc, "x"), class = "moxdom_released")
})

test_that("as.character() of a document is the page's HTML", {
  page <- "<!DOCTYPE html><html><head><title>t</title></head><body><p>a &amp; b</p></body></html>"
  expect_identical(as.character(mox_parse(page)), page)
  expect_identical(as.character(mox_parse("<td>x", fragment = "tr")), "<td>x</td>")
})
