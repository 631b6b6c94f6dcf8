# moxdom: parse HTML5 into a frozen document and ask it questions.

status_names <- c(
  "success", "input too long", "memory exhausted or budget exceeded",
  "element nesting too deep", "too many nodes",
  "the parser released memory it was never given", "table grid too large",
  "overlapping table cells", "frozen document too large",
  "result longer than one R string can hold"
)

# Parser version, the parser behaviours that hold in this build, and two self-tests.
moxdom_info <- function() .Call(C_moxdom_info)

# Path of the example page shipped with the package.
moxdom_example <- function() system.file("examples", "example.html", package = "moxdom")

html_bytes <- function(x, file) {
  if (!is.null(file)) {
    if (!is.character(file) || length(file) != 1L || is.na(file)) stop("`file` must be one path")
    size <- file.info(file)$size
    if (is.na(size)) stop("cannot read file '", file, "'")
    return(readBin(file, "raw", n = size))
  }
  if (is.raw(x)) return(x)
  if (is.character(x) && length(x) == 1L && !is.na(x)) return(charToRaw(enc2utf8(x)))
  stop("`x` must be a single string or a raw vector of UTF-8 bytes")
}

limit_value <- function(x, name) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x < 0) {
    stop("`", name, "` must be a single non-negative number (Inf for no limit)")
  }
  as.double(x)
}

# The parser's tag number and namespace code of a fragment context written "td", "svg path"
# or "math mi".
fragment_context <- function(context) {
  ns <- 0L
  if (startsWith(context, "svg ")) {
    ns <- 1L
    context <- substring(context, 5L)
  } else if (startsWith(context, "math ")) {
    ns <- 2L
    context <- substring(context, 6L)
  }
  c(.Call(C_mox_tag_lookup, context, TRUE), ns)
}

# Parse an HTML5 document or fragment.
#
# `x` is a string or raw UTF-8 bytes; `file` reads the bytes from a file instead.
# `fragment` names the context element of a fragment parse ("td", "svg path", "math mi");
# NULL parses a whole document. Every limit is honoured; a parse that passes one fails with
# an error of class "moxdom_limit" whose `status` field holds the status code and its value.
parse_html <- function(x = NULL, file = NULL, fragment = NULL, keep_comments = FALSE,
                       max_input_bytes = 256 * 1024^2, max_memory_bytes = 4 * 1024^3,
                       max_depth = 512, max_errors = 1000, max_nodes = Inf) {
  bytes <- html_bytes(x, file)
  limits <- c(
    limit_value(max_input_bytes, "max_input_bytes"), limit_value(max_memory_bytes, "max_memory_bytes"),
    limit_value(max_depth, "max_depth"), limit_value(max_errors, "max_errors"),
    limit_value(max_nodes, "max_nodes")
  )
  context <- c(-1L, 0L)
  if (!is.null(fragment)) {
    if (!is.character(fragment) || length(fragment) != 1L || is.na(fragment)) {
      stop("`fragment` must be one context element name, such as \"div\" or \"svg path\"")
    }
    context <- fragment_context(fragment)
    if (context[1L] < 0L) stop("`fragment` names no element: ", fragment)
  }
  handle <- .Call(C_mox_doc_new)
  result <- .Call(C_mox_parse, handle, bytes, limits, isTRUE(keep_comments), context, 0)
  if (result[1L] != 0) {
    status <- structure(result[1:2], class = "moxdom_status")
    stop(structure(
      class = c("moxdom_limit", "error", "condition"),
      list(message = paste0("parse failed: ", format(status)), call = sys.call(), status = status)
    ))
  }
  structure(handle, class = "moxdom_document")
}

# Release a document's memory now instead of at garbage collection.
html_release <- function(doc) invisible(.Call(C_mox_doc_release, doc))

# TRUE while a document is parsed and not released.
html_alive <- function(doc) .Call(C_mox_doc_alive, doc)

check_doc <- function(doc) {
  if (!.Call(C_mox_doc_alive, doc)) stop("the document was released, or its handle did not survive saving")
}

# Document statistics: input size, memory, quirks mode, counts.
html_meta <- function(doc) {
  check_doc(doc)
  .Call(C_mox_doc_meta, doc)
}

# Parse problems as a data frame: stage, code, line, column, byte offset. The attribute
# "truncated" is TRUE when more problems were found than `max_errors` kept.
html_problems <- function(doc) {
  check_doc(doc)
  p <- .Call(C_mox_doc_problems, doc)
  structure(as.data.frame(p[1:5], stringsAsFactors = FALSE), truncated = p$truncated)
}

# The tree as text in the html5lib tree-test format.
html_dump <- function(doc) {
  check_doc(doc)
  out <- .Call(C_mox_doc_dump, doc)
  if (inherits(out, "moxdom_status")) stop("dump failed: ", format(out))
  out
}

# The parser's tag number of an element name (NA when it has none).
html_tag_number <- function(name) {
  n <- .Call(C_mox_tag_lookup, name, FALSE)
  if (n < 0L) NA_integer_ else n
}

format.moxdom_status <- function(x, ...) {
  code <- as.integer(x[1L])
  what <- if (code >= 0L && code < length(status_names)) status_names[code + 1L] else "unknown status"
  paste0("status ", code, " (", what, ")", if (!is.na(x[2L])) paste0(", value ", format(x[2L], scientific = FALSE)))
}

print.moxdom_status <- function(x, ...) {
  cat("<moxdom_status> ", format(x), "\n", sep = "")
  invisible(x)
}

print.moxdom_document <- function(x, ...) {
  if (!.Call(C_mox_doc_alive, x)) {
    cat("<moxdom_document> released\n")
    return(invisible(x))
  }
  m <- .Call(C_mox_doc_meta, x)
  cat("<moxdom_document>", if (m$is_fragment) "fragment" else "document", "\n")
  cat("  input bytes:  ", format(m$input_bytes, big.mark = ","), "\n")
  cat("  nodes:        ", format(m$n_nodes, big.mark = ","), " (", format(m$n_attrs, big.mark = ","), " attributes)\n", sep = "")
  cat("  quirks mode:  ", m$quirks_mode, "\n")
  cat("  problems:     ", m$n_problems, if (m$problems_truncated) "(truncated)" else "", "\n")
  cat("  frozen bytes: ", format(m$frozen_bytes, big.mark = ","), "\n")
  cat("  parse peak:   ", format(m$parse_peak_bytes, big.mark = ","), " bytes\n", sep = "")
  invisible(x)
}
