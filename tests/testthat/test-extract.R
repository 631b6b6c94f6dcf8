# Main content and metadata: mox_main(), mox_metadata(), and `main =` and `exclude =` in the
# writers.

# A paragraph of plain sentences about a topic, long enough to read as article text.
para <- function(topic) {
  paste0("<p>The ", topic, " report was published on Monday, and officials said its findings would shape policy. ",
         "Critics of the ", topic, " plan argued that the costs were understated, while supporters pointed to ",
         "early results. The debate over the ", topic, " is expected to continue next week.</p>")
}
link_list <- function(word, count) {
  paste0("<ul>", paste0("<li><a href=\"/", word, seq_len(count), "\">", word, " link</a></li>", collapse = ""), "</ul>")
}
site_nav <- paste0("<nav class=\"site-nav\">", link_list("menu", 6), "</nav>")
site_footer <- paste0("<footer><p>&copy; 2024 Example Media. All rights reserved.</p>", link_list("about", 4), "</footer>")

# Each page: the elements mox_main() gives (a selector), words the main-content output must
# hold and words it must not.
extract_pages <- list(
  list(name = "article plus sidebar",
       html = paste0("<title>Harbour works begin | Example</title>", site_nav, "<div><article><h1>Harbour works begin</h1>",
                     para("harbour"), para("ferry"), "</article><aside class=\"sidebar\"><h3>Most read</h3>",
                     link_list("popular", 5), "</aside></div>", site_footer),
       roots = "article", present = c("harbour report", "ferry plan"),
       absent = c("menu link", "popular link", "All rights", "Most read")),
  list(name = "comments below the article",
       html = paste0("<main><article class=\"post\">", para("budget"), para("council"),
                     "</article><section id=\"comments\"><h2>3 comments</h2><div class=\"comment\">",
                     para("complaint"), "</div></section></main>"),
       roots = "article", present = c("budget report", "council plan"), absent = c("complaint", "3 comments")),
  list(name = "a listing page",
       html = paste0(site_nav, "<main><h1>Latest</h1><div class=\"teasers\">",
                     paste0("<div class=\"teaser\"><h2><a href=\"/", c("rail", "tram", "canal"), "\">The ",
                            c("rail", "tram", "canal"), " story</a></h2><p>A summary of the ", c("rail", "tram", "canal"),
                            " story, in one sentence with a comma and a stop at its end.</p></div>", collapse = ""),
                     "</div></main>", site_footer),
       roots = "main", present = c("summary of the rail", "The tram story"), absent = c("menu link", "All rights")),
  list(name = "content in a table",
       html = paste0("<table><tr><td class=\"left\">", link_list("section", 8), "</td><td id=\"story\">",
                     para("drought"), para("reservoir"), "</td></tr></table>"),
       roots = "td#story", present = c("drought report", "reservoir plan"), absent = "section link"),
  list(name = "several articles",
       html = paste0(site_nav, "<main><article id=\"one\"><h2>First story</h2>", para("orchard"), para("harvest"),
                     "</article><div class=\"ad-slot\">Advertisement</div><article id=\"two\"><h2>Second story</h2>",
                     para("glacier"), para("meltwater"), "</article></main>", site_footer),
       roots = "article", present = c("orchard report", "glacier report", "Second story"),
       absent = c("Advertisement", "menu link")),
  list(name = "a share bar inside the article",
       html = paste0("<article><div class=\"share-buttons\"><a href=\"#f\">Facebook</a> <a href=\"#t\">Twitter</a></div>",
                     para("tariff"), para("export"), "</article>"),
       roots = "article", present = c("tariff report", "export plan"), absent = c("Facebook", "Twitter"))
)

test_that("main content is picked out of small pages, and every writer leaves the rest out", {
  for (page in extract_pages) {
    doc <- mox_parse(page$html)
    main <- mox_main(doc)
    expect_s3_class(main, "moxdom_nodes")
    expect_identical(as.integer(main), as.integer(mox_select(doc, page$roots)), info = page$name)
    outputs <- c(text = mox_text(doc, main = TRUE), markdown = mox_markdown(doc, main = TRUE),
                 html = mox_html(doc, main = TRUE))
    for (kind in names(outputs)) {
      for (word in page$present) expect_match(outputs[[kind]], word, fixed = TRUE, info = paste(page$name, kind))
      for (word in page$absent) expect_no_match(outputs[[kind]], word, fixed = TRUE, info = paste(page$name, kind))
    }
  }
})

test_that("several main-content roots are written apart, in document order", {
  doc <- mox_parse(extract_pages[[5]]$html)
  text <- mox_text(doc, main = TRUE)
  expect_match(text, "next week.\n\nSecond story", fixed = TRUE)
  expect_lt(regexpr("orchard", text), regexpr("glacier", text))
  expect_length(gregexpr("<article", mox_html(doc, main = TRUE))[[1]], 2L)
})

test_that("main-content Markdown leaves decorative images out unless asked to keep them", {
  doc <- mox_parse(paste0("<article>", para("harbour"), "<img src=\"spacer.gif\"><img src=\"map.png\" alt=\"Map\">",
                          para("ferry"), "</article>"))
  expect_no_match(mox_markdown(doc, main = TRUE), "spacer.gif", fixed = TRUE)
  expect_match(mox_markdown(doc, main = TRUE), "![Map](map.png)", fixed = TRUE)
  expect_match(mox_markdown(doc, main = TRUE, drop_decorative_images = FALSE), "![](spacer.gif)", fixed = TRUE)
  expect_match(mox_markdown(doc), "![](spacer.gif)", fixed = TRUE)
  expect_error(mox_markdown(doc, main = "yes"), "`main` must be", class = "moxdom_argument_error")
})

test_that("a page without content gives an empty set and empty output, not an error", {
  for (html in c(paste0(site_nav, "<div class=\"promo\">", para("offer"), "</div>", site_footer), "")) {
    doc <- mox_parse(html)
    expect_length(mox_main(doc), 0L)
    expect_identical(mox_text(doc, main = TRUE), "")
    expect_identical(mox_markdown(doc, main = TRUE), "")
    expect_identical(mox_html(doc, main = TRUE), "")
  }
})

test_that("main works per node of a node set, and mox_main flattens", {
  doc <- mox_parse(paste0("<div id=a>", para("orchard"), para("harvest"), "</div><div id=b>", site_nav, "</div>"))
  nodes <- mox_select(doc, "div")
  expect_identical(mox_text(nodes, main = TRUE)[2], "")
  expect_match(mox_text(nodes, main = TRUE)[1], "orchard report", fixed = TRUE)
  expect_identical(mox_main(c(nodes, nodes)), mox_main(nodes))
  expect_identical(mox_text(node_set(doc, NA_integer_), main = TRUE), NA_character_)
})

test_that("exclude leaves subtrees out of every writer, by selector or node set", {
  doc <- mox_parse("<div><p>keep</p><aside><p>drop</p></aside><p class=x>also <b>gone</b></p><p>end</p></div>")
  expect_identical(mox_text(doc, exclude = "aside, .x"), "keep\n\nend")
  expect_identical(mox_text(doc, exclude = mox_select(doc, "aside, .x")), "keep\n\nend")
  expect_identical(mox_markdown(doc, exclude = "aside, .x"), "keep\n\nend")
  expect_identical(mox_html(mox_select(doc, "div"), exclude = "aside, .x"), "<div><p>keep</p><p>end</p></div>")
  # Nested and repeated matches, and a node that itself lies in an excluded subtree.
  expect_identical(mox_text(doc, exclude = "aside, aside p, p b, p b"), "keep\n\nalso\n\nend")
  expect_identical(mox_text(mox_select(doc, "aside p"), exclude = "aside"), "")
  # The selector is matched in the whole document, whatever node is written.
  expect_identical(mox_text(mox_select(doc, "aside"), exclude = "div > aside > p"), "")
  # Nothing matched, NULL and an empty node set change nothing.
  expect_identical(mox_text(doc, exclude = "table"), mox_text(doc))
  expect_identical(mox_text(doc, exclude = mox_select(doc, "table")), mox_text(doc))
  # Together with main.
  page <- mox_parse(paste0("<article>", para("tariff"), "<div class=note>", para("export"), "</div></article>"))
  expect_no_match(mox_text(page, main = TRUE, exclude = ".note"), "export", fixed = TRUE)
  expect_match(mox_text(page, main = TRUE, exclude = ".note"), "tariff report", fixed = TRUE)
})

test_that("bad main and exclude arguments are classed errors", {
  doc <- mox_parse("<p>x</p>")
  other <- mox_parse("<p>y</p>")
  err <- tryCatch(mox_text(doc, exclude = "div >> p"), error = identity)
  expect_s3_class(err, "moxdom_selector_error")
  expect_match(conditionMessage(err), "div >> p\n       ^", fixed = TRUE)
  for (writer in list(mox_markdown, mox_html)) expect_error(writer(doc, exclude = "p["), class = "moxdom_selector_error")
  expect_error(mox_text(doc, exclude = mox_select(other, "p")), "another document", class = "moxdom_argument_error")
  for (bad in list(c("p", "b"), NA_character_, 3L, list())) {
    expect_error(mox_text(doc, exclude = bad), "`exclude` must be", class = "moxdom_argument_error")
  }
  expect_error(mox_markdown(doc, main = NA), "`main` must be", class = "moxdom_argument_error")
  expect_error(mox_main("<p>"), "`x` must be", class = "moxdom_argument_error")
  expect_error(mox_metadata(mox_select(doc, "p")), "`x` must be", class = "moxdom_argument_error")
  mox_release(other)
  expect_error(mox_text(doc, exclude = node_set(other, 1L)), class = "moxdom_released")
})

test_that("metadata comes from meta elements, JSON-LD and the page, NA where absent", {
  doc <- mox_parse(paste0(
    "<html lang=\"de\"><head><title>Page title</title>",
    "<meta property=\"og:site_name\" content=\"Example Site\">",
    "<meta name=\"description\" content=\"  A short\n description. \">",
    "<link rel=\"canonical\" href=\"https://example.org/a\">",
    "<script type=\"application/ld+json\">{\"@type\": \"NewsArticle\", \"author\": {\"name\": \"Ada L\\u00f6w\"},",
    " \"datePublished\": \"2024-01-02\", \"image\": \"https://example.org/i.jpg\"}</script>",
    "</head><body><h1>Heading</h1></body></html>"))
  meta <- mox_metadata(doc)
  expect_identical(names(meta), c("title", "author", "published", "site_name", "language", "url", "description", "image"))
  expect_identical(meta$title, "Page title")
  expect_identical(meta$author, "Ada L\u00f6w")
  expect_identical(meta$published, "2024-01-02")
  expect_identical(meta$site_name, "Example Site")
  expect_identical(meta$language, "de")
  expect_identical(meta$url, "https://example.org/a")
  expect_identical(meta$description, "A short description.")
  expect_identical(meta$image, "https://example.org/i.jpg")
  expect_identical(Encoding(meta$author), "UTF-8")
  expect_identical(nrow(as.data.frame(meta)), 1L)

  bare <- mox_metadata(mox_parse("<p>nothing here</p>"))
  expect_true(all(is.na(unlist(bare))))
  expect_identical(vapply(bare, class, ""), stats::setNames(rep("character", 8L), names(bare)))
})
