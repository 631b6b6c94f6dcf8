# Keeping nodes by their text, and the runs of siblings after or before nodes up to a selector.

siblings_html <- paste0(
  "<body id=body><h1 id=t>Title</h1>",
  "<h2 id=news>News</h2><p id=n1>One</p>text<!--c--><p id=n2>Two \u00e9t\u00e9</p>",
  "<h2 id=sport>Sport</h2><p id=s1>Three</p><ul id=ul><li id=a>Next page</li><li id=b>Previous page</li>",
  "<li id=c>Index</li></ul><h2 id=weather>Weather</h2>",
  "<template id=tpl><h2 id=th>in</h2><p id=tp>x</p></template></body>"
)
sdoc <- mox_parse(siblings_html)
ids <- function(set) mox_attr(set, "id")
el <- function(...) do.call(c, lapply(c(...), function(name) mox_select(sdoc, paste0("#", name))))
new_nodes <- get("new_nodes", envir = asNamespace("moxdom"))

# The same runs one sibling at a time, for comparison.
plain_run <- function(node, until, after) {
  found <- character()
  at <- mox_sibling(node, if (after) "next" else "previous")
  while (!is.na(at)) {
    if (!is.null(until) && isTRUE(mox_matches(at, until))) break
    found <- c(found, ids(at))
    at <- mox_sibling(at, if (after) "next" else "previous")
  }
  found
}

test_that("the siblings after or before nodes stop before the first match of until", {
  cases <- list(
    list(mox_following, "news", "h2", c("n1", "n2")),
    list(mox_following, "news", NULL, c("n1", "n2", "sport", "s1", "ul", "weather", "tpl")),
    list(mox_following, "sport", "h2, template", c("s1", "ul")),
    list(mox_following, c("news", "sport"), "h2", c("n1", "n2", "s1", "ul")),
    list(mox_following, c("sport", "news", "n1", "sport"), "h2", c("n1", "n2", "s1", "ul")),
    list(mox_following, "weather", "h2", "tpl"),
    list(mox_following, "news", "p", character()),
    list(mox_following, "a", NULL, c("b", "c")),
    list(mox_preceding, "weather", "h2", c("s1", "ul")),
    list(mox_preceding, "ul", "h2", "s1"),
    list(mox_preceding, c("ul", "n2"), ":is(h1, h2)", c("n1", "s1")),
    list(mox_preceding, "t", NULL, character()),
    list(mox_preceding, "c", "li:first-child", "b"),
    list(mox_preceding, "n2", ":has(+ h2)", c("news", "n1"))
  )
  for (case in cases) {
    found <- case[[1]](el(case[[2]]), until = case[[3]])
    expect_s3_class(found, "moxdom_nodes")
    expect_identical(ids(found), case[[4]], info = paste(case[[2]], collapse = " "))
  }
  # A text node starts a run too; the root, NA entries and an empty set give nothing.
  text_node <- mox_sibling(el("n1"), elements_only = FALSE)
  expect_identical(ids(mox_following(text_node, until = "h2")), "n2")
  expect_identical(ids(mox_preceding(text_node)), c("t", "news", "n1"))
  expect_length(mox_following(sdoc), 0)
  expect_length(mox_following(new_nodes(sdoc, NA_integer_)), 0)
  expect_length(mox_preceding(el("t")[0]), 0)
  # Template contents are siblings among themselves.
  expect_identical(ids(mox_following(mox_children(el("tpl"))[1])), "tp")
})

test_that("every run agrees with a walk one sibling at a time", {
  elements <- mox_select(sdoc, "*")
  for (until in list(NULL, "h2", "p + p, ul", ":not(p)")) {
    for (k in seq_along(elements)) {
      node <- elements[k]
      for (after in c(TRUE, FALSE)) {
        run <- if (after) mox_following(node, until = until) else mox_preceding(node, until = until)
        expected <- plain_run(node, until, after)
        expect_identical(ids(run), if (after) expected else rev(expected),
                         info = paste(ids(node), after, format(until)))
      }
    }
  }
})

test_that("a long run of siblings is found whole", {
  doc <- mox_parse(paste0("<div><h2>a</h2>", strrep("<p>x</p>", 20000), "<h2>b</h2><p>y</p></div>"))
  expect_length(mox_following(mox_select_first(doc, "h2"), until = "h2"), 20000)
  expect_length(mox_preceding(mox_select(doc, "h2")[2], until = "h2"), 20000)
})

test_that("the sibling runs check until and report its selector errors", {
  for (until in list(1, c("a", "b"), NA_character_, character())) {
    expect_error(mox_following(el("news"), until = until), "`until` must be NULL or one CSS selector string",
                 fixed = TRUE, class = "moxdom_argument_error")
  }
  err <- tryCatch(mox_preceding(el("ul"), until = "h2 >"), error = identity)
  expect_s3_class(err, "moxdom_selector_error")
  expect_identical(err$position, 4)
  expect_identical(deparse(conditionCall(err)[[1]]), "mox_preceding")
  expect_error(mox_following(el("news"), until = "p:hover"), ":hover", class = "moxdom_selector_error")
  expect_error(mox_following(el("news"), until = "h2", max_work = 1), class = "moxdom_budget")
  expect_error(mox_following("<p>", until = "h2"), "a document from mox_parse() or a node set", fixed = TRUE)
  gone <- mox_parse("<p>a</p><p>b</p>")
  first <- mox_select_first(gone, "p")
  mox_release(gone)
  expect_error(mox_following(first), class = "moxdom_released")
})

test_that("nodes are kept by their text, as a pattern or a literal string", {
  items <- mox_select(sdoc, "li, p")
  cases <- list(
    list("page$", FALSE, FALSE, c("a", "b")),
    list("^(next|index)", FALSE, TRUE, c("a", "c")),
    list("NEXT", FALSE, FALSE, character()),
    list("NEXT", TRUE, TRUE, "a"),
    list("xt p", TRUE, FALSE, "a"),
    list("(", TRUE, FALSE, character()),
    list("\u00e9t\u00e9", FALSE, FALSE, "n2"),
    list("\u00c9T\u00c9", TRUE, TRUE, "n2"),
    list("\\bT", FALSE, FALSE, c("n2", "s1")),
    list("", FALSE, FALSE, ids(items))
  )
  for (case in cases) {
    kept <- mox_filter_text(items, case[[1]], fixed = case[[2]], ignore_case = case[[3]])
    expect_s3_class(kept, "moxdom_nodes")
    expect_identical(ids(kept), case[[4]], info = case[[1]])
  }
  # The order of the set is kept, NA entries are dropped, and a document is its root.
  mixed <- c(el("b"), new_nodes(sdoc, NA_integer_), el("a"))
  expect_identical(ids(mox_filter_text(mixed, "page")), c("b", "a"))
  expect_identical(as.integer(mox_filter_text(sdoc, "Weather")), 0L)
  expect_length(mox_filter_text(sdoc, "Absent"), 0)
})

test_that("the text filter checks its arguments", {
  items <- mox_select(sdoc, "li")
  expect_error(mox_filter_text(items, "("), "`pattern` must be a valid regular expression",
               class = "moxdom_argument_error")
  for (pattern in list(NA_character_, c("a", "b"), 1, NULL)) {
    expect_error(mox_filter_text(items, pattern), "`pattern` must be one string", class = "moxdom_argument_error")
  }
  expect_error(mox_filter_text(items, "a", fixed = NA), "`fixed` must be TRUE or FALSE")
  expect_error(mox_filter_text(items, "a", ignore_case = "yes"), "`ignore_case` must be TRUE or FALSE")
  expect_error(mox_filter_text(list(), "a"), class = "moxdom_argument_error")
})
