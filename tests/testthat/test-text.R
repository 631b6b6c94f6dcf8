# Raw text, the strings beneath nodes and cleaned reading text, from R.

of_kind <- function(doc, kind) node_set(doc, all_ids(doc)[mox("C_mox_node_type", doc, all_ids(doc)) == kind])

test_that("raw text is the character data as parsed, shallow or deep, and strings leave out hidden content", {
  doc <- mox_parse(paste0(
    "<!DOCTYPE html><p>a<b>b</b>c</p><div>x<script>y</script>z</div><template>t<i>u</i></template>",
    "<section>q<template>w</template></section><svg><style>s</style></svg><math><style>m</style></math><!--c-->"
  ), keep_comments = TRUE)
  cases <- list(
    list(node = elements(doc, "p"), deep = "abc", shallow = "ac", strings = c("a", "b", "c")),
    list(node = elements(doc, "div"), deep = "xyz", shallow = "xz", strings = c("x", "z")),
    list(node = elements(doc, "script"), deep = "y", shallow = "y", strings = character()),
    list(node = node_set(doc, first_element(doc, "template")), deep = "", shallow = "", strings = character()),
    list(node = elements(doc, "section"), deep = "q", shallow = "q", strings = "q"),
    list(node = elements(doc, "svg"), deep = "s", shallow = "", strings = character()),
    list(node = elements(doc, "math"), deep = "m", shallow = "", strings = "m"),
    list(node = of_kind(doc, "comment"), deep = "c", shallow = "c", strings = character()),
    list(node = of_kind(doc, "doctype"), deep = NA_character_, shallow = NA_character_, strings = character()),
    list(node = node_set(doc, NA_integer_), deep = NA_character_, shallow = NA_character_, strings = NA_character_)
  )
  for (case in cases) {
    what <- mox_html(case$node)
    expect_identical(mox_text_raw(case$node), case$deep, info = what)
    expect_identical(mox_text_raw(case$node, deep = FALSE), case$shallow, info = what)
    expect_identical(mox_strings(case$node), list(case$strings), info = what)
  }
  expect_identical(mox_text_raw(doc), "abcxyzqsm")
  expect_identical(mox_strings(doc), list(c("a", "b", "c", "x", "z", "q", "m")))
  both <- node_set(doc, c(element_ids(doc, "b"), NA, element_ids(doc, "p")))
  expect_identical(mox_text_raw(both), c("b", NA, "abc"))
  expect_identical(mox_strings(both), list("b", NA_character_, c("a", "b", "c")))
  expect_identical(mox_text_raw(node_set(doc, integer())), character())
})

# Cleaned text of a fragment parsed in a body: html, expected text, and options; the line
# layout unless a case says otherwise.
cleaning_cases <- list(
  list("<p>a</p><p>b</p>", "a\nb"),
  list(" <p>a</p> ", " a ", trim = FALSE),
  list("a<br><br>b", "a\n\nb"),
  list("<br>a<br>", "a"),
  list("<p>a<br></p><p>b</p>", "a\nb"),
  list("<table><tr><td>a</td><td>b</td></tr></table>", "a b"),
  list("<table><tr><td>a</td><td>b</td></tr></table>", " a b ", trim = FALSE),
  list("<table><tr><td>a<td>b<tr><td>c<td>d</table>", "a b\nc d"),
  list("a \n\t b", "a b"),
  list("<span>a</span> <span>b</span>", "a b"),
  list("<pre>\na  \n b</pre>", "a  \n b"),
  list("x<pre>y</pre>z", "x\ny\nz"),
  list("<textarea>a  b</textarea>", "a  b"),
  list("<xmp>a  b</xmp>c", "a b\nc"),
  list("a&nbsp; b", "a\u00a0 b", nbsp_as_space = FALSE),
  list("a&nbsp; b", "a b"),
  list("<pre>a&nbsp;b</pre>", "a b", nbsp_as_space = TRUE),
  list("&nbsp;a&nbsp;", "\u00a0a\u00a0", nbsp_as_space = FALSE),
  list("<div>x<ul><li>y</ul>z</div>", "x\ny\nz"),
  list("<div>x<ul><li>y</ul>z</div>", "x\nz", drop_lists = TRUE),
  list("a<table><tr><td>b</table>c", "a\nc", drop_tables = TRUE),
  list("a<script>s</script><style>t</style><template>u</template>b", "ab"),
  list("a<iframe>b</iframe>c<noembed>d</noembed>e<noframes>f</noframes>g", "aceg"),
  list("<svg><style>s</style><text>t</text></svg>", "t"),
  list("<math><style>m</style></math>", "m"),
  list("  ", ""),
  list("  ", " ", trim = FALSE),
  # The browser layout: paragraphs apart by a blank line, cells by a tab, rows by a line break.
  list("<p>a</p><p>b</p><div>c</div>d", "a\n\nb\n\nc\nd", layout = "browser"),
  list("<h1>T</h1><ul><li>a</ul><pre>p</pre>", "T\na\np", layout = "browser"),
  list("<p>a<br></p><p>b</p>", "a\n\n\nb", layout = "browser"),
  list("<table><tr><td>a<td><td>c<tr><th>d<th>e</table>x", "a\t\tc\nd\te\nx", layout = "browser"),
  list("<table><tr><td>a<td>b</table>", " a\tb ", layout = "browser", trim = FALSE),
  list("<div>x<ul><li>y</ul>z</div>", "x\nz", layout = "browser", drop_lists = TRUE)
)

test_that("cleaned text collapses whitespace, breaks lines at blocks and br, and keeps preformatted text", {
  for (case in cleaning_cases) {
    options <- utils::modifyList(list(layout = "lines"), case[-(1:2)])
    doc <- mox_parse(case[[1]], fragment = "body")
    got <- do.call(mox_text, c(list(doc), options))
    expect_identical(got, case[[2]], info = paste(case[[1]], deparse(options)))
  }
})

test_that("cleaned text starts from the node asked for", {
  doc <- mox_parse(paste0(
    "<div>x<ul><li>y</ul><table><tr><td>a<td>b<tr><td>c<td>d</table></div>",
    "<pre>p<span> a  b </span></pre><script>s</script>"
  ), fragment = "body", keep_comments = TRUE)
  expect_identical(mox_text(elements(doc, "ul"), drop_lists = TRUE), "y")
  expect_identical(mox_text(elements(doc, "table"), drop_tables = TRUE), "a\tb\nc\td")
  expect_identical(mox_text(elements(doc, "table"), layout = "lines"), "a b\nc d")
  expect_identical(mox_text(elements(doc, "div"), drop_lists = TRUE, drop_tables = TRUE), "x")
  expect_identical(mox_text(elements(doc, "span"), trim = FALSE), " a  b ")
  expect_identical(mox_text(elements(doc, "script")), "")
  expect_identical(mox_text(elements(doc, "td")), c("a", "b", "c", "d"))
  expect_identical(mox_text(node_set(doc, c(0L, NA))), c("x\ny\na\tb\nc\td\np a  b", NA))
  comment <- mox_parse("a<!--c-->b", fragment = "body", keep_comments = TRUE)
  expect_identical(mox_text(of_kind(comment, "comment")), NA_character_)
  expect_identical(mox_text(of_kind(comment, "text")), c("a", "b"))
})

# Reading text against a browser's innerText (as expected from the rendering rules of the
# HTML standard's default style sheet) and against rvest::html_text2(). Where moxdom differs
# from either, `differs` names the section of docs/text.md that says why.
reading_fixtures <- list(
  list(html = "<div>a</div><div>b</div>", moxdom = "a\nb", browser = "a\nb", rvest = "a\nb"),
  list(html = "<h1>T</h1>text<hr>more", moxdom = "T\ntext\nmore", browser = "T\ntext\nmore", rvest = "T\ntext\nmore"),
  list(html = "<ul><li>a</li><li>b</li></ul><dl><dt>t<dd>d</dl>", moxdom = "a\nb\nt\nd", browser = "a\nb\nt\nd", rvest = "a\nb\nt\nd"),
  list(html = "x <span>y</span>   z\t!", moxdom = "x y z !", browser = "x y z !", rvest = "x y z !"),
  list(html = "a<br>b<br><br>c", moxdom = "a\nb\n\nc", browser = "a\nb\n\nc", rvest = "a\nb\n\nc"),
  list(html = "x<pre> y  \n z</pre>w", moxdom = "x\n y  \n z\nw", browser = "x\n y  \n z\nw", rvest = "x\n y  \n z\nw"),
  list(html = "<blockquote>q</blockquote>r<address>s</address>", moxdom = "q\nr\ns", browser = "q\nr\ns", rvest = "q\nr\ns"),
  list(html = "<img alt=pic>a<input value=v>b", moxdom = "ab", browser = "ab", rvest = "ab"),
  list(html = "<p>a</p><p>b</p>", moxdom = "a\n\nb", browser = "a\n\nb", rvest = "a\n\nb"),
  list(html = "<p>a<br></p><p>b</p>", moxdom = "a\n\n\nb", browser = "a\n\n\nb", rvest = "a\n\n\nb"),
  list(html = "<table><tr><td>a<td>b<tr><td>c<td>d</table>", moxdom = "a\tb\nc\td", browser = "a\tb\nc\td", rvest = "a\tb\nc\td"),
  list(html = "a&nbsp;b", moxdom = "a b", browser = "a\u00a0b", rvest = "a b", differs = "No-break spaces"),
  list(html = "a<script>s</script><style>t</style>b", moxdom = "ab", browser = "ab", rvest = "astb", differs = "Hidden content"),
  list(html = "a<!-- c -->b", moxdom = "ab", browser = "ab", rvest = "a c b", differs = "Hidden content"),
  list(html = "a<iframe>b</iframe>c", moxdom = "ac", browser = "ac", rvest = "abc", differs = "Hidden content"),
  list(html = "a<noscript>n</noscript>b", moxdom = "anb", browser = "ab", rvest = "anb", differs = "Hidden content"),
  list(html = "<textarea> t\n x</textarea>", moxdom = "t\n x", browser = "", rvest = "t x", differs = "Form controls"),
  list(html = "<details><summary>s</summary>body</details>", moxdom = "s\nbody", browser = "s", rvest = "sbody", differs = "Closed details"),
  list(html = "<center>c</center>d", moxdom = "c\nd", browser = "c\nd", rvest = "cd", differs = "Blocks rvest does not know"),
  # Chromium 156's innerText, as bench/browser_text.R measured it.
  list(html = "<table><tr><td><div>a</div><td><div>b</div></table>", moxdom = "a\nb", browser = "a\n\t\nb",
       rvest = "a\n\t\nb", differs = "Compared with Chromium on the corpus"),
  list(html = "<table><tr><td><p>a</p><td><p>b</p><tr><td><p>c</p></table>", moxdom = "a\n\nb\n\nc",
       browser = "a\n\n\t\n\nb\n\n\n\n\nc", rvest = "a\n\n\t\n\nb\n\n\n\n\nc", differs = "Compared with Chromium on the corpus"),
  list(html = "a<div><input> <input></div>b", moxdom = "a\nb", browser = "a\n \nb", rvest = "a\nb",
       differs = "Compared with Chromium on the corpus"),
  list(html = "<p>a.\n&#8203;\nb</p>", moxdom = "a. \u200b b", browser = "a.\u200bb", rvest = "a. \u200b b",
       differs = "Compared with Chromium on the corpus")
)

test_that("reading text matches a browser's innerText and rvest's html_text2 except where docs/text.md says why", {
  notes <- file.path(repo_dir(), "docs", "text.md")
  headings <- if (file.exists(notes)) sub("^#+ *", "", grep("^#", readLines(notes), value = TRUE)) else NULL
  have_rvest <- requireNamespace("rvest", quietly = TRUE)
  for (fixture in reading_fixtures) {
    doc <- mox_parse(fixture$html, fragment = "body")
    expect_identical(mox_text(doc), fixture$moxdom, info = fixture$html)
    agrees <- identical(fixture$moxdom, fixture$browser) && identical(fixture$moxdom, fixture$rvest)
    expect_identical(is.null(fixture$differs), agrees, info = fixture$html)
    if (!is.null(fixture$differs) && !is.null(headings)) expect_true(fixture$differs %in% headings, info = fixture$differs)
    if (have_rvest) {
      body <- rvest::html_element(xml2::read_html(paste0("<body>", fixture$html)), "body")
      expect_identical(rvest::html_text2(body), fixture$rvest, info = fixture$html)
    }
  }
})

test_that("the title is not reading text of the page, but is its own", {
  doc <- mox_parse("<title>T</title><p>b</p>")
  expect_identical(mox_text(doc), "b")
  expect_identical(mox_text(elements(doc, "html"), layout = "lines"), "b")
  expect_identical(mox_text(elements(doc, "title")), "T")
})

test_that("text functions check their arguments and say so", {
  doc <- mox_parse("<p>a")
  expect_error(mox_text(doc, layout = "print"), "`layout` must be one of", class = "moxdom_argument_error")
  expect_error(mox_text(doc, trim = NA), "`trim` must be TRUE or FALSE", class = "moxdom_argument_error")
  expect_error(mox_text(doc, drop_tables = "yes"), "`drop_tables`", class = "moxdom_argument_error")
  expect_error(mox_text_raw(doc, deep = c(TRUE, FALSE)), "`deep`", class = "moxdom_argument_error")
  expect_error(mox_text("<p>a"), "`x` must be a document", class = "moxdom_argument_error")
  expect_error(mox_strings(node_set(doc, 99L)), "ids belong to its document", class = "moxdom_argument_error")
  mox_release(doc)
  expect_error(mox_text(doc), class = "moxdom_released")
  expect_error(mox_text_raw(doc), class = "moxdom_released")
  expect_error(mox_strings(doc), class = "moxdom_released")
})

test_that("the reading text of real pages holds the same characters as html_text2() once hidden content is gone", {
  skip_if_not_installed("rvest")
  pages <- corpus_pages()
  skip_if(length(pages) == 0L, "no corpus pages at hand")
  squeeze <- function(x) gsub("[[:space:]\u00a0]+", "", x)
  for (path in pages[seq(1L, length(pages), by = 4L)]) {
    bytes <- read_page(path)
    theirs <- xml2::read_html(bytes, encoding = "UTF-8")
    # html_text2() reads script, style and comment text; moxdom, like a browser, does not.
    xml2::xml_remove(xml2::xml_find_all(theirs, "//script|//style|//template|//comment()"))
    ours <- mox_text(elements(mox_parse(bytes), "body"))
    expect_identical(squeeze(ours), squeeze(rvest::html_text2(rvest::html_element(theirs, "body"))), info = path)
  }
})
