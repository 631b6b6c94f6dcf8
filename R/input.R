# Input: the bytes behind mox_parse() from a string, raw bytes, a file, a connection or a URL,
# decoded to UTF-8, with where they came from.
#
# A single string is read as follows, first rule that holds:
#   - marked with I() (class "AsIs"): HTML text;
#   - matching ^(https?|file):// (any case) with no white space: a URL;
#   - holding "<" or a line break: HTML text;
#   - beginning as a URL does ("scheme://") otherwise: an error (a URL with white space, or
#     one of a scheme not read);
#   - naming an existing file or folder: a file path;
#   - looking like a host name ("www.example.org") or a path ("no/such/page", "notes.txt",
#     "page.html", "~/x", "C:\\x"): an error, since it names nothing;
#   - anything else: HTML text.

html_file_pattern <- "\\.(x|s)?html?(\\.gz)?$"
gzip_file_pattern <- "\\.gz$"
read_chunk_bytes <- 65536L

# Strings that name something rather than hold text. A host name: "www." first, or a widely
# used top-level domain last, a port and a path perhaps (other dotted words are taken as file
# names). A path: one word holding a slash or ending in an extension, or a string that begins
# as an absolute, home or relative path does.
host_name_pattern <- paste0(
  "^(www\\.[^[:space:]/:@]+|[^[:space:]/:@]+\\.(com|org|net|edu|gov|int|io|info|biz|co|uk|de|fr|eu|nl|ru|cn|jp|ch|it|es|au|ca|us|in|br))",
  "(:[0-9]+)?(/[^[:space:]]*)?$"
)
path_patterns <- c("^[^[:space:]]*[/\\\\][^[:space:]]*$", "^[^[:space:]@:]+\\.[A-Za-z][A-Za-z0-9]{0,7}$",
                   "^(~|\\.{1,2})?/", "^[A-Za-z]:[/\\\\]")

# What a single string stands for: "url", "file" or "html"; or what it looks like when it
# names nothing: "bad_url" (holding white space, or of a scheme not read), "host" or "path".
string_kind <- function(x) {
  if (inherits(x, "AsIs")) return("html")
  if (is_fetchable_url(x)) return("url")
  if (grepl("[<\n\r]", x)) return("html")
  if (grepl(paste0(scheme_start, "//"), x)) return("bad_url")
  if (isTRUE(file.exists(x))) return("file")
  if (grepl(host_name_pattern, x, ignore.case = TRUE)) return("host")
  if (grepl(html_file_pattern, x, ignore.case = TRUE) || any(vapply(path_patterns, grepl, NA, x = x))) return("path")
  "html"
}

# The error for a string that looks like a URL, a host name or a path and names nothing.
string_names_nothing <- function(x, kind, call) {
  shown <- paste0("'", x, "'")
  reason <- switch(kind,
    bad_url = paste0("cannot fetch ", shown, if (starts_as_url(x)) {
      ": a URL holds no white space (write a space as %20)"
    } else {
      ": only http, https and file URLs are read"
    }),
    host = paste0("cannot read ", shown, ": no such file, and a host name needs a scheme to be fetched, as in \"https://", x, "\""),
    path = paste0("cannot read file ", shown, ": it does not exist")
  )
  mox_abort(paste0(reason, "; to parse the string itself as HTML, wrap it in I()"),
            c("moxdom_not_found", "moxdom_io_error"), input = x, call = call)
}

# A "moxdom_limit" error for input longer than max_input_bytes, before it is all read.
input_too_long <- function(size, limit, call) {
  native_answer(new_status(status_code[["input_too_long"]], size), call, "parse failed: ", list(max_input_bytes = limit))
}

# The kind of each path: "missing", "file" (a regular file), "folder", "link" (only with
# follow = FALSE) or "special" (a pipe, socket or device, which can block a read or never end).
file_kinds <- function(paths, follow = TRUE) {
  c("missing", "file", "folder", "link", "special")[.Call(C_mox_file_kinds, as.character(paths), follow) + 1L]
}

# The bytes of a regular file, refused before reading when it is longer than limit; read in
# chunks past its stated size, since a file can grow while it is read and some report a size
# of 0. Anything else (a folder, a pipe, a device) is refused with an error naming the path,
# and so is a file that cannot be opened.
read_file_bytes <- function(path, limit, call) {
  fail <- function(reason, class = "moxdom_io_error") {
    mox_abort(paste0("cannot read file '", path, "': ", reason), class, path = path, call = call)
  }
  switch(file_kinds(path),
    missing = fail("it does not exist", c("moxdom_not_found", "moxdom_io_error")),
    folder = fail("it is a directory"),
    special = fail("it is not a regular file but a pipe, socket or device; read it through a connection such as file()"),
    NULL
  )
  size <- file.info(path, extra_cols = FALSE)$size
  if (is.na(size)) fail("it does not exist", c("moxdom_not_found", "moxdom_io_error"))
  if (size > limit) input_too_long(size, limit, call)
  con <- withCallingHandlers(
    tryCatch(file(path, "rb"), error = function(e) fail(conditionMessage(e))),
    warning = function(w) fail(sub("^.*: ", "", conditionMessage(w)))
  )
  on.exit(close(con))
  first <- readBin(con, "raw", n = size + 1)
  bytes <- if (length(first) <= size) first else collect_chunks(function() readBin(con, "raw", n = read_chunk_bytes), limit, call, first)
  if (!grepl(gzip_file_pattern, path, ignore.case = TRUE)) return(bytes)
  gunzip_bounded(bytes, limit, function() fail("its gzip-compressed content is damaged"), call)
}

# The encoding an R connection converts its text from, or NA when it converts none.
connection_encoding <- function(con) {
  name <- .Call(C_mox_connection_encoding, con)
  if (name %in% c("", "native.enc")) NA_character_ else name
}

# The bytes of a connection, chunk by chunk and never more than limit + one chunk; text from a
# textConnection, which holds text rather than bytes, and from a text-mode connection that
# converts from an encoding of its own (file(encoding = )), whose lines are text already.
# Returns list(bytes, text, encoding): encoding is the one a binary read's connection names.
# Lines of a text-mode connection lose their NUL bytes, which R's text reading cannot hold.
read_connection <- function(con, limit, call) {
  if (inherits(con, "textConnection")) {
    text <- paste(readLines(con, warn = FALSE), collapse = "\n")
    return(list(bytes = charToRaw(enc2utf8(text)), text = TRUE, encoding = NA_character_))
  }
  converts_from <- connection_encoding(con)
  if (!isOpen(con)) {
    open(con, "rb")
    on.exit(close(con))
  }
  if (summary(con)$text == "binary") {
    bytes <- collect_chunks(function() readBin(con, "raw", n = read_chunk_bytes), limit, call)
    return(list(bytes = bytes, text = FALSE, encoding = encoding_for_label(converts_from)))
  }
  text <- !is.na(converts_from)
  next_chunk <- function() {
    lines <- readLines(con, n = 1024L, warn = FALSE, skipNul = TRUE)
    if (length(lines) == 0L) return(raw(0))
    chunk <- paste0(paste(lines, collapse = "\n"), "\n")
    charToRaw(if (text) enc2utf8(chunk) else chunk)
  }
  list(bytes = collect_chunks(next_chunk, limit, call), text = text, encoding = NA_character_)
}

# The chunks next_chunk() gives until it gives none, after `first`, joined. Stops with a
# "moxdom_limit" error as soon as their total passes limit, so that no more than limit plus one
# chunk is held.
collect_chunks <- function(next_chunk, limit, call, first = raw(0)) {
  chunks <- list(first)
  total <- length(first)
  if (total > limit) input_too_long(total, limit, call)
  while (length(chunk <- next_chunk())) {
    total <- total + length(chunk)
    if (total > limit) input_too_long(total, limit, call)
    chunks[[length(chunks) + 1L]] <- chunk
  }
  unlist(chunks, use.names = FALSE)
}

# gzip-compressed bytes (a body or a .gz file) inflated a chunk at a time, stopping as soon as
# they pass limit: a small input that inflates to gigabytes never does. Bytes without the gzip
# magic number are taken as they are (a server that says gzip and sends none, a .gz file that
# is not compressed). R's inflater stops quietly at damaged data, so the inflated size is
# checked against the size the gzip trailer records; damaged() raises the error when they differ.
gunzip_bounded <- function(bytes, limit, damaged, call) {
  if (length(bytes) < 2L || !identical(bytes[1:2], as.raw(c(0x1F, 0x8B)))) return(bytes)
  con <- gzcon(rawConnection(bytes))
  on.exit(close(con))
  inflated <- collect_chunks(function() readBin(con, "raw", n = read_chunk_bytes), limit, call)
  recorded <- if (length(bytes) >= 18L) sum(as.numeric(bytes[length(bytes) - 3:0]) * 256^(0:3)) else -1
  if (length(inflated) %% 2^32 != recorded) damaged()
  inflated
}

default_user_agent <- function() paste0("moxdom/", getNamespaceVersion("moxdom"))

# Fetches a URL: a file URL is read as the file it names; http and https with curl, redirects
# followed (to http and https only), a time limit on the whole transfer, and the body read chunk
# by chunk, the transfer stopping once it passes limit. A gzip-compressed body (asked for, and
# decoded here rather than by curl) is inflated under the same limit.
# Returns list(bytes, url, content_type).
fetch_url <- function(url, limit, timeout, user_agent, call) {
  if (grepl("^file:", url, ignore.case = TRUE)) {
    return(list(bytes = read_file_bytes(file_url_path(url, call), limit, call), url = url, content_type = NA_character_))
  }
  handle <- curl::new_handle()
  curl::handle_setopt(handle,
    followlocation = TRUE, maxredirs = 20L, timeout_ms = max(1, round(timeout * 1000)),
    connecttimeout_ms = max(1, round(timeout * 1000)), useragent = user_agent,
    http_content_decoding = 0L, protocols_str = "http,https", redir_protocols_str = "http,https"
  )
  curl::handle_setheaders(handle, "Accept-Encoding" = "gzip")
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
  damaged <- function() {
    mox_abort(paste0("cannot fetch '", url, "': its gzip-compressed body is damaged"), "moxdom_io_error", url = url, call = call)
  }
  if (content_encoding(response$headers) %in% c("gzip", "x-gzip")) body <- gunzip_bounded(body, limit, damaged, call)
  # A compressed file (page.html.gz) is inflated too, after the transfer's own compression.
  if (grepl(gzip_file_pattern, sub("[?#].*$", "", response$url), ignore.case = TRUE)) body <- gunzip_bounded(body, limit, damaged, call)
  list(
    bytes = body,
    url = response$url,
    content_type = if (length(response$type) && !is.na(response$type)) response$type else NA_character_
  )
}

# The Content-Encoding of the last response in raw response headers (after redirects), in
# lower case, or "".
content_encoding <- function(headers) {
  responses <- curl::parse_headers(headers, multiple = TRUE)
  if (length(responses) == 0L) return("")
  found <- grep("^content-encoding:", responses[[length(responses)]], ignore.case = TRUE, value = TRUE)
  if (length(found) == 0L) "" else tolower(trimws(sub("^[^:]*:", "", found[length(found)])))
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

# The UTF-8 bytes mox_parse() hands the parser, the encoding they were decoded from, whether
# that encoding is a guess, and where they came from: list(bytes, encoding, guessed, url,
# source). `url` is the final URL after redirects,
# a file URL for a file, NA otherwise; `source` is "string", "raw", "file", "connection" or
# "url". Decoding counts against max_memory_bytes.
html_input <- function(x, file, encoding, timeout, user_agent, max_input_bytes, call, max_memory_bytes = Inf) {
  override <- encoding_argument(encoding, call)
  limit <- limit_value(max_input_bytes, "max_input_bytes", call)
  memory <- limit_value(max_memory_bytes, "max_memory_bytes", call)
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
    kind <- string_kind(x)
    if (kind %in% c("bad_url", "host", "path")) string_names_nothing(x, kind, call)
    source <- switch(kind, url = "url", file = "file", html = "string")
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
      if (is.na(override)) override <- read$encoding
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
  if (text) return(list(bytes = bytes, encoding = "UTF-8", guessed = FALSE, url = url, source = source))
  sniffed <- sniff_encoding(bytes, override, transport_label)
  # The parser skips a UTF-8 byte order mark itself, so that problem offsets count from the
  # start of the caller's bytes; other marks go with the conversion.
  if (sniffed$bom > 0L && sniffed$encoding != "UTF-8") bytes <- bytes[-seq_len(sniffed$bom)]
  list(bytes = decode_to_utf8(bytes, sniffed$encoding, call, memory), encoding = sniffed$encoding,
       guessed = sniffed$guessed, url = url, source = source)
}

# The encoding a document's input was decoded from ("UTF-8" for text given as a string).
doc_encoding <- function(doc) {
  encoding <- attr(doc, "encoding", exact = TRUE)
  if (is.null(encoding)) "UTF-8" else encoding
}

# Problems of the input itself, in the shape of mox_problems(): an encoding guessed from bytes
# that declared none.
input_problems <- function(doc) {
  guessed <- isTRUE(attr(doc, "encoding_guessed", exact = TRUE))
  n <- as.integer(guessed)
  data.frame(stage = rep("input", n), code = rep("encoding-guessed", n), line = rep(NA_integer_, n),
             column = rep(NA_integer_, n), byte_offset = rep(NA_integer_, n), stringsAsFactors = FALSE)
}

# What tells this R process from others, stored with each document: a handle's pointer does
# not survive being sent to another process, and the error then says so.
this_process <- function() {
  if (is.null(process_cache$id)) {
    process_cache$id <- paste(Sys.info()[["nodename"]], Sys.getpid(), format(unclass(Sys.time()), digits = 17))
  }
  process_cache$id
}
process_cache <- new.env(parent = emptyenv())

# Why a document is no longer usable, for the "moxdom_released" error.
released_reason <- function(doc) {
  made_in <- attr(doc, "process", exact = TRUE)
  if (!is.null(made_in) && !identical(made_in, this_process())) {
    return("a document cannot be sent to another R process; parse it there")
  }
  "the document was released, or its handle did not survive saving: parse it again"
}
