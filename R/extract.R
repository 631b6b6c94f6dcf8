# The main content of a page and its metadata, and the scope the writers honour: `main = TRUE`
# restricts the output of mox_text(), mox_html() and mox_markdown() to each node's main
# content with the boilerplate inside it left out, and `exclude` leaves chosen subtrees out.

# The main-content roots inside each node of `x`, each once, in document order: usually one
# element; several for a page of several articles; none for a page without content.
mox_main <- function(x) {
  call <- sys.call()
  target <- node_target(x, call = call)
  roots <- native_answer(.Call(C_mox_extract_main, target$doc, target$ids), call,
                         what = "main-content extraction failed: ")
  new_nodes(target$doc, roots)
}

# The page's title, author, date published, site name, language, canonical URL, description
# and image, as a named list of strings; NA where the page does not say.
mox_metadata <- function(x) {
  call <- sys.call()
  if (!inherits(x, "moxdom_document")) mox_bad_argument("x", "a document from mox_parse()", call = call)
  check_doc(x, call = call)
  found <- native_answer(.Call(C_mox_extract_metadata, x), call, what = "reading the page's metadata failed: ")
  as.list(found)
}

# The scope arguments of a writer as its routine takes them: main as TRUE or FALSE, and the
# excluded node ids of the target's document, ascending and each once. `exclude` is NULL, a
# CSS selector (matched in the whole document) or a node set of the same document.
output_scope <- function(target, main, exclude, call) {
  main <- flag_value(main, "main", call)
  ids <- if (is.null(exclude)) {
    integer()
  } else if (is.character(exclude)) {
    if (length(exclude) != 1L || is.na(exclude)) {
      mox_bad_argument("exclude", "NULL, one CSS selector string or a node set of the same document", call = call)
    }
    nodes_ids(run_select(target$doc, exclude, select_all, Inf, call))
  } else if (inherits(exclude, "moxdom_nodes")) {
    excluded <- node_target(exclude, call = call)
    if (!identical(excluded$doc, target$doc)) {
      mox_bad_argument("exclude", "a node set of the same document as `x`: this one belongs to another document",
                       call = call)
    }
    excluded$ids
  } else {
    mox_bad_argument("exclude", "NULL, one CSS selector string or a node set of the same document", call = call)
  }
  list(main = main, exclude = sort(unique(ids[!is.na(ids)])))
}
