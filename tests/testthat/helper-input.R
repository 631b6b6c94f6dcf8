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
