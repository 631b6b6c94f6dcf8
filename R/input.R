# Input: the bytes behind mox_parse() from a string, raw bytes, a file, a connection or a URL,
# decoded to UTF-8, with where they came from.
#
# A single string is read as follows, first rule that holds:
#   - marked with I() (class "AsIs"): HTML text;
#   - matching ^(https?|file):// (any case) with no white space: a URL;
#   - one line without "<" that names an existing file, or ends in .htm, .html, .xhtml or
#     .shtml: a file path (a missing one is an error);
#   - anything else: HTML text.

html_file_pattern <- "\\.(x|s)?html?$"
read_chunk_bytes <- 65536L

# What a single string stands for: "url", "file" or "html".
string_kind <- function(x) {
  if (inherits(x, "AsIs")) return("html")
  if (is_fetchable_url(x)) return("url")
  one_line <- !grepl("[<\n\r]", x)
  if (one_line && (grepl(html_file_pattern, x, ignore.case = TRUE) || file_exists(x))) return("file")
  "html"
}

file_exists <- function(path) isTRUE(file.exists(path) && !dir.exists(path))

# A "moxdom_limit" error for input longer than max_input_bytes, before it is all read.
input_too_long <- function(size, limit, call) {
  native_answer(new_status(status_code[["input_too_long"]], size), call, "parse failed: ", list(max_input_bytes = limit))
}

read_file_bytes <- function(path, limit, call) {
  if (dir.exists(path)) mox_abort(paste0("cannot read file '", path, "': it is a directory"), "moxdom_io_error", call = call)
  size <- file.info(path)$size
  if (is.na(size)) mox_abort(paste0("cannot read file '", path, "': it does not exist or is unreadable"), "moxdom_io_error", call = call)
  if (size > limit) input_too_long(size, limit, call)
  readBin(path, "raw", n = size)
}

# The bytes of a connection, chunk by chunk and never more than limit + one chunk; text from a
# textConnection, which holds text rather than bytes. Returns list(bytes, text).
read_connection <- function(con, limit, call) {
  if (inherits(con, "textConnection")) {
    text <- paste(readLines(con, warn = FALSE), collapse = "\n")
    return(list(bytes = charToRaw(enc2utf8(text)), text = TRUE))
  }
  if (!isOpen(con)) {
    open(con, "rb")
    on.exit(close(con))
  }
  next_chunk <- if (summary(con)$text == "binary") function() readBin(con, "raw", n = read_chunk_bytes) else function() {
    lines <- readLines(con, n = 1024L, warn = FALSE)
    if (length(lines)) charToRaw(paste0(paste(lines, collapse = "\n"), "\n")) else raw(0)
  }
  list(bytes = collect_chunks(next_chunk, limit, call), text = FALSE)
}

# The chunks next_chunk() gives until it gives none, joined. Stops with a "moxdom_limit" error
# as soon as their total passes limit, so that no more than limit plus one chunk is held.
collect_chunks <- function(next_chunk, limit, call) {
  chunks <- list()
  total <- 0
  while (length(chunk <- next_chunk())) {
    total <- total + length(chunk)
    if (total > limit) input_too_long(total, limit, call)
    chunks[[length(chunks) + 1L]] <- chunk
  }
  if (length(chunks)) unlist(chunks, use.names = FALSE) else raw(0)
}

default_user_agent <- function() paste0("moxdom/", getNamespaceVersion("moxdom"))

# Fetches a URL with curl: redirects followed (to http and https only), a time limit on the
# whole transfer, and the body read chunk by chunk, the transfer stopping once it passes limit.
# Returns list(bytes, url, content_type).
fetch_url <- function(url, limit, timeout, user_agent, call) {
  handle <- curl::new_handle()
  curl::handle_setopt(handle,
    followlocation = TRUE, maxredirs = 20L, timeout_ms = max(1, round(timeout * 1000)),
    connecttimeout_ms = max(1, round(timeout * 1000)), useragent = user_agent,
    accept_encoding = "", protocols_str = "http,https,file", redir_protocols_str = "http,https"
  )
  con <- curl::curl(url, handle = handle)
  on.exit(close(con))
  body <- tryCatch({
    open(con, "rb")
    collect_chunks(function() readBin(con, "raw", n = read_chunk_bytes), limit, call)
  }, error = function(e) if (inherits(e, "moxdom_limit")) stop(e) else e)
  response <- curl::handle_data(handle)
  if (response$status_code >= 400L) {
    mox_abort(paste0("cannot fetch '", url, "': the server answered HTTP status ", response$status_code),
              "moxdom_io_error", url = url, http_status = response$status_code, call = call)
  }
  if (inherits(body, "error")) {
    reason <- conditionMessage(body)
    if (grepl("timed out|timeout", reason, ignore.case = TRUE)) {
      reason <- paste0("no complete answer within timeout = ", format(timeout), " seconds (", reason, ")")
    }
    mox_abort(paste0("cannot fetch '", url, "': ", reason), "moxdom_io_error", url = url, call = call)
  }
  list(
    bytes = body,
    url = response$url,
    content_type = if (length(response$type) && !is.na(response$type)) response$type else NA_character_
  )
}

# The encoding an `encoding =` argument names, or NA when it is NULL.
encoding_argument <- function(encoding, call) {
  if (is.null(encoding)) return(NA_character_)
  found <- if (is.character(encoding) && length(encoding) == 1L) encoding_for_label(encoding) else NA_character_
  if (is.na(found)) {
    mox_bad_argument("encoding", "NULL or one encoding label the HTML standard knows, such as \"windows-1252\" or \"shift_jis\"", call = call)
  }
  found
}

# The UTF-8 bytes mox_parse() hands the parser, the encoding they were decoded from, and where
# they came from: list(bytes, encoding, url, source). `url` is the final URL after redirects,
# a file URL for a file, NA otherwise; `source` is "string", "raw", "file", "connection" or
# "url".
html_input <- function(x, file, encoding, timeout, user_agent, max_input_bytes, call) {
  override <- encoding_argument(encoding, call)
  limit <- limit_value(max_input_bytes, "max_input_bytes", call)
  if (!is.numeric(timeout) || length(timeout) != 1L || is.na(timeout) || timeout <= 0) {
    mox_bad_argument("timeout", "a single positive number of seconds", call = call)
  }
  if (is.null(user_agent)) user_agent <- default_user_agent()
  if (!is.character(user_agent) || length(user_agent) != 1L || is.na(user_agent)) {
    mox_bad_argument("user_agent", "NULL or one string", call = call)
  }
  url <- NA_character_
  transport_label <- NA_character_
  text <- FALSE
  if (!is.null(file)) {
    if (!is.null(x)) mox_bad_argument("x", "NULL when `file` is given", call = call)
    if (!is.character(file) || length(file) != 1L || is.na(file)) mox_bad_argument("file", "one path", call = call)
    source <- "file"
  } else if (is.raw(x)) {
    source <- "raw"
  } else if (inherits(x, "connection")) {
    source <- "connection"
  } else if (is.character(x) && length(x) == 1L && !is.na(x)) {
    source <- switch(string_kind(x), url = "url", file = "file", html = "string")
    if (source == "file") file <- x
  } else {
    mox_bad_argument("x", "a single string or a raw vector of bytes, or a connection (a string is HTML, a path or a URL)", call = call)
  }
  bytes <- switch(source,
    raw = x,
    file = {
      url <- file_url(file)
      read_file_bytes(file, limit, call)
    },
    connection = {
      read <- read_connection(x, limit, call)
      text <- read$text
      read$bytes
    },
    url = {
      fetched <- fetch_url(x, limit, timeout, user_agent, call)
      url <- fetched$url
      transport_label <- charset_from_content(fetched$content_type)
      fetched$bytes
    },
    string = {
      # A string is text already; with an encoding given, its stored bytes are taken as that
      # encoding's (text read without declaring its encoding).
      text <- is.na(override)
      if (text) charToRaw(enc2utf8(x)) else charToRaw(x)
    }
  )
  if (text) return(list(bytes = bytes, encoding = "UTF-8", url = url, source = source))
  sniffed <- sniff_encoding(bytes, override, transport_label)
  # The parser skips a UTF-8 byte order mark itself, so that problem offsets count from the
  # start of the caller's bytes; other marks go with the conversion.
  if (sniffed$bom > 0L && sniffed$encoding != "UTF-8") bytes <- bytes[-seq_len(sniffed$bom)]
  list(bytes = decode_to_utf8(bytes, sniffed$encoding, call), encoding = sniffed$encoding, url = url, source = source)
}

# The encoding a document's input was decoded from ("UTF-8" for text given as a string).
doc_encoding <- function(doc) {
  encoding <- attr(doc, "encoding", exact = TRUE)
  if (is.null(encoding)) "UTF-8" else encoding
}
