# Navigation over node sets. Each function takes a node set or a document (its root node) and
# answers per node, NA where a node has none; the ones that can find several nodes per input
# (children, siblings, ancestors) return each node once, in document order.

# The kind of each node: "document", "fragment", "doctype", "element", "text", "comment" or
# "processing_instruction".
mox_type <- function(x) {
  target <- node_target(x)
  native_answer(.Call(C_mox_node_type, target$doc, target$ids))
}

# Element and doctype names, NA for other nodes.
mox_name <- function(x) {
  target <- node_target(x)
  native_answer(.Call(C_mox_node_name, target$doc, target$ids))
}

# The namespace URI of each element, NA for other nodes.
mox_namespace <- function(x) {
  target <- node_target(x)
  native_answer(.Call(C_mox_node_namespace, target$doc, target$ids))
}

# The parent of each node, NA for the root.
mox_parent <- function(x) {
  target <- node_target(x)
  new_nodes(target$doc, native_answer(.Call(C_mox_node_parent, target$doc, target$ids)))
}

# A flat set of ids as a node set: each node once, in document order.
ordered_nodes <- function(doc, ids) new_nodes(doc, sort(unique(ids)))

# The children of every node; a template's children are its contents.
mox_children <- function(x, elements_only = TRUE) {
  call <- sys.call()
  elements_only <- flag_value(elements_only, "elements_only", call)
  target <- node_target(x)
  ordered_nodes(target$doc, native_answer(.Call(C_mox_node_children, target$doc, target$ids, elements_only, FALSE)))
}

# The next (or previous) sibling of each node, NA where there is none.
mox_sibling <- function(x, which = c("next", "previous"), elements_only = TRUE) {
  call <- sys.call()
  which <- choice_value(which, c("next", "previous"), "which", call)
  elements_only <- flag_value(elements_only, "elements_only", call)
  target <- node_target(x)
  new_nodes(target$doc, native_answer(.Call(C_mox_node_sibling, target$doc, target$ids, which == "next", elements_only)))
}

# Every other child of each node's parent.
mox_siblings <- function(x, elements_only = TRUE) {
  call <- sys.call()
  elements_only <- flag_value(elements_only, "elements_only", call)
  target <- node_target(x)
  doc <- target$doc
  inputs <- unique(target$ids[!is.na(target$ids)])
  parents <- native_answer(.Call(C_mox_node_parent, doc, inputs))
  inputs <- inputs[!is.na(parents)]
  parents <- parents[!is.na(parents)]
  kids <- .Call(C_mox_node_children, doc, unique(parents), elements_only, FALSE)
  # A child is a sibling of some input when its parent has an input other than the child itself.
  inputs_per_parent <- table(parents)
  others <- as.vector(inputs_per_parent[as.character(.Call(C_mox_node_parent, doc, kids))]) - (kids %in% inputs)
  ordered_nodes(doc, kids[others > 0L])
}

# The ancestors of every node, up to the top-level element; the root itself is not included.
mox_ancestors <- function(x) {
  target <- node_target(x)
  ordered_nodes(target$doc, native_answer(.Call(C_mox_node_ancestors, target$doc, target$ids)))
}

# The value of one attribute of each node, `default` where the node has none. Names are
# matched without regard to case on HTML elements; "xlink:", "xml:" and "xmlns:" select the
# attribute namespace on SVG and MathML elements.
mox_attr <- function(x, name, default = NA_character_) {
  call <- sys.call()
  if (!is.character(name) || length(name) != 1L || is.na(name)) mox_bad_argument("name", "one attribute name", call = call)
  if (length(default) != 1L || !(is.character(default) || is.na(default))) {
    mox_bad_argument("default", "one string or NA", call = call)
  }
  target <- node_target(x)
  native_answer(.Call(C_mox_node_attr, target$doc, target$ids, enc2utf8(name), as.character(default)))
}

# Every attribute of each node, as a named character vector per node.
mox_attrs <- function(x) {
  target <- node_target(x)
  native_answer(.Call(C_mox_node_attrs, target$doc, target$ids))
}
