# Node sets: an integer vector of node ids with class "moxdom_nodes" and the document in the
# attribute "doc", so that base R's vector verbs work on the ids and hand back sets. A set
# keeps its document alive because it holds the handle. Ids number nodes in document order,
# which is what sort() and order() follow. Every function that takes nodes also takes a
# document, which stands for its root node (id 0).

# The set is made in place from a fresh vector (a routine's answer), or from a copy of one that an R
# variable holds.
new_nodes <- function(doc, ids) {
  if (!is.integer(ids) || !is.null(attributes(ids))) ids <- as.integer(ids)
  .Call(C_mox_node_set, doc, ids)
}

nodes_doc <- function(x) attr(x, "doc", exact = TRUE)

# The bare ids of a set, without copying them.
nodes_ids <- function(x) {
  attributes(x) <- NULL
  x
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
    doc <- nodes_doc(x)
    check_doc(doc, call = call)
    return(list(doc = doc, ids = nodes_ids(x)))
  }
  if (inherits(x, "moxdom_document")) {
    check_doc(x, call = call)
    return(list(doc = x, ids = 0L))
  }
  mox_bad_argument("x", "a document from mox_parse() or a node set", call = call)
}

`[.moxdom_nodes` <- function(x, i) new_nodes(nodes_doc(x), .subset(x, i))

`[[.moxdom_nodes` <- function(x, i) {
  if (!is.numeric(i) || length(i) != 1L || is.na(i) || i < 1 || i > length(x)) {
    mox_bad_argument("i", paste0("one position between 1 and ", length(x)))
  }
  new_nodes(nodes_doc(x), .subset2(x, i))
}

# The one document of several sets, or an error naming `argument`.
shared_doc <- function(sets, argument, call) {
  if (!all(vapply(sets, inherits, logical(1), "moxdom_nodes"))) mox_bad_argument(argument, "node sets", call = call)
  doc <- nodes_doc(sets[[1L]])
  if (!all(vapply(sets, function(set) identical(nodes_doc(set), doc), logical(1)))) {
    mox_abort("node sets from different documents cannot be combined", "moxdom_argument_error",
              argument = argument, call = call)
  }
  doc
}

`[<-.moxdom_nodes` <- function(x, i, value) {
  doc <- shared_doc(list(x, value), "value", sys.call())
  ids <- nodes_ids(x)
  ids[i] <- nodes_ids(value)
  new_nodes(doc, ids)
}

`[[<-.moxdom_nodes` <- function(x, i, value) {
  if (length(value) != 1L) mox_bad_argument("value", "one node")
  x[i] <- value
  x
}

c.moxdom_nodes <- function(...) {
  sets <- Filter(Negate(is.null), list(...))
  doc <- shared_doc(sets, "...", sys.call())
  new_nodes(doc, unlist(sets, use.names = FALSE))
}

rep.moxdom_nodes <- function(x, ...) new_nodes(nodes_doc(x), rep(nodes_ids(x), ...))

# One set per node, so that lapply() and vapply() visit nodes rather than ids.
as.list.moxdom_nodes <- function(x, ...) {
  doc <- nodes_doc(x)
  lapply(nodes_ids(x), function(id) new_nodes(doc, id))
}

# A set is already a flat vector of nodes; as.vector() keeping it a set is what lets union(),
# intersect() and setdiff() answer with sets.
as.vector.moxdom_nodes <- function(x, mode = "any") {
  switch(mode, any = x, list = as.list(x), as.vector(nodes_ids(x), mode))
}

unlist.moxdom_nodes <- function(x, recursive = TRUE, use.names = TRUE) x

unique.moxdom_nodes <- function(x, incomparables = FALSE, ...) {
  new_nodes(nodes_doc(x), unique.default(x, incomparables = incomparables, ...))
}

# match(), %in%, duplicated() and order() compare ids.
mtfrm.moxdom_nodes <- function(x) nodes_ids(x)
xtfrm.moxdom_nodes <- function(x) nodes_ids(x)

# `==` and `!=` are node identity; nodes of different documents are never equal.
Ops.moxdom_nodes <- function(e1, e2) {
  if (!.Generic %in% c("==", "!=") || nargs() != 2L) {
    mox_abort(paste0("`", .Generic, "` is not defined for node sets"), "moxdom_argument_error", argument = .Generic)
  }
  if (!inherits(e1, "moxdom_nodes") || !inherits(e2, "moxdom_nodes")) {
    mox_abort("node sets compare only with node sets", "moxdom_argument_error", argument = .Generic)
  }
  equal <- nodes_ids(e1) == nodes_ids(e2)
  if (!identical(nodes_doc(e1), nodes_doc(e2))) equal[!is.na(equal)] <- FALSE
  if (.Generic == "==") equal else !equal
}

as.data.frame.moxdom_nodes <- function(x, row.names = NULL, optional = FALSE, ..., nm = deparse1(substitute(x))) {
  as.data.frame.vector(x, row.names = row.names, optional = optional, ..., nm = nm)
}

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

# Whether the set's document can still answer.
nodes_alive <- function(x) {
  doc <- nodes_doc(x)
  inherits(doc, "moxdom_document") && .Call(C_mox_doc_alive, doc)
}

print.moxdom_nodes <- function(x, n = 10L, ...) {
  count <- length(x)
  noun <- if (count == 1L) "node" else "nodes"
  if (!nodes_alive(x)) {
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

str.moxdom_nodes <- function(object, ...) {
  count <- length(object)
  shown <- if (nodes_alive(object)) format(object[seq_len(min(count, 3L))], tag_width = 20L, text_width = 10L) else "..."
  cat(" <moxdom_nodes> [1:", count, "] ", paste(shown, collapse = " "), if (count > 3L) " ...", "\n", sep = "")
  invisible()
}
