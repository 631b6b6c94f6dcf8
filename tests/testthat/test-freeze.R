# Freezing the parser's tree: node order, names, comments, doctype, templates, fragments.

test_that("comments are dropped or kept without joining the texts around them", {
  expect_equal(dump_lines(parsed("<p>a<!--b-->c</p>")),
               c("| <html>", "|   <head>", "|   <body>", "|     <p>", "|       \"a\"", "|       \"c\""))
  expect_equal(dump_lines(parsed("<p>a<!--b-->c</p>", keep = TRUE))[5:7],
               c("|       \"a\"", "|       <!-- b -->", "|       \"c\""))
})

test_that("element names follow the parser's names, the source text and the SVG case table", {
  cases <- list(
    list(html = "<svg><foreignobject/><clippath/><feDropShadow/><LINEARGRADIENT/><fooBar/></svg>",
         names = c("svg", "foreignObject", "clipPath", "fedropshadow", "linearGradient", "foobar")),
    list(html = "<X-Widget data-A=1>", names = "x-widget"),
    # A carriage return ends an unknown tag's name as it stands in the source.
    list(html = "<x-a\rb=1>", names = "x-a"),
    list(html = "<math><mI>x</mI><annotation-xml/></math>", names = c("math", "mi", "annotation-xml"))
  )
  for (case in cases) {
    doc <- parsed(case$html)
    ids <- all_ids(doc)
    names <- mox("C_mox_node_name", doc, ids)[mox("C_mox_node_type", doc, ids) == "element"]
    expect_equal(setdiff(names, c("html", "head", "body")), case$names, info = case$html)
  }
  # Bytes the tokenizer would have replaced are replaced in names taken from the source too.
  raw_cases <- list(
    list(input = c(charToRaw("<x"), as.raw(0), charToRaw("Y>a")), name = "x\ufffdy"),
    list(input = c(charToRaw("<x"), as.raw(0xff), charToRaw("y>a")), name = "x\ufffdy"),
    list(input = c(charToRaw("<x\u00c9"), as.raw(0xe2), charToRaw("y>a")), name = "x\u00c9\ufffdy")
  )
  for (case in raw_cases) {
    doc <- parsed(case$input)
    expect_identical(mox("C_mox_node_name", doc, first_element(doc, "body") + 1L), enc2utf8(case$name))
  }
  doc <- parsed("<X-Widget data-A=1>")
  expect_equal(mox("C_mox_node_attrs", doc, first_element(doc, "x-widget"))[[1]], c("data-a" = "1"))
})

test_that("the doctype is node 1 even after comments, and the root follows it", {
  doc <- parsed("<!--a--><!DOCTYPE html>", keep = TRUE)
  expect_equal(mox("C_mox_node_type", doc, 0:3), c("document", "doctype", "comment", "element"))
  expect_equal(mox("C_mox_node_name", doc, 1:3), c("html", NA, "html"))
  expect_equal(mox("C_mox_node_children", doc, 0L, FALSE, FALSE), 1:3)
  expect_equal(meta(doc)$root, 3L)

  doc <- parsed("<!DOCTYPE html>hi")
  expect_equal(meta(doc)$root, 2L)
  expect_equal(mox("C_mox_node_name", doc, mox("C_mox_node_children", doc, 2L, FALSE, FALSE)), c("head", "body"))
  expect_equal(mox("C_mox_node_type", doc, mox("C_mox_node_children", doc, first_element(doc, "body"), FALSE, FALSE)), "text")
})

test_that("a template element carries its contents as children", {
  doc <- parsed("<template><li>t</li></template>")
  template <- first_element(doc, "template")
  li <- first_element(doc, "li")
  expect_equal(mox("C_mox_node_children", doc, template, FALSE, TRUE), li)
  expect_equal(mox("C_mox_node_children", doc, first_element(doc, "head"), FALSE, TRUE), integer())
  expect_equal(mox("C_mox_node_parent", doc, li), template)
})

test_that("fragments hang their top-level nodes under node 0", {
  empty <- parsed("", context = "div")
  expect_equal(meta(empty)$n_nodes, 1)
  expect_equal(mox("C_mox_node_children", empty, 0L, FALSE, FALSE), integer())
  expect_equal(mox("C_mox_node_type", empty, 0L), "fragment")
  m <- meta(empty)
  expect_true(m$is_fragment)
  expect_identical(m$root, NA_integer_)
  expect_identical(m$quirks_mode, "no-quirks")

  doc <- parsed("<td>a</td>b", context = "tr")
  expect_equal(dump_lines(doc), c("| <td>", "|   \"a\"", "| \"b\""))
  svg <- parsed("<path/>x", context = "svg svg")
  expect_equal(dump_lines(svg), c("| <svg path>", "| \"x\""))
})

test_that("a fragment parse is in no-quirks mode, so a table closes an open paragraph", {
  # The parser reads the quirks mode on a table start tag; it must not depend on memory the
  # parser never wrote.
  for (i in 1:3) {
    doc <- parsed("<p>a<table></table>", context = "div")
    expect_equal(dump_lines(doc), c("| <p>", "|   \"a\"", "| <table>"))
  }
})

test_that("an unknown tag after a dropped empty end tag keeps its own name", {
  # The tokenizer drops "</>" but leaves it in front of the next tag's source text.
  doc <- parsed("<p></><foo>x</foo><svg></></><bar/></svg>", context = "div")
  expect_equal(dump_lines(doc), c("| <p>", "|   <foo>", "|     \"x\"", "|   <svg svg>", "|     <svg bar>"))
})
