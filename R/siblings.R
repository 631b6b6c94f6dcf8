# Beyond one selector: keeping the nodes of a set by their text, and the element siblings after
# or before nodes up to the first that matches a selector ("the paragraphs after this heading").
# Both are vectorised over the whole set in R: one text extraction, or one listing of the
# parents' children and one selector run, whatever the number of nodes.

# The nodes of a set whose text matches a pattern, in the order of the set.
mox_filter_text <- function(x, pattern, fixed = FALSE, ignore_case = FALSE) {
  call <- sys.call()
  if (!is.character(pattern) || length(pattern) != 1L || is.na(pattern)) {
    mox_bad_argument("pattern", "one string", call = call)
  }
  fixed <- flag_value(fixed, "fixed", call)
  ignore_case <- flag_value(ignore_case, "ignore_case", call)
  target <- node_target(x, call = call)
  text <- mox_text(new_nodes(target$doc, target$ids))
  pattern <- enc2utf8(pattern)
  kept <- tryCatch(
    if (fixed && ignore_case) {
      grepl(tolower(pattern), tolower(text), fixed = TRUE)
    } else if (fixed) {
      grepl(pattern, text, fixed = TRUE)
    } else {
      grepl(pattern, text, ignore.case = ignore_case, perl = TRUE)
    },
    error = function(e) mox_bad_argument("pattern", paste0("a valid regular expression (", conditionMessage(e), ")"),
                                         call = call),
    warning = function(w) mox_bad_argument("pattern", paste0("a valid regular expression (", conditionMessage(w), ")"),
                                           call = call)
  )
  new_nodes(target$doc, target$ids[!is.na(text) & kept])
}

# The element siblings after each node, up to and without the first that matches `until`.
mox_following <- function(x, until = NULL, max_work = Inf) {
  siblings_until(x, until, max_work, after = TRUE, call = sys.call())
}

# The element siblings before each node, back to and without the first that matches `until`.
mox_preceding <- function(x, until = NULL, max_work = Inf) {
  siblings_until(x, until, max_work, after = FALSE, call = sys.call())
}

# Every input's run of element siblings in one direction, ended by a match of `until`, joined
# into one set in document order. The parents' element children are listed once and sorted
# by parent, then by document order, so that each parent's children lie side by side; a run is
# a range of positions in that list, and the ranges are joined by counting starts and ends.
siblings_until <- function(x, until, max_work, after, call) {
  if (!is.null(until) && (!is.character(until) || length(until) != 1L || is.na(until))) {
    mox_bad_argument("until", "NULL or one CSS selector string", call = call)
  }
  target <- node_target(x, call = call)
  doc <- target$doc
  inputs <- unique(target$ids[!is.na(target$ids)])
  parents <- nodes_ids(mox_parent(new_nodes(doc, inputs)))
  kids <- nodes_ids(mox_children(new_nodes(doc, unique(parents[!is.na(parents)]))))
  kid_parents <- nodes_ids(mox_parent(new_nodes(doc, kids)))
  by_parent <- order(kid_parents, kids)
  kids <- kids[by_parent]
  kid_parents <- kid_parents[by_parent]
  group <- match(parents, kid_parents)
  inputs <- inputs[!is.na(group)]
  parents <- parents[!is.na(group)]
  if (!length(inputs)) return(new_nodes(doc, integer()))
  stops <- if (is.null(until)) {
    logical(length(kids))
  } else {
    run_select(new_nodes(doc, kids), until, select_matches, max_work, call)
  }
  n <- length(kids)
  m <- length(inputs)
  # How many of the sorted children come before each input or are the input itself.
  merged <- order(c(kid_parents, parents), c(kids, inputs), rep(0:1, c(n, m)))
  is_kid <- merged <= n
  up_to <- integer(m)
  up_to[merged[!is_kid] - n] <- cumsum(is_kid)[!is_kid]
  stop_at <- which(stops)
  if (after) {
    start <- up_to + 1L
    following_stop <- stop_at[findInterval(up_to, stop_at) + 1L]
    group_end <- n + 1L - match(parents, rev(kid_parents))
    end <- pmin(ifelse(is.na(following_stop), n, following_stop - 1L), group_end)
  } else {
    end <- up_to - (up_to > 0L & kids[pmax(up_to, 1L)] == inputs)
    stops_before <- findInterval(end, stop_at)
    preceding_stop <- ifelse(stops_before > 0L, stop_at[pmax(stops_before, 1L)], 0L)
    start <- pmax(preceding_stop + 1L, match(parents, kid_parents))
  }
  keep <- start <= end
  change <- tabulate(start[keep], nbins = n + 1L) - tabulate(end[keep] + 1L, nbins = n + 1L)
  ordered_nodes(doc, kids[cumsum(change)[seq_len(n)] > 0L])
}
