# Helpers of the input and encoding tests.

# The text of a page's first text node, as the dump shows it (single-line texts only).
first_text <- function(doc) {
  quoted <- grep('^\\| +"', strsplit(mox_dump(doc), "\n", fixed = TRUE)[[1]], value = TRUE)
  sub('^\\| +"(.*)"$', "\\1", quoted[1])
}

# A web server on the loopback address for the URL tests, run in a background R process so that
# it answers while the test process waits inside a download. Each route is a list of status,
# headers, body (raw) and optionally delay (seconds before answering, without blocking other
# requests) or echo_agent (the body reports the request's User-Agent).
start_test_server <- function(routes) {
  testthat::skip_if_not_installed("callr")
  testthat::skip_if_not_installed("httpuv")
  testthat::skip_if_not_installed("promises")
  testthat::skip_if_not_installed("later")
  serve <- function(routes) {
    answer <- function(route, req) {
      body <- route$body
      if (isTRUE(route$echo_agent)) body <- charToRaw(paste0("<p>", req$HTTP_USER_AGENT))
      list(status = route$status, headers = route$headers, body = body)
    }
    app <- list(call = function(req) {
      route <- routes[[req$PATH_INFO]]
      if (is.null(route)) return(list(status = 404L, headers = list("Content-Type" = "text/plain"), body = "no such page"))
      if (is.null(route$delay)) return(answer(route, req))
      promises::promise(function(resolve, reject) later::later(function() resolve(answer(route, req)), route$delay))
    })
    port <- httpuv::randomPort(host = "127.0.0.1")
    server <- httpuv::startServer("127.0.0.1", port, app)
    cat(port, "\n", sep = "")
    repeat httpuv::service(100)
  }
  process <- callr::r_bg(serve, args = list(routes = routes), stdout = "|", stderr = "|")
  deadline <- Sys.time() + 30
  port <- character()
  while (length(port) == 0L && Sys.time() < deadline && process$is_alive()) {
    process$poll_io(200)
    port <- process$read_output_lines()
  }
  if (length(port) == 0L) {
    process$kill()
    stop("the test web server did not start: ", paste(process$read_all_error_lines(), collapse = "\n"))
  }
  list(process = process, url = function(path) paste0("http://127.0.0.1:", port[1L], path))
}

# A route answering with the given body and headers.
page <- function(body, content_type = "text/html", status = 200L, ...) {
  list(status = status, headers = list("Content-Type" = content_type), body = body, ...)
}

# A file that exists but cannot be opened for reading, or NULL: a file without permissions,
# unless this process reads it all the same (as root does), and then a write-only kernel
# setting, which root cannot read either.
unreadable_file <- function() {
  locked <- tempfile(fileext = ".html")
  writeLines("<p>secret", locked)
  Sys.chmod(locked, "000")
  for (path in c(locked, "/proc/sys/vm/compact_memory")) {
    opened <- suppressWarnings(tryCatch(close(file(path, "rb")), error = function(e) FALSE))
    if (isFALSE(opened)) return(path)
  }
  NULL
}

# The gzip form of bytes.
gzip_bytes <- function(bytes) {
  path <- tempfile(fileext = ".gz")
  on.exit(unlink(path))
  con <- gzfile(path, "wb")
  writeBin(bytes, con)
  close(con)
  readBin(path, "raw", file.size(path) + 1)
}

# A gzip body that inflates to about `inflated` zero bytes, built in no time: one deflate block
# with the fixed codes, a literal 0 and then "258 bytes again from 1 back" (13 bits each), whose
# bytes repeat every 13 once eight repeats fill a whole number of bytes. Its check sum is left
# zero: a reader stops at a limit long before the end.
gzip_bomb <- function(inflated) {
  pack <- function(bits) {
    bits <- c(bits, rep(0, (-length(bits)) %% 8))
    as.raw(colSums(matrix(bits, 8) * 2^(0:7)))
  }
  repeat_258 <- c(1, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0)
  block <- pack(c(1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, rep(repeat_258, 8 * 3), rep(0, 7)))
  groups <- max(3, ceiling(inflated / (258 * 8)))
  c(as.raw(c(0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff)), block[1:2], rep(block[3:15], groups - 2),
    block[16:length(block)], raw(8))
}
