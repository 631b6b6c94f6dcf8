# The tree dump in the html5lib tree-test format.

test_that("the dump writes one line per node and attribute, indented by depth", {
  cases <- list(
    list(html = "<!DOCTYPE html><p id=b class=a><!--c-->x</p>", keep = TRUE, lines = c(
      "| <!DOCTYPE html>", "| <html>", "|   <head>", "|   <body>", "|     <p>",
      "|       class=\"a\"", "|       id=\"b\"", "|       <!-- c -->", "|       \"x\""
    )),
    list(html = "<!DOCTYPE html SYSTEM \"about:legacy-compat\">", lines = c(
      "| <!DOCTYPE html \"\" \"about:legacy-compat\">", "| <html>", "|   <head>", "|   <body>"
    )),
    list(html = "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">", lines = c(
      "| <!DOCTYPE html \"-//W3C//DTD HTML 4.01//EN\" \"\">", "| <html>", "|   <head>", "|   <body>"
    )),
    list(html = "<svg xlink:href=a width=1><circle/></svg><math><mi/></math>", lines = c(
      "| <html>", "|   <head>", "|   <body>", "|     <svg svg>", "|       width=\"1\"", "|       xlink href=\"a\"",
      "|       <svg circle>", "|     <math math>", "|       <math mi>"
    )),
    list(html = "<template>t</template>", lines = c(
      "| <html>", "|   <head>", "|     <template>", "|       content", "|         \"t\"", "|   <body>"
    )),
    list(html = "<b>x</b>y", context = "td", lines = c("| <b>", "|   \"x\"", "| \"y\"")),
    list(html = "", context = "div", lines = character())
  )
  for (case in cases) {
    doc <- parsed(case$html, keep = isTRUE(case$keep), context = case$context)
    expect_equal(dump_lines(doc), case$lines, info = case$html)
  }
})

test_that("text keeps its line breaks and the dump ends with one", {
  doc <- parsed("<pre>\n\na\nb</pre>")
  text <- mox("C_mox_doc_dump", doc)
  expect_true(endsWith(text, "\"\n"))
  expect_match(text, "|       \"\na\nb\"\n", fixed = TRUE)
})

test_that("the dump of a deep tree follows its links, not a recursion", {
  depth <- 5000
  doc <- parsed(strrep("<div>", depth), limits = limits_with(max_depth = depth + 10))
  lines <- dump_lines(doc)
  expect_length(lines, depth + 3)
  expect_equal(nchar(lines[length(lines)]), 2 + 2 * (depth + 1) + nchar("<div>"))
})
