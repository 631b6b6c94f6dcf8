# Node sets: a document and an integer vector of node ids. A set keeps its document alive
# because it holds the handle. Every function that takes nodes also takes a document, which
# stands for its root node (id 0).

new_nodes <- function(doc, ids) {
  structure(list(doc = doc, ids = as.integer(ids)), class = "moxdom_nodes")
}

# Stops with "moxdom_released" unless `doc` is a live document handle; a wrong argument is
# named `doc`, as in the functions that take only a document.
check_doc <- function(doc, call = sys.call(-1L)) {
  if (!inherits(doc, "moxdom_document")) mox_bad_argument("doc", "a document from mox_parse()", call = call)
  if (!.Call(C_mox_doc_alive, doc)) {
    mox_abort(released_reason(doc), "moxdom_released", call = call)
  }
  invisible(doc)
}

# The document and node ids a node-taking function works on: a document means its root node.
node_target <- function(x, call = sys.call(-1L)) {
  if (inherits(x, "moxdom_nodes")) {
    check_doc(x$doc, call = call)
    return(list(doc = x$doc, ids = x$ids))
  }
  if (inherits(x, "moxdom_document")) {
    check_doc(x, call = call)
    return(list(doc = x, ids = 0L))
  }
  mox_bad_argument("x", "a document from mox_parse() or a node set", call = call)
}

length.moxdom_nodes <- function(x) length(x$ids)

`[.moxdom_nodes` <- function(x, i) new_nodes(x$doc, x$ids[i])

`[[.moxdom_nodes` <- function(x, i) {
  ids <- x$ids
  if (!is.numeric(i) || length(i) != 1L || is.na(i) || i < 1 || i > length(ids)) {
    mox_bad_argument("i", paste0("one position between 1 and ", length(ids)))
  }
  new_nodes(x$doc, ids[[i]])
}

c.moxdom_nodes <- function(...) {
  sets <- Filter(Negate(is.null), list(...))
  if (!all(vapply(sets, inherits, logical(1), "moxdom_nodes"))) {
    mox_bad_argument("...", "node sets")
  }
  doc <- sets[[1L]]$doc
  if (!all(vapply(sets, function(set) identical(set$doc, doc), logical(1)))) {
    mox_abort("node sets from different documents cannot be combined", "moxdom_argument_error", argument = "...")
  }
  new_nodes(doc, unlist(lapply(sets, .subset2, "ids"), use.names = FALSE))
}

rev.moxdom_nodes <- function(x) new_nodes(x$doc, rev(x$ids))

# One set per node, so that lapply() and vapply() visit nodes rather than the set's fields.
as.list.moxdom_nodes <- function(x, ...) lapply(x$ids, function(id) new_nodes(x$doc, id))

unique.moxdom_nodes <- function(x, incomparables = FALSE, ...) new_nodes(x$doc, unique(x$ids))

# Shortens a text for a one-line description, marking the cut.
shorten <- function(text, width) {
  long <- !is.na(text) & nchar(text, type = "width") > width
  text[long] <- paste0(substr(text[long], 1L, width - 3L), "...")
  text
}

# Each node's text with white space collapsed to single spaces; NA when the build has no text
# routine.
text_of <- function(doc, ids) {
  text_routine <- get0("C_mox_node_text", envir = topenv(), inherits = FALSE)
  if (is.null(text_routine)) return(rep(NA_character_, length(ids)))
  text <- .Call(text_routine, doc, ids, TRUE)
  if (!is.character(text)) return(rep(NA_character_, length(ids)))
  gsub("[[:space:]]+", " ", text)
}

# A start tag with the element's attributes, cut at `width` characters.
start_tag <- function(name, attrs, width) {
  values <- gsub("\"", "&quot;", attrs, fixed = TRUE)
  inside <- paste(c(name, if (length(attrs)) paste0(names(attrs), "=\"", values, "\"")), collapse = " ")
  paste0("<", shorten(inside, width), ">")
}

# One line per node: a short start tag and a snippet of its text for elements, the quoted
# text of text nodes, and the DOM's own names for the document and fragment roots. Without a
# text routine in the build, elements show the start tag alone and other data shows as "...".
format.moxdom_nodes <- function(x, tag_width = 50L, text_width = 30L, ...) {
  target <- node_target(x)
  doc <- target$doc
  ids <- target$ids
  kind <- .Call(C_mox_node_type, doc, ids)
  name <- .Call(C_mox_node_name, doc, ids)
  text <- rep(NA_character_, length(ids))
  with_text <- which(kind %in% c("element", "text", "comment", "processing_instruction"))
  text[with_text] <- text_of(doc, ids[with_text])
  text[kind %in% "element"] <- trimws(text[kind %in% "element"])
  text <- shorten(text, text_width)
  data <- ifelse(is.na(text), "...", text)
  out <- rep("<NA>", length(ids))
  element <- which(kind %in% "element")
  attrs <- .Call(C_mox_node_attrs, doc, ids[element])
  tags <- vapply(seq_along(element), function(k) start_tag(name[element[k]], attrs[[k]], tag_width), "")
  out[element] <- ifelse(is.na(text[element]), tags, paste0(tags, text[element], "</", name[element], ">"))
  is_text <- kind %in% "text"
  out[is_text] <- ifelse(is.na(text[is_text]), "#text", encodeString(data[is_text], quote = "\""))
  out[kind %in% "comment"] <- paste0("<!--", data[kind %in% "comment"], "-->")
  out[kind %in% "processing_instruction"] <- paste0("<?", data[kind %in% "processing_instruction"], ">")
  out[kind %in% "doctype"] <- paste0("<!DOCTYPE ", name[kind %in% "doctype"], ">")
  is_root <- kind %in% c("document", "fragment")
  out[is_root] <- paste0("#", kind[is_root])
  out
}

print.moxdom_nodes <- function(x, n = 10L, ...) {
  count <- length(x$ids)
  noun <- if (count == 1L) "node" else "nodes"
  if (!inherits(x$doc, "moxdom_document") || !.Call(C_mox_doc_alive, x$doc)) {
    cat("<moxdom_nodes> ", count, " ", noun, " of a released document\n", sep = "")
    return(invisible(x))
  }
  cat("<moxdom_nodes> ", count, " ", noun, "\n", sep = "")
  shown <- seq_len(min(count, n))
  if (length(shown)) {
    index <- formatC(paste0("[", shown, "]"), width = nchar(paste0("[", max(shown), "]")))
    cat(paste(index, format(x[shown])), sep = "\n")
  }
  if (count > length(shown)) cat("... and ", count - length(shown), " more\n", sep = "")
  invisible(x)
}
