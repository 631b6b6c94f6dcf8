# moxdom: parse HTML5 into a frozen document and ask it questions.

.onLoad <- function(libname, pkgname) load_status_names(asNamespace(pkgname))

# Parser version, the parser behaviours that hold in this build, and two self-tests.
mox_info <- function() .Call(C_moxdom_info)

# Path of the example page shipped with the package.
mox_example <- function() system.file("examples", "example.html", package = "moxdom")

limit_value <- function(x, name, call) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x < 0) {
    mox_bad_argument(name, "a single non-negative number (Inf for no limit)", call = call)
  }
  as.double(x)
}

# A custom element name: lower-case ASCII letter first, a hyphen somewhere, no upper-case
# ASCII, white space, "/" or ">".
custom_element_name <- "^[a-z][^A-Z[:space:]/>]*-[^A-Z[:space:]/>]*$"

# The parser's tag number and namespace code of a fragment context written "td", "svg path"
# or "math mi"; NULL when the text names no element. HTML contexts must be elements the parser
# knows (in any case) or custom-element names; inside svg and math any one name is allowed.
fragment_context <- function(context) {
  parts <- regmatches(context, regexec("^(?:(svg|math) )?([^[:space:]/>]+)$", context, perl = TRUE))[[1]]
  if (length(parts) == 0L) return(NULL)
  ns <- match(parts[2L], c("", "svg", "math")) - 1L
  name <- parts[3L]
  # A bare "svg" or "math" means the root element of that namespace.
  if (ns == 0L && name %in% c("svg", "math")) ns <- match(name, c("svg", "math"))
  if (ns == 0L) {
    known <- .Call(C_mox_tag_lookup, name, FALSE)
    if (known < 0L && !grepl(custom_element_name, name)) return(NULL)
  }
  c(.Call(C_mox_tag_lookup, name, TRUE), ns)
}

# Parse an HTML5 document or fragment.
#
# `x` is HTML text, raw bytes, a file path, a connection or a URL (see R/input.R for how a
# string is told apart); `file` names a file instead. Bytes are decoded from the encoding the
# HTML standard's sniffing finds, or from `encoding`; the document carries the attributes
# "encoding", "url" and "source".
# `fragment` names the context element of a fragment parse ("td", "svg path", "math mi");
# NULL parses a whole document. Every limit is honoured; a parse that passes one fails with
# an error of class "moxdom_limit" whose `status` field holds the status code and its value.
mox_parse <- function(x = NULL, file = NULL, fragment = NULL, keep_comments = FALSE,
                      max_input_bytes = 256 * 1024^2, max_memory_bytes = 4 * 1024^3,
                      max_depth = 512, max_errors = 1000, max_nodes = Inf, max_seconds = Inf,
                      encoding = NULL, timeout = 30, user_agent = NULL) {
  call <- sys.call()
  input <- html_input(x, file, encoding, timeout, user_agent, max_input_bytes, call, max_memory_bytes)
  bytes <- input$bytes
  limits <- list(
    max_input_bytes = limit_value(max_input_bytes, "max_input_bytes", call),
    max_memory_bytes = limit_value(max_memory_bytes, "max_memory_bytes", call),
    max_depth = limit_value(max_depth, "max_depth", call),
    max_errors = limit_value(max_errors, "max_errors", call),
    max_nodes = limit_value(max_nodes, "max_nodes", call),
    max_seconds = limit_value(max_seconds, "max_seconds", call)
  )
  if (limits$max_seconds == 0) mox_bad_argument("max_seconds", "a positive number of seconds (Inf for no limit)", call = call)
  context <- c(-1L, 0L)
  if (!is.null(fragment)) {
    if (!is.character(fragment) || length(fragment) != 1L || is.na(fragment)) {
      mox_bad_argument("fragment", "one context element name, such as \"div\" or \"svg path\"", call = call)
    }
    context <- fragment_context(fragment)
    if (is.null(context)) {
      mox_bad_argument("fragment", paste0(
        "the name of an element the parser knows, a custom element (\"x-widget\"), ",
        "or \"svg NAME\" / \"math NAME\"; \"", fragment, "\" names none"
      ), call = call)
    }
  }
  handle <- .Call(C_mox_doc_new)
  result <- .Call(C_mox_parse, handle, bytes, unlist(limits, use.names = FALSE), isTRUE(keep_comments), context, 0)
  if (result[1L] == status_code[["interrupted"]]) mox_raise_interrupt()
  if (result[1L] != status_code[["ok"]]) native_answer(new_status(result[1L], result[2L]), call, "parse failed: ", limits)
  structure(handle, class = "moxdom_document", encoding = input$encoding, encoding_guessed = input$guessed,
            url = input$url, source = input$source, process = this_process())
}

# Release a document's memory now instead of at garbage collection.
mox_release <- function(doc) {
  if (!inherits(doc, "moxdom_document")) mox_bad_argument("doc", "a document from mox_parse()")
  invisible(.Call(C_mox_doc_release, doc))
}

# TRUE while a document is parsed and not released.
mox_alive <- function(doc) .Call(C_mox_doc_alive, doc)

# Document statistics: input size, memory, quirks mode, counts; and the encoding the input
# was decoded from and the URL it was read from.
mox_meta <- function(doc) {
  check_doc(doc)
  c(.Call(C_mox_doc_meta, doc), list(encoding = doc_encoding(doc), url = doc_url(doc)))
}

# Parse problems as a data frame: stage, code, line, column, byte offset; an encoding guessed
# from undeclared bytes comes first, as stage "input". The attribute "truncated" is TRUE when
# more problems were found than `max_errors` kept.
mox_problems <- function(doc) {
  check_doc(doc)
  p <- .Call(C_mox_doc_problems, doc)
  problems <- as.data.frame(p[1:5], stringsAsFactors = FALSE)
  structure(rbind(input_problems(doc), problems), truncated = p$truncated)
}

# The tree as text in the html5lib tree-test format.
mox_dump <- function(doc) {
  check_doc(doc)
  native_answer(.Call(C_mox_doc_dump, doc), sys.call(), "dump failed: ")
}

# The parser's tag number of an element name (NA when it has none).
mox_tag_number <- function(name) {
  if (!is.character(name) || length(name) != 1L || is.na(name)) mox_bad_argument("name", "one element name")
  n <- .Call(C_mox_tag_lookup, name, FALSE)
  if (n < 0L) NA_integer_ else n
}

# The page's HTML, serialized from the document.
as.character.moxdom_document <- function(x, ...) mox_html(x)

print.moxdom_document <- function(x, ...) {
  if (!.Call(C_mox_doc_alive, x)) {
    cat("<moxdom_document> unusable:", released_reason(x), "\n")
    return(invisible(x))
  }
  m <- .Call(C_mox_doc_meta, x)
  cat("<moxdom_document>", if (m$is_fragment) "fragment" else "document", "\n")
  cat("  input bytes:  ", format(m$input_bytes, big.mark = ","), "\n")
  cat("  encoding:     ", doc_encoding(x), if (isTRUE(attr(x, "encoding_guessed", exact = TRUE))) "(guessed)", "\n")
  if (!is.na(doc_url(x))) cat("  url:          ", doc_url(x), "\n")
  cat("  nodes:        ", format(m$n_nodes, big.mark = ","), " (", format(m$n_attrs, big.mark = ","), " attributes)\n", sep = "")
  cat("  quirks mode:  ", m$quirks_mode, "\n")
  cat("  problems:     ", m$n_problems, if (m$problems_truncated) "(truncated)" else "", "\n")
  cat("  frozen bytes: ", format(m$frozen_bytes, big.mark = ","), "\n")
  cat("  parse peak:   ", format(m$parse_peak_bytes, big.mark = ","), " bytes\n", sep = "")
  invisible(x)
}
