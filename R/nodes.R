# Node sets: a document and an integer vector of node ids. A set keeps its document alive
# because it holds the handle. Every function that takes nodes also takes a document, which
# stands for its root node (id 0).

new_nodes <- function(doc, ids) {
  structure(list(doc = doc, ids = as.integer(ids)), class = "moxdom_nodes")
}

# Stops with "moxdom_released" unless `doc` is a live document handle.
check_doc <- function(doc, call = sys.call(-1L)) {
  if (!inherits(doc, "moxdom_document")) mox_bad_argument("x", "a document from mox_parse() or a node set", call = call)
  if (!.Call(C_mox_doc_alive, doc)) {
    mox_abort("the document was released, or its handle did not survive saving: parse it again",
              "moxdom_released", call = call)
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
