# URLs: which strings are URLs to read, the URL a document came from and the one its links
# resolve against, the clean-up a browser makes of a URL in an attribute, schemes, resolution
# as browsers do, and the stem of an output file named after a URL.

# A string that mox_parse() and mox_convert() read as a URL rather than HTML or a path.
url_start <- "^(https?|file)://"
url_pattern <- paste0(url_start, "[^[:space:]]+$")

is_fetchable_url <- function(x) grepl(url_pattern, x, ignore.case = TRUE)

# A string that begins as a URL to read does, whatever follows (white space included).
starts_as_url <- function(x) grepl(url_start, x, ignore.case = TRUE)

# A scheme: a letter, then letters, digits, "+", "-" or ".".
scheme_syntax <- "[A-Za-z][A-Za-z0-9+.-]*"
scheme_start <- paste0("^", scheme_syntax, ":")

# Schemes whose destinations run code in a browser or reach the reader's own files: dropped
# from Markdown unless kept on request. An image may come from data:, as browsers allow.
unsafe_schemes <- c("javascript", "vbscript", "file", "data")
image_safe_schemes <- "data"

# ---- clean-up and schemes ----

# A URL as a browser reads it from an attribute: leading and trailing C0 controls and spaces
# removed, and every tab, LF and CR removed.
clean_url <- function(url) {
  url <- sub("[\001-\040]+$", "", clean_url_start(url), useBytes = TRUE)
  Encoding(url) <- "UTF-8"
  url
}

# The same without touching the end, which a scheme test never reaches.
clean_url_start <- function(url) {
  url <- gsub("[\t\n\r]", "", enc2utf8(url), useBytes = TRUE)
  url <- sub("^[\001-\040]+", "", url, useBytes = TRUE)
  Encoding(url) <- "UTF-8"
  url
}

# What stands before the first ":" of each URL, cleaned, followed by the ":": all a scheme test
# needs, without cleaning long URLs whole. A URL without ":" has no scheme and stays as it is.
clean_scheme_part <- function(url) {
  colon <- regexpr(":", url, fixed = TRUE)
  with_colon <- colon > 0L
  url[with_colon] <- paste0(clean_url_start(substr(url[with_colon], 1L, colon[with_colon] - 1L)), ":")
  url
}

# The scheme of each URL as written (case kept), or NA when it has none.
url_scheme <- function(url) {
  scheme <- rep(NA_character_, length(url))
  has <- grepl(scheme_start, url)
  scheme[has] <- sub(":.*$", "", url[has])
  scheme
}

# Whether each URL, however written, has an unsafe scheme; image says which are image sources.
is_unsafe_url <- function(url, image = FALSE) {
  scheme <- tolower(url_scheme(clean_scheme_part(url)))
  scheme %in% unsafe_schemes & !(image & scheme %in% image_safe_schemes)
}

# ---- resolution ----

# URL references resolved against one base URL as browsers resolve them (the WHATWG URL
# parser, in C): cleaned as an attribute is, "\\" read as "/" in special schemes, "%2e" as a dot,
# a relative reference against an opaque base ("mailto:", "data:") unresolved. NA where the
# reference is NA or does not resolve (relative with no usable base, or not a valid URL).
# With drop_base_credentials, a user name and password taken from the base stay out.
url_resolve <- function(base, refs, drop_base_credentials = FALSE) {
  if (length(refs) == 0L) return(character())
  base <- if (is.null(base) || is.na(base)) NA_character_ else enc2utf8(base)
  .Call(C_mox_url_resolve, base, enc2utf8(as.character(refs)), drop_base_credentials)
}

# ---- the URLs of a document ----

# The URL a document was read from (final URL after redirects, or a file URL), or NA.
doc_url <- function(doc) {
  url <- attr(doc, "url", exact = TRUE)
  if (is.null(url)) NA_character_ else url
}

# The href of a document's first HTML base element that has one, or NA: the converter's own
# answer, asked for no nodes.
base_href <- function(doc, call = sys.call(-1L)) {
  native_answer(.Call(C_mox_markdown_links, doc, integer()), call)$base
}

# The URL relative links in a document resolve against: its <base href> resolved against the
# document's URL; else the document's URL.
doc_base_url <- function(doc) {
  check_doc(doc)
  url <- doc_url(doc)
  href <- base_href(doc)
  if (is.na(href)) return(url)
  resolved <- url_resolve(url, href)
  if (is.na(resolved)) url else resolved
}

# The URL the links of Markdown resolve against, or NULL to leave them as written: base_url
# when given; else, for a page read from the web, the URL it came from (local files and text
# keep their relative links, so a converted folder still links within itself). An absolute
# <base href> (base_href, NA for none) wins; a relative one is resolved against that URL.
markdown_base_url <- function(doc, base_url, base_href) {
  base <- base_url
  if (is.null(base) && grepl("^https?://", doc_url(doc), ignore.case = TRUE)) base <- doc_url(doc)
  if (is.na(base_href)) return(base)
  href <- clean_url(base_href)
  if (!is.na(url_scheme(href))) href else if (!is.null(base)) url_resolve(base, href, drop_base_credentials = TRUE) else NULL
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

# ---- URLs the caller rewrites ----

# URLs passed through the caller's url_rewrite function once, all together; NA keeps a URL as
# it was, and what comes back is cleaned as an attribute would be.
rewrite_urls <- function(urls, url_rewrite, call) {
  rewritten <- url_rewrite(urls)
  if (!is.character(rewritten) || length(rewritten) != length(urls)) {
    mox_bad_argument("url_rewrite", paste0(
      "a function returning a character vector as long as its argument (it was given ",
      length(urls), " URL", if (length(urls) != 1L) "s", ")"
    ), call = call)
  }
  ifelse(is.na(rewritten), urls, clean_url(rewritten))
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

# ---- output file names ----

# A name stem from a URL: its host and path without the scheme, user name, password, query or
# fragment, then "-" and the first 8 hex digits of the MD5 of the whole URL, which tells apart
# URLs that differ only in what the stem leaves out.
url_stem <- function(url) {
  rest <- sub("[?#].*$", "", sub(paste0("^", scheme_syntax, "://"), "", url))
  rest <- sub("^[^/]*@", "", rest)
  rest <- sub("\\.html?$", "", sub("/+$", "", rest), ignore.case = TRUE)
  paste0(safe_stem(rest), "-", substr(cli::hash_md5(url), 1L, 8L))
}
