# CSS selection over node sets. Every function compiles the selector afresh, matches it within
# an optional work budget (one unit per simple selector tested), and turns a selector that does not
# compile into a "moxdom_selector_error" showing where it went wrong.

# Modes of the selection routine.
select_all <- 0L
select_first <- 1L
select_matches <- 2L
select_closest <- 3L

selector_kinds <- c(
  syntax = "invalid selector",
  unsupported = "unsupported selector",
  too_complex = "selector too complex",
  no_memory = "cannot compile selector"
)

# The selector on one line with a caret under the byte at `position` (0-based). Line breaks
# and tabs become spaces so that the caret stays under its byte.
selector_with_caret <- function(css, position) {
  bytes <- charToRaw(css)
  shown <- gsub("[[:cntrl:]]", " ", css)
  before <- rawToChar(bytes[seq_len(min(position, length(bytes)))])
  before <- gsub("[[:cntrl:]]", " ", iconv(before, "UTF-8", "UTF-8", sub = " "))
  paste0("  ", shown, "\n  ", strrep(" ", nchar(before, type = "width")), "^")
}

stop_for_selector <- function(answer, css, max_work, call) {
  kind <- answer$error
  if (identical(kind, "work")) {
    mox_abort(paste0("the selection used up its work budget of max_work = ",
                     format(max_work, scientific = FALSE, big.mark = ",")),
              "moxdom_budget", max_work = max_work, call = call)
  }
  what <- if (kind %in% names(selector_kinds)) selector_kinds[[kind]] else "invalid selector"
  reason <- answer$reason
  mox_abort(paste0(what, if (nzchar(reason)) paste0(": ", reason), "\n", selector_with_caret(css, answer$position)),
            "moxdom_selector_error", kind = kind, position = answer$position, reason = reason,
            selector = css, call = call)
}

# Runs the selection routine in one mode: a node set, or for select_matches a logical vector.
# The routine reads the arguments itself and answers NULL for any it cannot take; only then are
# they checked here, to say which one is wrong.
run_select <- function(x, css, mode, max_work, call) {
  answer <- .Call(C_mox_select, x, css, mode, max_work)
  if (is.null(answer) || is.list(answer)) refuse_selection(answer, x, css, max_work, call) else answer
}

refuse_selection <- function(answer, x, css, max_work, call) {
  if (is.list(answer)) stop_for_selector(answer, css, max_work, call)
  if (!is.character(css) || length(css) != 1L || is.na(css)) {
    mox_bad_argument("css", "one CSS selector string", call = call)
  }
  if (!is.numeric(max_work) || length(max_work) != 1L || is.na(max_work) || max_work <= 0) {
    mox_bad_argument("max_work", "a single positive number (Inf for no limit)", call = call)
  }
  node_target(x, call = call)
  native_answer(NULL, call = call)
}

# Every element under any of the nodes that matches, each once, in document order.
mox_select <- function(x, css, max_work = Inf) run_select(x, css, select_all, max_work, sys.call())

# The first match in document order under each node, NA where there is none.
mox_select_first <- function(x, css, max_work = Inf) run_select(x, css, select_first, max_work, sys.call())

# The nearest node, starting with the node itself and going up through its ancestors, that
# matches; NA where none does.
mox_closest <- function(x, css, max_work = Inf) run_select(x, css, select_closest, max_work, sys.call())

# Whether each node itself matches: FALSE for nodes that are not elements, NA for NA.
mox_matches <- function(x, css, max_work = Inf) run_select(x, css, select_matches, max_work, sys.call())

# The nodes of a set that lie inside no other node of the set, each once, in document order.
mox_outermost <- function(x) {
  target <- node_target(x)
  ids <- sort(unique(target$ids))
  new_nodes(target$doc, native_answer(.Call(C_mox_outermost, target$doc, ids)))
}
