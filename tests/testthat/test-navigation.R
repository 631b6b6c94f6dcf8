# Node navigation over one small fixture, with tables of cases where the routines share a shape.

nav_html <- paste0(
  "<!DOCTYPE html><p id=p1>a<!--c--><b>b</b>c<i>i</i></p>",
  "<a HREF=x xlink:href=y>link</a>",
  "<svg viewBox='0 0 1 1' xmlns='http://www.w3.org/2000/svg'><a xlink:href=s href='plain'/></svg>",
  "<math><mi>x</mi></math><template><span>t</span></template>"
)
nav <- parsed(nav_html, keep = TRUE)
ids <- all_ids(nav)
kinds <- mox("C_mox_node_type", nav, ids)
names_of <- mox("C_mox_node_name", nav, ids)
id_of <- function(name, nth = 1) which(kinds == "element" & names_of == name)[nth] - 1L
text_id <- function(text) {
  # Text ids by position: the fixture's texts are a, b, c, i, link, x, t in document order.
  which(kinds == "text")[match(text, c("a", "b", "c", "i", "link", "x", "t"))] - 1L
}

test_that("every routine answers NULL for a bad handle or a bad id vector", {
  routines <- list(
    list("C_mox_node_type"), list("C_mox_node_name"), list("C_mox_node_namespace"), list("C_mox_node_parent"),
    list("C_mox_node_sibling", TRUE, FALSE), list("C_mox_node_children", FALSE, FALSE),
    list("C_mox_node_ancestors"), list("C_mox_node_attr", "id", NA_character_), list("C_mox_node_attrs")
  )
  n <- as.integer(meta(nav)$n_nodes)
  released <- parsed("<p>")
  mox("C_mox_doc_release", released)
  bad_calls <- list(
    list(handle = nav, ids = n), list(handle = nav, ids = -1L), list(handle = nav, ids = c(0L, n)),
    list(handle = nav, ids = 0), list(handle = nav, ids = TRUE), list(handle = nav, ids = NULL),
    list(handle = released, ids = 0L), list(handle = mox("C_mox_doc_new"), ids = 0L), list(handle = NULL, ids = 0L)
  )
  for (routine in routines) {
    for (call in bad_calls) {
      expect_null(do.call(mox, c(routine[1], list(call$handle, call$ids), routine[-1])), info = routine[[1]])
    }
    expect_length(do.call(mox, c(routine[1], list(nav, integer()), routine[-1])), 0)
  }
})

test_that("kinds, names and namespaces are answered per id, NA for NA", {
  expect_equal(mox("C_mox_node_type", nav, c(0L, 1L, id_of("p"), text_id("a"), 7L, NA)),
               c("document", "doctype", "element", "text", "comment", NA))
  expect_equal(mox("C_mox_node_name", nav, c(0L, 1L, id_of("p"), text_id("a"), NA)), c(NA, "html", "p", NA, NA))
  expect_equal(
    mox("C_mox_node_namespace", nav, c(id_of("p"), id_of("svg"), id_of("math"), 1L, text_id("x"), NA)),
    c("http://www.w3.org/1999/xhtml", "http://www.w3.org/2000/svg", "http://www.w3.org/1998/Math/MathML", NA, NA, NA)
  )
})

test_that("parents, siblings and ancestors follow the tree", {
  html <- id_of("html")
  body <- id_of("body")
  p <- id_of("p")
  expect_equal(mox("C_mox_node_parent", nav, c(0L, html, body, p, NA)), c(NA, 0L, html, body, NA))
  cases <- list(
    list(from = text_id("a"), following = TRUE, elements = FALSE, expect = 7L),
    list(from = text_id("a"), following = TRUE, elements = TRUE, expect = id_of("b")),
    list(from = id_of("b"), following = TRUE, elements = TRUE, expect = id_of("i")),
    list(from = id_of("i"), following = TRUE, elements = TRUE, expect = NA_integer_),
    list(from = id_of("i"), following = FALSE, elements = TRUE, expect = id_of("b")),
    list(from = id_of("b"), following = FALSE, elements = TRUE, expect = NA_integer_),
    list(from = id_of("b"), following = FALSE, elements = FALSE, expect = 7L),
    list(from = 0L, following = TRUE, elements = FALSE, expect = NA_integer_),
    list(from = NA_integer_, following = TRUE, elements = FALSE, expect = NA_integer_)
  )
  for (case in cases) {
    expect_identical(mox("C_mox_node_sibling", nav, case$from, case$following, case$elements), case$expect,
                     info = paste(case$from, case$following, case$elements))
  }
  # NA flags behave like FALSE.
  expect_identical(mox("C_mox_node_sibling", nav, text_id("a"), NA, NA), mox("C_mox_node_sibling", nav, text_id("a"), FALSE, FALSE))
  expect_equal(mox("C_mox_node_ancestors", nav, c(text_id("b"), NA, html, 0L, p)),
               c(id_of("b"), p, body, html, body, html))
})

test_that("children come flat, in input order, filtered by kind and template", {
  p <- id_of("p")
  template <- id_of("template")
  expect_equal(mox("C_mox_node_children", nav, p, FALSE, FALSE), c(text_id("a"), 7L, id_of("b"), text_id("c"), id_of("i")))
  expect_equal(mox("C_mox_node_children", nav, c(p, NA, id_of("b")), TRUE, FALSE), c(id_of("b"), id_of("i")))
  expect_equal(mox("C_mox_node_children", nav, c(id_of("b"), p), FALSE, FALSE)[1], text_id("b"))
  expect_equal(mox("C_mox_node_children", nav, c(template, p), FALSE, TRUE), id_of("span"))
  expect_equal(mox("C_mox_node_children", nav, template, FALSE, FALSE), id_of("span"))
  expect_equal(mox("C_mox_node_children", nav, text_id("a"), FALSE, FALSE), integer())
})

test_that("attribute lookup folds case on HTML elements only and understands namespace prefixes", {
  html_a <- id_of("a", 1)
  svg <- id_of("svg")
  svg_a <- id_of("a", 2)
  cases <- list(
    list(id = html_a, name = "href", expect = "x"),
    list(id = html_a, name = "HREF", expect = "x"),
    # On an HTML element xlink:href is an ordinary attribute of that whole name, in no namespace.
    list(id = html_a, name = "xlink:href", expect = "none"),
    list(id = svg, name = "viewBox", expect = "0 0 1 1"),
    list(id = svg, name = "viewbox", expect = "none"),
    list(id = svg, name = "VIEWBOX", expect = "none"),
    list(id = svg, name = "xmlns:xmlns", expect = "http://www.w3.org/2000/svg"),
    list(id = svg, name = "xmlns", expect = "none"),
    list(id = svg_a, name = "xlink:href", expect = "s"),
    list(id = svg_a, name = "href", expect = "plain"),
    list(id = svg_a, name = "HREF", expect = "none"),
    list(id = id_of("p"), name = "id", expect = "p1"),
    list(id = text_id("a"), name = "id", expect = "none"),
    list(id = NA_integer_, name = "id", expect = NA_character_)
  )
  for (case in cases) {
    expect_identical(mox("C_mox_node_attr", nav, case$id, case$name, "none"), case$expect,
                     info = paste(case$id, case$name))
  }
  expect_identical(mox("C_mox_node_attr", nav, c(id_of("p"), text_id("a"), id_of("b"), NA), "id", NA_character_),
                   c("p1", NA, NA, NA))
})

test_that("attribute lookup refuses a name or default it cannot read", {
  for (args in list(list(character(), "d"), list(NA_character_, "d"), list(1, "d"), list("id", character()),
                    list("id", NULL))) {
    expect_error(do.call(mox, c("C_mox_node_attr", list(nav, 0L), args)), "internal error: bad arguments to C_mox_node_attr",
                 fixed = TRUE)
  }
})

test_that("attribute lists name each attribute with its namespace prefix", {
  out <- mox("C_mox_node_attrs", nav, c(id_of("a", 1), id_of("svg"), id_of("a", 2), text_id("a"), NA))
  expect_identical(out[[1]], c(href = "x", "xlink:href" = "y"))
  expect_identical(out[[2]], c(viewBox = "0 0 1 1", "xmlns:xmlns" = "http://www.w3.org/2000/svg"))
  expect_identical(out[[3]], c("xlink:href" = "s", href = "plain"))
  expect_identical(out[[4]], setNames(character(), character()))
  expect_identical(out[[5]], NA_character_)
})
