# Direct access to the registered routines, the way the package's own R code reaches them.
mox <- function(routine, ...) .Call(get(routine, envir = asNamespace("moxdom")), ...)

no_limits <- c(Inf, Inf, Inf, Inf, Inf)

limits_with <- function(...) {
  limits <- c(max_input_bytes = Inf, max_memory_bytes = Inf, max_depth = Inf, max_errors = Inf, max_nodes = Inf)
  set <- c(...)
  limits[names(set)] <- set
  unname(limits)
}

as_input <- function(html) if (is.raw(html)) html else charToRaw(enc2utf8(html))

# Runs C_mox_parse on a fresh handle; returns the handle and the result vector.
raw_parse <- function(html, limits = no_limits, keep = FALSE, fragment = c(-1L, 0L), fail = 0) {
  handle <- mox("C_mox_doc_new")
  result <- mox("C_mox_parse", handle, as_input(html), as.double(limits), keep, fragment, as.double(fail))
  list(handle = handle, result = result)
}

# A fragment context pair from a context name such as "td" or "svg path".
fragment_context <- get("fragment_context", envir = asNamespace("moxdom"))

# Parses successfully and checks every invariant of the frozen document before handing it out.
parsed <- function(html, keep = FALSE, context = NULL, limits = no_limits) {
  fragment <- if (is.null(context)) c(-1L, 0L) else fragment_context(context)
  p <- raw_parse(html, limits = limits, keep = keep, fragment = fragment)
  testthat::expect_equal(p$result[1], 0, info = paste("parse status for", html))
  testthat::expect_identical(mox("C_mox_doc_check", p$handle), "", info = paste("invariants for", html))
  p$handle
}

dump_lines <- function(doc) {
  text <- mox("C_mox_doc_dump", doc)
  if (!nzchar(text)) character() else strsplit(text, "\n", fixed = TRUE)[[1]]
}

meta <- function(doc) mox("C_mox_doc_meta", doc)

# Ids of the nodes whose dump line matches a pattern, in document order: the dump writes one
# line per node (attributes and "content" lines aside), so walk the tree instead.
all_ids <- function(doc) seq_len(meta(doc)$n_nodes) - 1L

element_ids <- function(doc, name) {
  ids <- all_ids(doc)
  ids[mox("C_mox_node_type", doc, ids) == "element" & mox("C_mox_node_name", doc, ids) %in% name]
}

first_element <- function(doc, name) element_ids(doc, name)[1]

shared_dir <- function() {
  dir <- Sys.getenv("MOX_SHARED_DIR")
  if (nzchar(dir)) return(dir)
  file.path(dirname(dirname(dirname(normalizePath(testthat::test_path("."))))), "shared")
}
