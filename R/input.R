# Input: the bytes behind mox_parse() from a string, raw bytes, a file, a connection or a URL,
# decoded to UTF-8, with where they came from.
#
# A single string is read as follows, first rule that holds:
#   - marked with I() (class "AsIs"): HTML text;
#   - matching ^(https?|file):// (any case) with no white space: a URL;
#   - one line without "<" that names an existing file, or ends in .htm, .html, .xhtml or
#     .shtml: a file path (a missing one is an error);
#   - anything else: HTML text.

url_pattern <- "^(https?|file)://[^[:space:]]+$"
html_file_pattern <- "\\.(x|s)?html?$"
read_chunk_bytes <- 65536L

# What a single string stands for: "url", "file" or "html".
string_kind <- function(x) {
  if (inherits(x, "AsIs")) return("html")
  if (grepl(url_pattern, x, ignore.case = TRUE)) return("url")
  one_line <- !grepl("[<\n\r]", x)
  if (one_line && (grepl(html_file_pattern, x, ignore.case = TRUE) || file_exists(x))) return("file")
  "html"
}

file_exists <- function(path) isTRUE(file.exists(path) && !dir.exists(path))

# A "moxdom_limit" error for input longer than max_input_bytes, before it is all read.
input_too_long <- function(size, limit, call) {
  stop_for_status(c(1, size), list(max_input_bytes = limit), "parse failed: ", call = call)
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
  fail <- function(reason) {
    mox_abort(paste0("cannot read file '", path, "': ", reason), "moxdom_io_error", path = path, call = call)
  }
  switch(file_kinds(path),
    missing = fail("it does not exist"),
    folder = fail("it is a directory"),
    special = fail("it is not a regular file but a pipe, socket or device; read it through a connection such as file()"),
    NULL
  )
  size <- file.info(path, extra_cols = FALSE)$size
  if (is.na(size)) fail("it does not exist")
  if (size > limit) input_too_long(size, limit, call)
  con <- withCallingHandlers(
    tryCatch(file(path, "rb"), error = function(e) fail(conditionMessage(e))),
    warning = function(w) fail(sub("^.*: ", "", conditionMessage(w)))
  )
  on.exit(close(con))
  first <- readBin(con, "raw", n = size + 1)
  if (length(first) <= size) return(first)
  collect_chunks(function() readBin(con, "raw", n = read_chunk_bytes), limit, call, first)
}

# A file URL for a path, so that relative links in the page resolve against it. A path that is
# not valid UTF-8 has its other bytes percent-encoded.
file_url <- function(path) {
  full <- charToRaw(normalizePath(path, winslash = "/", mustWork = FALSE))
  escape <- full %in% charToRaw("% #?")
  if (!validUTF8(rawToChar(full))) escape <- escape | full >= as.raw(0x80)
  parts <- rawToChar(full, multiple = TRUE)
  parts[escape] <- sprintf("%%%02X", as.integer(full[escape]))
  full <- paste(parts, collapse = "")
  paste0("file://", if (!startsWith(full, "/")) "/", full)
}

# The path a file URL names on this machine: its host must be empty or "localhost".
file_url_path <- function(url, call) {
  parts <- regmatches(url, regexec("^[Ff][Ii][Ll][Ee]://([^/?#]*)([^?#]*)", url))[[1L]]
  if (length(parts) == 0L || !tolower(parts[2L]) %in% c("", "localhost")) {
    mox_abort(paste0("cannot fetch '", url, "': a file URL must name a file on this machine"),
              "moxdom_io_error", url = url, call = call)
  }
  curl::curl_unescape(parts[3L])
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

# A gzip-compressed body inflated a chunk at a time, stopping as soon as it passes limit: a
# small body that inflates to gigabytes never does. A body without the gzip magic number is
# taken as it is (a server that says gzip and sends none). R's inflater stops quietly at damaged
# data, so the inflated size is checked against the size the gzip trailer records.
gunzip_bounded <- function(bytes, limit, url, call) {
  if (length(bytes) < 2L || !identical(bytes[1:2], as.raw(c(0x1F, 0x8B)))) return(bytes)
  con <- gzcon(rawConnection(bytes))
  on.exit(close(con))
  inflated <- collect_chunks(function() readBin(con, "raw", n = read_chunk_bytes), limit, call)
  recorded <- if (length(bytes) >= 18L) sum(as.numeric(bytes[length(bytes) - 3:0]) * 256^(0:3)) else -1
  if (length(inflated) %% 2^32 != recorded) {
    mox_abort(paste0("cannot fetch '", url, "': its gzip-compressed body is damaged"), "moxdom_io_error", url = url, call = call)
  }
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
  if (content_encoding(response$headers) %in% c("gzip", "x-gzip")) body <- gunzip_bounded(body, limit, url, call)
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

# The UTF-8 bytes mox_parse() hands the parser, the encoding they were decoded from, and where
# they came from: list(bytes, encoding, url, source). `url` is the final URL after redirects,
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
  if (text) return(list(bytes = bytes, encoding = "UTF-8", url = url, source = source))
  sniffed <- sniff_encoding(bytes, override, transport_label)
  # The parser skips a UTF-8 byte order mark itself, so that problem offsets count from the
  # start of the caller's bytes; other marks go with the conversion.
  if (sniffed$bom > 0L && sniffed$encoding != "UTF-8") bytes <- bytes[-seq_len(sniffed$bom)]
  list(bytes = decode_to_utf8(bytes, sniffed$encoding, call, memory), encoding = sniffed$encoding, url = url, source = source)
}

# The URL a document was read from (final URL after redirects, or a file URL), or NA.
doc_url <- function(doc) {
  url <- attr(doc, "url", exact = TRUE)
  if (is.null(url)) NA_character_ else url
}

# The URL relative links in a document resolve against: the href of its first <base> element
# that has one, itself resolved against the document's URL; else the document's URL.
doc_base_url <- function(doc) {
  check_doc(doc)
  url <- doc_url(doc)
  ids <- seq_len(.Call(C_mox_doc_meta, doc)$n_nodes) - 1L
  bases <- ids[.Call(C_mox_node_name, doc, ids) %in% "base"]
  bases <- bases[.Call(C_mox_node_namespace, doc, bases) %in% "http://www.w3.org/1999/xhtml"]
  hrefs <- .Call(C_mox_node_attr, doc, bases, "href", NA_character_)
  hrefs <- hrefs[!is.na(hrefs)]
  if (length(hrefs) == 0L) return(url)
  resolved <- url_resolve(url, hrefs[1L])
  if (is.na(resolved)) url else resolved
}

# Components of URL references by RFC 3986's regular expression; an absent component is NA
# (an empty one is ""). A scheme must be a letter then letters, digits, "+", "-" or ".";
# anything else before ":" is part of a relative path.
url_split <- function(refs) {
  parts <- regmatches(refs, regexec("^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\\?([^#]*))?(#(.*))?$", refs))
  field <- function(index, present) vapply(parts, function(p) if (length(p) && nzchar(p[present])) p[index] else NA_character_, "")
  out <- list(
    scheme = field(3L, 2L), authority = field(5L, 4L),
    path = vapply(parts, function(p) if (length(p)) p[6L] else "", ""),
    query = field(8L, 7L), fragment = field(10L, 9L)
  )
  bad_scheme <- !is.na(out$scheme) & !grepl("^[A-Za-z][A-Za-z0-9+.-]*$", out$scheme)
  out$path[bad_scheme] <- paste0(out$scheme[bad_scheme], ":", out$path[bad_scheme])
  out$scheme[bad_scheme] <- NA_character_
  out$scheme <- tolower(out$scheme)
  out
}

# RFC 3986 section 5.2.4: "." and ".." segments removed from a path.
remove_dot_segments <- function(path) {
  if (!grepl(".", path, fixed = TRUE)) return(path)
  input <- path
  output <- ""
  drop_last <- function(text) sub("/?[^/]*$", "", text)
  while (nzchar(input)) {
    if (startsWith(input, "../")) {
      input <- substring(input, 4L)
    } else if (startsWith(input, "./") || startsWith(input, "/./")) {
      input <- substring(input, 3L)
    } else if (input == "/.") {
      input <- "/"
    } else if (startsWith(input, "/../") || input == "/..") {
      input <- if (input == "/..") "/" else substring(input, 4L)
      output <- drop_last(output)
    } else if (input %in% c(".", "..")) {
      input <- ""
    } else {
      segment <- regmatches(input, regexpr("^/?[^/]*", input))
      output <- paste0(output, segment)
      input <- substring(input, nchar(segment) + 1L)
    }
  }
  output
}

# URL references resolved against one base URL by RFC 3986 section 5.2, after the clean-up
# browsers make: surrounding white space and control characters trimmed, tabs and newlines
# dropped, and "\" read as "/" in http, https and file URLs. NA where the reference is NA, or
# relative with no absolute base.
url_resolve <- function(base, refs) {
  clean <- function(u) {
    u <- gsub("[\t\n\r]", "", gsub("^[\001- ]+|[\001- ]+$", "", u))
    special <- grepl("^(https?|file):", u, ignore.case = TRUE) | !grepl("^[A-Za-z][A-Za-z0-9+.-]*:", u)
    u[special] <- gsub("\\", "/", u[special], fixed = TRUE)
    u
  }
  out <- rep(NA_character_, length(refs))
  given <- !is.na(refs)
  if (!any(given)) return(out)
  r <- url_split(clean(refs[given]))
  b <- if (is.na(base)) NULL else url_split(clean(base))
  if (!is.null(b) && is.na(b$scheme)) b <- NULL
  resolved <- vapply(seq_along(r$path), function(i) {
    scheme <- r$scheme[i]
    authority <- r$authority[i]
    path <- r$path[i]
    query <- r$query[i]
    if (is.na(scheme)) {
      if (is.null(b)) return(NA_character_)
      scheme <- b$scheme
      if (is.na(authority)) {
        authority <- b$authority
        if (!nzchar(path)) {
          path <- b$path
          if (is.na(query)) query <- b$query
        } else if (!startsWith(path, "/")) {
          path <- if (!is.na(b$authority) && !nzchar(b$path)) paste0("/", path) else paste0(sub("[^/]*$", "", b$path), path)
        }
      }
    }
    if (startsWith(path, "/") || !is.na(authority)) path <- remove_dot_segments(path)
    paste0(
      scheme, ":", if (!is.na(authority)) paste0("//", authority), path,
      if (!is.na(query)) paste0("?", query), if (!is.na(r$fragment[i])) paste0("#", r$fragment[i])
    )
  }, "")
  out[given] <- resolved
  out
}

# URLs made absolute against a document's base URL (its <base href>, else the URL it was read
# from), a node set's document, or a base URL given as a string.
mox_url_absolute <- function(x, urls) {
  base <- if (is.character(x) && length(x) == 1L) {
    x
  } else if (inherits(x, c("moxdom_document", "moxdom_nodes"))) {
    doc_base_url(node_target(x)$doc)
  } else {
    mox_bad_argument("x", "a document from mox_parse(), a node set, or one base URL", call = sys.call())
  }
  if (!is.character(urls)) mox_bad_argument("urls", "a character vector of URLs", call = sys.call())
  url_resolve(base, urls)
}

# The encoding a document's input was decoded from ("UTF-8" for text given as a string).
doc_encoding <- function(doc) {
  encoding <- attr(doc, "encoding", exact = TRUE)
  if (is.null(encoding)) "UTF-8" else encoding
}
