# HTML of nodes, from R.

# Fragments parsed in a body: html, the element serialized (NULL for the root), expected HTML,
# then options.
html_cases <- list(
  list("<br>", "br", "<br>"),
  list("<br>", "br", "", inner = TRUE),
  list("<svg><circle/></svg>", "svg", "<svg><circle></circle></svg>"),
  list("<script>a<b&c</script>", "script", "<script>a<b&c</script>"),
  list("<style>a<b&c</style>", "style", "<style>a<b&c</style>"),
  list("<textarea>a&lt;b&amp;</textarea>", "textarea", "<textarea>a&lt;b&amp;</textarea>"),
  list("<title>a&lt;b</title>", "title", "<title>a&lt;b</title>"),
  list("<p title='a\"b&c<d'>x\"y&z&lt;w</p>", "p", "<p title=\"a&quot;b&amp;c&lt;d\">x\"y&amp;z&lt;w</p>"),
  list("<p title='&nbsp;'>&nbsp;</p>", "p", "<p title=\"&nbsp;\">&nbsp;</p>"),
  list("<svg xmlns='http://www.w3.org/2000/svg'><a xlink:href=u></a></svg>", "svg",
       "<svg xmlns=\"http://www.w3.org/2000/svg\"><a xlink:href=\"u\"></a></svg>"),
  list("<p>a<!--c<d-->b</p>", "p", "<p>a<!--c<d-->b</p>"),
  list("<div><p>a</p><p>b</p></div>", "div", "<p>a</p><p>b</p>", inner = TRUE),
  list("<div>\n <p>a</p>\n <p>b</p>\n</div>", "div", "<div>\n  <p>a</p>\n  <p>b</p>\n</div>", pretty = TRUE),
  list("<div>\n <p>a</p>\n <p>b</p>\n</div>", NULL, "<div>\n  <p>a</p>\n  <p>b</p>\n</div>", pretty = TRUE),
  list("<div><span>a</span> <span>b</span></div>", "div", "<div><span>a</span> <span>b</span></div>", pretty = TRUE),
  list("<ul><li>a<li>b</ul>", "ul", "<li>a</li>\n<li>b</li>", inner = TRUE, pretty = TRUE),
  list("<div><pre>\n\na <b>x</b>\n</pre></div>", "div", "<div>\n  <pre>\n\na <b>x</b>\n</pre>\n</div>", pretty = TRUE),
  list("<pre><div> x </div>\n</pre>", "pre", "<pre><div> x </div>\n</pre>", pretty = TRUE),
  list("<pre><div> x </div>\n</pre>", "pre", "<div> x </div>\n", inner = TRUE, pretty = TRUE),
  list("<pre>a<span><div>x</div> </span></pre>", "span", "<span><div>x</div> </span>", pretty = TRUE),
  list("<textarea>\n\n <p>\n</textarea>", "textarea", "<textarea>\n\n &lt;p&gt;\n</textarea>", pretty = TRUE)
)

test_that("nodes serialize outer or inner, plain or pretty", {
  for (case in html_cases) {
    doc <- mox_parse(case[[1]], fragment = "body", keep_comments = TRUE)
    node <- if (is.null(case[[2]])) doc else node_set(doc, first_element(doc, case[[2]]))
    got <- do.call(mox_html, c(list(node), case[-(1:3)]))
    expect_identical(got, case[[3]], info = paste(case[[1]], deparse(case[-(1:3)])))
  }
})

test_that("a node inside a verbatim element keeps its verbatim state", {
  doc <- mox_parse("<script>if (a < b && c) x()</script><pre>x <b> y </b>\n</pre>", fragment = "body")
  script_text <- node_set(doc, mox("C_mox_node_children", doc, first_element(doc, "script"), FALSE, FALSE))
  expect_identical(mox_html(script_text), "if (a < b && c) x()")
  expect_identical(mox_html(elements(doc, "b"), pretty = TRUE), "<b> y </b>")
})

test_that("pretty printing keeps every text inside verbatim elements byte for byte", {
  # The parser drops one newline right after <pre>, <textarea> and <listing>, so a text that
  # starts with a newline there must come out with one more.
  html <- paste0(
    "<div><pre>\n\n  a\n <p>b</p>  </pre><textarea>\n\n t \n</textarea><script> s\n </script>",
    "<style>\n x </style><listing>\n\nl <div>d</div> </listing><xmp> <p> </xmp></div><p>e</p>"
  )
  doc <- mox_parse(html)
  again <- mox_parse(mox_html(doc, pretty = TRUE))
  verbatim <- c("pre", "textarea", "script", "style", "listing", "xmp")
  for (name in verbatim) {
    expect_identical(mox_text_raw(elements(again, name)), mox_text_raw(elements(doc, name)), info = name)
  }
  expect_identical(mox_html(again, pretty = TRUE), mox_html(doc, pretty = TRUE))
})

test_that("pretty printing puts no line break into running text around comments and unrendered elements", {
  # Each would once go on a line of its own, and the reading text "xy" became "x y".
  pages <- c(
    "<p>x<script>1</script>y</p>", "<p>x<!--c-->y</p>", "<p>x<?pi?>y</p>", "<p>x<template>t</template>y</p>",
    "<p>x<noscript>n</noscript>y</p>", "<p>x<style>s</style>y</p>", "<div><p>a</p>x<!--c-->y</div>",
    "<p><b>x</b><!--c--><i>y</i></p>", "<p><b>x</b><script></script><i>y</i></p>",
    "<p><b>x</b> <script></script> <i>y</i></p>"
  )
  for (html in pages) {
    doc <- mox_parse(html, keep_comments = TRUE)
    pretty <- mox_html(doc, pretty = TRUE)
    expect_identical(mox_text(mox_parse(pretty)), mox_text(doc), info = html)
  }
  # Between blocks and in the head they still get lines of their own.
  doc <- mox_parse("<head><meta charset=utf-8><title>t</title><script>s</script></head><div><p>a</p><!--c--><p>b</p></div>",
                   keep_comments = TRUE)
  expect_identical(
    mox_html(doc, pretty = TRUE),
    paste0("<html>\n  <head>\n    <meta charset=\"utf-8\">\n    <title>t</title>\n    <script>s</script>\n  </head>",
           "\n  <body>\n    <div>\n      <p>a</p>\n      <!--c-->\n      <p>b</p>\n    </div>\n  </body>\n</html>")
  )
})

test_that("serialization is vectorised and as.character of a node set is its HTML", {
  doc <- mox_parse("<!DOCTYPE html><p>a<p>b")
  expect_identical(mox_html(doc), "<!DOCTYPE html><html><head></head><body><p>a</p><p>b</p></body></html>")
  expect_identical(mox_html(doc, inner = TRUE), mox_html(doc))
  paragraphs <- elements(doc, "p")
  expect_identical(mox_html(paragraphs), c("<p>a</p>", "<p>b</p>"))
  expect_identical(mox_html(paragraphs, inner = TRUE), c("a", "b"))
  expect_identical(as.character(paragraphs), c("<p>a</p>", "<p>b</p>"))
  expect_identical(mox_html(node_set(doc, c(NA, element_ids(doc, "body")))), c(NA, "<body><p>a</p><p>b</p></body>"))
  expect_identical(mox_html(node_set(doc, integer())), character())
  expect_error(mox_html(doc, inner = 1), "`inner` must be TRUE or FALSE", class = "moxdom_argument_error")
  expect_error(mox_html(doc, pretty = NA), "`pretty`", class = "moxdom_argument_error")
  expect_error(mox_html(list()), "`x` must be a document", class = "moxdom_argument_error")
  mox_release(doc)
  expect_error(mox_html(paragraphs), class = "moxdom_released")
})

# Pretty printing adds line breaks beside blocks inside mixed content, so only plain HTML is a
# fixed point.
test_that("serializing real pages reaches a fixed point after one round", {
  pages <- corpus_pages()
  skip_if(length(pages) == 0L, "no corpus pages at hand")
  for (path in pages[seq(1L, length(pages), by = 4L)]) {
    once <- mox_html(mox_parse(read_page(path)))
    expect_identical(mox_html(mox_parse(once)), once, info = path)
  }
})

test_that("a U+FEFF that opens the output is written as a reference, so a parse keeps it", {
  doc <- mox_parse(I("\ufeff\ufeffx"))
  body <- node_set(doc, element_ids(doc, "body"))
  inner <- mox_html(body, inner = TRUE)
  expect_identical(inner, "&#xFEFF;x")
  expect_identical(mox_html(node_set(mox_parse(inner, fragment = "body"), 0L), inner = TRUE), inner)
  expect_identical(mox_html(body), "<body>\ufeffx</body>")
})
