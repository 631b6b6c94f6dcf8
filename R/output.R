# Text and HTML of nodes: raw text, the strings beneath a node, cleaned reading text and
# serialized HTML. Each function takes a document (its root node) or a node set and answers
# once per node, in order.

# Raw character data, exactly as parsed: a text, comment or processing-instruction node's own
# data; for an element or the root, its child text nodes (deep = FALSE) or every text node
# beneath it, in document order (deep = TRUE). NA for a doctype.
mox_text_raw <- function(x, deep = TRUE) {
  call <- sys.call()
  target <- node_target(x, call = call)
  deep <- flag_value(deep, "deep", call)
  native_answer(.Call(C_mox_node_text, target$doc, target$ids, deep), call)
}

# The separate text strings beneath each node, script, style and template content left out:
# a list with one character vector per node.
mox_strings <- function(x) {
  call <- sys.call()
  target <- node_target(x, call = call)
  native_answer(.Call(C_mox_node_strings, target$doc, target$ids), call)
}

# Reading text: whitespace collapsed, blocks on lines of their own ("browser": a blank line
# around blocks with margins and tabs between cells, as innerText; "lines": one line break per
# block, cells apart by a space), `br` as a line break, preformatted text kept as written;
# script, style, template, the title and comments left out. NA for comment, doctype and
# processing-instruction nodes. No-break spaces read as plain spaces by default, as the
# Markdown writes them; table cells follow this default. `main` and `exclude` narrow what is
# written (see output_scope()); main-content roots stand a blank line apart.
mox_text <- function(x, layout = c("browser", "lines"), trim = TRUE, nbsp_as_space = TRUE,
                     drop_lists = FALSE, drop_tables = FALSE, main = FALSE, exclude = NULL) {
  call <- sys.call()
  target <- node_target(x, call = call)
  layout <- choice_value(layout, c("browser", "lines"), "layout", call)
  options <- c(
    flag_value(trim, "trim", call), flag_value(nbsp_as_space, "nbsp_as_space", call),
    flag_value(drop_lists, "drop_lists", call), flag_value(drop_tables, "drop_tables", call),
    layout == "browser"
  )
  clean_text(target$doc, target$ids, options, call, output_scope(target, main, exclude, call))
}

clean_text <- function(doc, ids, options, call, scope = list(main = FALSE, exclude = integer())) {
  native_answer(.Call(C_mox_text_clean, doc, ids, options, scope$main, scope$exclude), call)
}

# HTML of each node: the node with its own markup, or with `inner = TRUE` only what lies
# inside it; `pretty = TRUE` puts block elements on indented lines of their own. `main` and
# `exclude` narrow what is written; main-content roots stand on lines of their own.
mox_html <- function(x, inner = FALSE, pretty = FALSE, main = FALSE, exclude = NULL) {
  call <- sys.call()
  target <- node_target(x, call = call)
  outer <- !flag_value(inner, "inner", call)
  pretty <- flag_value(pretty, "pretty", call)
  scope <- output_scope(target, main, exclude, call)
  native_answer(.Call(C_mox_node_serialize, target$doc, target$ids, outer, pretty, scope$main, scope$exclude), call)
}

as.character.moxdom_nodes <- function(x, ...) mox_html(x)
