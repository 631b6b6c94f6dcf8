# Node sets and the navigation functions over them, on one small page.

nodes_html <- paste0(
  "<!DOCTYPE html><ul id=nav><li class=a>One</li> <li class=b>Two <b>bold</b></li><li>Three</li></ul>",
  "<p title='say \"hi\"'>text<!--note--></p><svg viewBox='0 0 1 1'><a xlink:href=s></a></svg>"
)
page <- mox_parse(nodes_html, keep_comments = TRUE)
new_nodes <- get("new_nodes", envir = asNamespace("moxdom"))
ids_of <- function(set) as.integer(set)
every_node <- new_nodes(page, seq_len(mox_meta(page)$n_nodes) - 1L)
# Ids by what the node is, in document order.
kind <- mox_type(every_node)
name <- mox_name(every_node)
id <- function(what, nth = 1L) which((kind %in% "element" & name %in% what) | kind %in% what)[nth] - 1L
node <- function(what, nth = 1L) new_nodes(page, id(what, nth))
has_text_routine <- exists("C_mox_node_text", envir = asNamespace("moxdom"), inherits = FALSE)

test_that("a node set subsets, combines, reverses and drops repeats", {
  lis <- new_nodes(page, c(id("li", 1), id("li", 2), id("li", 3)))
  expect_length(lis, 3)
  expect_identical(ids_of(lis[2:3]), c(id("li", 2), id("li", 3)))
  expect_identical(ids_of(lis[-1]), ids_of(lis[2:3]))
  expect_identical(ids_of(lis[c(TRUE, FALSE, TRUE)]), c(id("li", 1), id("li", 3)))
  expect_identical(ids_of(lis[[2]]), id("li", 2))
  expect_s3_class(lis[[2]], "moxdom_nodes")
  for (bad in list(0, 4, NA, "ids", 1:2)) {
    expect_error(lis[[bad]], "one position between 1 and 3", class = "moxdom_argument_error", info = format(bad))
  }
  expect_identical(ids_of(rev(lis)), rev(ids_of(lis)))
  both <- c(lis, lis[1], NULL)
  expect_identical(ids_of(both), c(ids_of(lis), id("li", 1)))
  expect_identical(ids_of(unique(both)), ids_of(lis))
  expect_identical(ids_of(unique(new_nodes(page, c(NA, 3L, NA)))), c(NA, 3L))
  expect_length(lis[integer()], 0)
  each <- lapply(lis, identity)
  expect_length(each, 3)
  expect_identical(ids_of(each[[3]]), id("li", 3))
  expect_identical(vapply(lis, function(item) mox_attr(item, "class"), ""), c("a", "b", NA))
  expect_identical(seq_along(lis), 1:3)
  other <- mox_parse(nodes_html)
  expect_error(c(lis, new_nodes(other, 1L)), "different documents", class = "moxdom_argument_error")
  expect_error(c(lis, 1L), "node sets", class = "moxdom_argument_error")
})

test_that("making a set never changes the vector it was made from", {
  ids <- c(id("li", 1), id("li", 2))
  kept <- ids
  set <- new_nodes(page, ids)
  expect_null(attributes(ids))
  expect_identical(ids, kept)
  expect_s3_class(set, "moxdom_nodes")
  literal <- function() new_nodes(page, 1L)
  invisible(literal())
  expect_null(attributes(body(literal)[[3]]))
  from_select <- mox_select(page, "li")
  copy <- from_select
  expect_identical(ids_of(mox_select(from_select, "b")), id("b"))
  expect_identical(copy, from_select)
})

test_that("format shows each kind of node on one line", {
  set <- new_nodes(page, c(0L, id("doctype"), id("ul"), id("li", 2), id("p"), id("a"), NA))
  lines <- format(set)
  expect_length(lines, 7)
  expect_identical(lines[c(1, 2, 7)], c("#document", "<!DOCTYPE html>", "<NA>"))
  starts <- c("<ul id=\"nav\">", "<li class=\"b\">", "<p title=\"say &quot;hi&quot;\">", "<a xlink:href=\"s\">")
  expect_true(all(startsWith(lines[3:6], starts)), info = paste(lines[3:6], collapse = " | "))
  fragment <- mox_parse("<td>x", fragment = "tr")
  expect_identical(format(new_nodes(fragment, 0L)), "#fragment")
  long <- mox_parse(paste0("<p class='", strrep("x", 200), "'>"))
  long_tag <- format(mox_children(mox_children(mox_children(long))))
  expect_lt(nchar(long_tag), 60)
  expect_match(long_tag, "...>", fixed = TRUE)
})

test_that("format adds a snippet of text to elements and shows text and comments", {
  skip_if_not(has_text_routine, "the text routine is not in this build")
  set <- new_nodes(page, c(id("li", 2), id("text", 1), id("comment"), id("li", 1) + 2L, id("ul"), id("html")))
  lines <- format(set)
  # Text comes as the parser gave it, pieces joined without separators, white space collapsed.
  expect_identical(lines[1:5], c("<li class=\"b\">Two bold</li>", "\"One\"", "<!--note-->", "\" \"",
                                 "<ul id=\"nav\">One Two boldThree</ul>"))
  expect_identical(lines[6], "<html>One Two boldThreetext</html>")
  long <- mox_parse(paste0("<p>", strrep(" word\n", 20)))
  words <- format(mox_children(mox_children(mox_children(long))[2]))
  expect_identical(words, paste0("<p>", substr(trimws(strrep("word ", 20)), 1, 27), "...</p>"))
})

test_that("print shows the count and the first nodes, and survives a released document", {
  lis <- new_nodes(page, c(id("li", 1), id("li", 2), id("li", 3)))
  expect_output(print(lis), "<moxdom_nodes> 3 nodes\n[1] <li class=\"a\">", fixed = TRUE)
  expect_output(print(lis, n = 1), "... and 2 more", fixed = TRUE)
  expect_output(print(lis[1]), "<moxdom_nodes> 1 node\n", fixed = TRUE)
  expect_output(print(lis[integer()]), "^<moxdom_nodes> 0 nodes$")
  expect_output(print(every_node, n = 12), "\n [9] ", fixed = TRUE)
  gone <- mox_parse("<p>")
  set <- new_nodes(gone, 0:2)
  mox_release(gone)
  expect_output(print(set), "3 nodes of a released document", fixed = TRUE)
  expect_error(format(set), class = "moxdom_released")
})

test_that("kinds, names, namespaces and attributes come one per node, NA where none", {
  set <- new_nodes(page, c(0L, id("doctype"), id("ul"), id("text"), id("comment"), id("svg"), NA))
  expect_identical(mox_type(set), c("document", "doctype", "element", "text", "comment", "element", NA))
  expect_identical(mox_name(set), c(NA, "html", "ul", NA, NA, "svg", NA))
  expect_identical(mox_namespace(set), c(NA, NA, "http://www.w3.org/1999/xhtml", NA, NA, "http://www.w3.org/2000/svg", NA))
  expect_identical(mox_attr(set, "ID"), c(NA, NA, "nav", NA, NA, NA, NA))
  expect_identical(mox_attr(set, "id", default = ""), c("", "", "nav", "", "", "", NA))
  expect_identical(mox_attr(node("svg"), "viewBox"), "0 0 1 1")
  expect_identical(mox_attr(node("a"), "xlink:href"), "s")
  attrs <- mox_attrs(new_nodes(page, c(id("ul"), id("a"), id("text"), NA)))
  expect_identical(attrs, list(c(id = "nav"), c("xlink:href" = "s"), setNames(character(), character()), NA_character_))
  # A document stands for its root node.
  expect_identical(mox_type(page), "document")
  expect_identical(mox_type(mox_parse("x", fragment = "div")), "fragment")
})

test_that("parents and adjacent siblings keep one answer per node", {
  expect_identical(ids_of(mox_parent(new_nodes(page, c(id("li", 2), id("html"), 0L, NA)))), c(id("ul"), 0L, NA, NA))
  set <- new_nodes(page, c(id("li", 1), id("li", 2), id("li", 3), NA))
  cases <- list(
    list(which = "next", elements_only = TRUE, expect = c(id("li", 2), id("li", 3), NA, NA)),
    list(which = "previous", elements_only = TRUE, expect = c(NA, id("li", 1), id("li", 2), NA)),
    # The space between the first two items is a text node.
    list(which = "next", elements_only = FALSE, expect = c(id("li", 1) + 2L, id("li", 3), NA, NA)),
    list(which = "previous", elements_only = FALSE, expect = c(NA, id("li", 1) + 2L, id("li", 2), NA))
  )
  for (case in cases) {
    expect_identical(ids_of(mox_sibling(set, case$which, case$elements_only)), case$expect,
                     info = paste(case$which, case$elements_only))
  }
})

test_that("children, siblings and ancestors of overlapping sets come once each, in document order", {
  expect_identical(ids_of(mox_children(page)), id("html"))
  expect_identical(ids_of(mox_children(page, elements_only = FALSE)), c(id("doctype"), id("html")))
  lis <- c(id("li", 1), id("li", 2), id("li", 3))
  # A list item and its list, and the list twice: its items once.
  expect_identical(ids_of(mox_children(new_nodes(page, c(id("li", 2), id("ul"), id("ul"), NA)))), c(lis[1:2], id("b"), lis[3]))
  expect_identical(ids_of(mox_children(node("li", 2), elements_only = FALSE)), c(id("li", 2) + 1L, id("b")))
  expect_identical(ids_of(mox_siblings(node("li", 2))), lis[c(1, 3)])
  expect_identical(ids_of(mox_siblings(new_nodes(page, lis[1:2]))), lis)
  expect_identical(ids_of(mox_siblings(new_nodes(page, c(lis[1], lis[1], NA, 0L)))), lis[2:3])
  expect_identical(ids_of(mox_siblings(node("li", 1), elements_only = FALSE)), c(lis[1] + 2L, lis[2:3]))
  expect_identical(ids_of(mox_ancestors(new_nodes(page, c(id("b"), id("li", 3), 0L, NA)))),
                   c(id("html"), id("body"), id("ul"), lis[2]))
  expect_length(mox_ancestors(page), 0)
  expect_length(mox_siblings(page), 0)
})

test_that("navigation refuses bad arguments, released documents and foreign ids", {
  expect_error(mox_name("<p>"), "a document from mox_parse() or a node set", fixed = TRUE, class = "moxdom_argument_error")
  expect_error(mox_children(page, elements_only = NA), "`elements_only` must be TRUE or FALSE", fixed = TRUE)
  expect_error(mox_sibling(page, "up"), "`which` must be one of", class = "moxdom_argument_error")
  expect_error(mox_attr(page, c("a", "b")), "`name` must be one attribute name", fixed = TRUE)
  expect_error(mox_attr(page, NA_character_), class = "moxdom_argument_error")
  expect_error(mox_attr(page, "id", default = 1), "`default` must be one string or NA", fixed = TRUE)
  gone <- mox_parse("<p>")
  set <- new_nodes(gone, 1L)
  mox_release(gone)
  navigators <- list(mox_type, mox_name, mox_namespace, mox_parent, mox_children, mox_sibling, mox_siblings,
                     mox_ancestors, mox_attrs, function(x) mox_attr(x, "id"))
  foreign <- new_nodes(page, 100000L)
  for (navigate in navigators) {
    expect_error(navigate(set), "parse it again", class = "moxdom_released")
    expect_error(navigate(gone), class = "moxdom_released")
    expect_error(navigate(foreign), "ids that are not nodes of its document", class = "moxdom_argument_error")
  }
})

test_that("base R verbs treat a node set as a vector of nodes", {
  lis <- new_nodes(page, c(id("li", 1), id("li", 2), id("li", 3)))
  a <- lis[1]
  b <- lis[2]
  c3 <- lis[3]
  with_na <- new_nodes(page, c(id("li", 2), NA, id("li", 1)))
  # Each case: what the verb gave, and the set (or plain value) it should give.
  cases <- list(
    "head" = list(head(lis, 2), lis[1:2]),
    "tail" = list(tail(lis, 1), c3),
    "rev" = list(rev(lis), c(c3, b, a)),
    "rep" = list(rep(a, 2), c(a, a)),
    "sort is document order" = list(sort(c(c3, a, b)), lis),
    "sort drops NA" = list(sort(with_na), c(a, b)),
    "order" = list(order(c(c3, a, b)), c(2L, 3L, 1L)),
    "is.na" = list(is.na(with_na), c(FALSE, TRUE, FALSE)),
    "anyNA" = list(anyNA(with_na), TRUE),
    "anyNA when every node is missing" = list(anyNA(new_nodes(page, c(NA, NA))), TRUE),
    "%in%" = list(lis %in% c(a, c3), c(TRUE, FALSE, TRUE)),
    "match" = list(match(c(c3, b), lis), c(3L, 2L)),
    "duplicated" = list(duplicated(c(a, b, a)), c(FALSE, FALSE, TRUE)),
    "unique" = list(unique(c(b, a, b)), c(b, a)),
    "union" = list(union(c(a, b), c(b, c3)), lis),
    "intersect" = list(intersect(lis, c(c3, a)), c(a, c3)),
    "setdiff" = list(setdiff(lis, b), c(a, c3)),
    "==" = list(lis == c(a, a, c3), c(TRUE, FALSE, TRUE)),
    "!= with NA" = list(with_na != b, c(FALSE, NA, TRUE)),
    "== across documents" = list(a == new_nodes(mox_parse(nodes_html), id("li", 1)), FALSE),
    "unlist" = list(unlist(lis), lis),
    "as.vector" = list(as.vector(lis), lis),
    "as.integer gives ids" = list(as.integer(lis), ids_of(lis)),
    "split" = list(split(lis, c(1, 2, 1))[["1"]], c(a, c3)),
    "which" = list(which(lis == b), 2L),
    "Reduce over c" = list(Reduce(c, as.list(lis)), lis)
  )
  for (verb in names(cases)) {
    expect_identical(cases[[verb]][[1]], cases[[verb]][[2]], info = verb)
  }
  # Iteration visits nodes.
  expect_identical(Map(mox_attr, lis, "class"), list("a", "b", NA_character_))
  expect_identical(unlist(lapply(lis, function(n) ids_of(n))), ids_of(lis))
  expect_identical(vapply(as.list(lis), mox_name, ""), rep("li", 3))
  seen <- character()
  for (i in seq_along(lis)) seen <- c(seen, mox_attr(lis[[i]], "class", default = "-"))
  expect_identical(seen, c("a", "b", "-"))
  if (requireNamespace("purrr", quietly = TRUE)) {
    expect_identical(purrr::map_chr(lis, mox_name), rep("li", 3))
  }
  # Assignment keeps a set of one document.
  changed <- lis
  changed[2] <- c3
  changed[[1]] <- c3
  expect_identical(changed, c(c3, c3, c3))
  expect_error(changed[1] <- new_nodes(mox_parse(nodes_html), 1L), "different documents", class = "moxdom_argument_error")
  # A set is a column of a data frame, shown as its nodes.
  frame <- data.frame(node = lis, class = mox_attr(lis, "class"))
  expect_identical(frame$node[2:3], lis[2:3])
  expect_identical(as.data.frame(lis)[[1]], lis)
  expect_output(print(frame), "<li class=\"b\">Two bold</li>", fixed = TRUE)
  expect_output(str(lis), "<moxdom_nodes> [1:3] <li class=\"a\">", fixed = TRUE)
  expect_output(str(list(set = lis)), "$ set: <moxdom_nodes> [1:3]", fixed = TRUE)
  # Arithmetic and comparing with plain numbers mean nothing for nodes.
  expect_error(lis + 1L, "`+` is not defined for node sets", fixed = TRUE, class = "moxdom_argument_error")
  expect_error(lis < lis, "`<` is not defined", fixed = TRUE, class = "moxdom_argument_error")
  expect_error(lis == 1L, "compare only with node sets", class = "moxdom_argument_error")
})
