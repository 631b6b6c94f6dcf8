# CSS selection from R: the four modes, the outermost reduction, selector errors and the work
# budget, on one small page whose elements all carry an id naming them.

skip_if_not(exists("C_mox_select", envir = asNamespace("moxdom"), inherits = FALSE),
            "the selection routine is not registered in this build")

select_html <- paste0(
  "<!DOCTYPE html><html id=root><head id=head><title id=title>T</title></head><body id=body>",
  "<div id=main class='content wide'><h2 id=h2a>Head</h2>",
  "<p id=p1 class=intro lang=en-GB>One <a id=a1 href='/x'>Next</a></p><p id=p2>Two</p>",
  "<ul id=list><li id=li1 class=nav>a</li><li id=li2>b</li><li id=li3 class='nav item'>c</li></ul>",
  "<table id=t1 class=wikitable><tbody id=tb><tr id=tr1><td id=td11>1</td><td id=td12>2</td></tr>",
  "<tr id=tr2><td id=td21>3</td><td id=td22>4</td></tr></tbody></table>",
  "<template id=tpl><p id=tp>hidden</p></template><div id=empty></div>",
  "<a id=a2 href='https://example.org/doc.pdf' data-x='a b c'>PDF</a></div>",
  "<section id=side><p id=p3>Side</p></section></body></html>"
)
doc <- mox_parse(select_html)
named <- function(set) mox_attr(set, "id")
# The elements of the given ids, in the order given.
by_id <- function(...) do.call(c, lapply(c(...), function(name) mox_select(doc, paste0("#", name))))
new_nodes <- get("new_nodes", envir = asNamespace("moxdom"))

test_that("selectors people scrape with find what they name, in document order", {
  cases <- list(
    list("p", c("p1", "p2", "p3")),
    list("div p", c("p1", "p2")),
    list("div > p", c("p1", "p2")),
    list("#main > *", c("h2a", "p1", "p2", "list", "t1", "tpl", "empty", "a2")),
    list("a[href]", c("a1", "a2")),
    list("h2 + p", "p1"),
    list("h2 ~ p", c("p1", "p2")),
    list("li:not(.nav)", "li2"),
    list("#main", "main"),
    list("DIV#main.content.wide", "main"),
    list("table.wikitable tr > td:nth-child(2)", c("td12", "td22")),
    list("[href^=https]", "a2"),
    list("[href$='.pdf']", "a2"),
    list("[href$='.PDF' i]", "a2"),
    list("[href*=example]", "a2"),
    list("[data-x~=b]", "a2"),
    list("[lang|=en]", "p1"),
    list("li:first-child", "li1"),
    list("li:last-child", "li3"),
    list("li:nth-child(odd)", c("li1", "li3")),
    list("p:nth-of-type(2)", "p2"),
    list("div:empty", "empty"),
    list(":root", "root"),
    list("td:only-child", character()),
    list("p, h2", c("h2a", "p1", "p2", "p3")),
    list("section p, #list li:nth-child(2)", c("li2", "p3")),
    list("template", "tpl"),
    list("body > * > a", "a2"),
    list(":scope", "root"),
    list("\\#main", character())
  )
  for (case in cases) {
    found <- mox_select(doc, case[[1]])
    expect_s3_class(found, "moxdom_nodes")
    expect_identical(named(found), case[[2]], info = case[[1]])
  }
})

test_that("structural, logical, :has() and state selectors reach R whole", {
  cases <- list(
    list("li:last-of-type, p:first-of-type", c("p1", "li3", "p3")),
    list("#main > :nth-last-child(2)", "empty"),
    list("li:nth-child(2 of .nav)", "li3"),
    list(":is(h2, ul) + *", c("p1", "t1")),
    list("p:not(.intro, section p)", "p2"),
    list("p:has(> a[href])", "p1"),
    list("li:has(+ li.item)", "li2"),
    list("div:has(td:only-child, table td + td)", "main"),
    list(":any-link", c("a1", "a2")),
    list("p:lang(en)", "p1"),
    list(":dir(rtl)", character())
  )
  for (case in cases) expect_identical(named(mox_select(doc, case[[1]])), case[[2]], info = case[[1]])
  expect_identical(mox_matches(by_id("li1", "li2"), ":where(.nav):first-child"), c(TRUE, FALSE))
})

test_that("selection under elements sees descendants, and :scope the element itself", {
  main <- by_id("main")
  expect_identical(named(mox_select(main, "p")), c("p1", "p2"))
  expect_identical(named(mox_select(main, ":scope")), "main")
  expect_identical(named(mox_select(main, ":scope > p")), c("p1", "p2"))
  expect_identical(named(mox_select(main, "p:scope, div")), c("main", "empty"))
  expect_identical(named(mox_select(main, "div")), "empty")
  # Overlapping inputs, in any order, give each match once.
  for (inputs in list(c("main", "list"), c("list", "main"), c("li2", "main", "li2"))) {
    expect_identical(named(mox_select(by_id(inputs), "li, ul")), c("list", "li1", "li2", "li3"), info = inputs)
  }
  expect_identical(named(mox_select(by_id("li3", "list", "li3"), "li, ul")), c("li1", "li2", "li3"))
  expect_length(mox_select(by_id("tpl"), "p"), 0)
  expect_length(mox_select(new_nodes(doc, NA_integer_), "p"), 0)
  fragment <- mox_parse("<p id=f>x</p>", fragment = "div")
  expect_length(mox_select(fragment, ":scope"), 0)
  expect_identical(named(mox_select(fragment, "p")), "f")
})

test_that("first, closest and matches answer once per input node", {
  inputs <- c(by_id("list"), by_id("p2"), new_nodes(doc, NA_integer_), by_id("main"))
  expect_identical(named(mox_select_first(inputs, "li")), c("li1", NA, NA, "li1"))
  expect_identical(named(mox_select_first(inputs, "li:not(.nav), p")), c("li2", NA, NA, "p1"))
  text_in_li2 <- mox_children(by_id("li2"), elements_only = FALSE)
  closest_cases <- list(
    list(text_in_li2, "li", "li2"),
    list(text_in_li2, "ul", "list"),
    list(by_id("li2"), "li", "li2"),
    list(by_id("li2"), "section", NA_character_),
    list(new_nodes(doc, c(0L, NA)), "*", c(NA_character_, NA_character_)),
    list(by_id("a1", "td22"), "#main > *", c("p1", "t1"))
  )
  for (case in closest_cases) {
    expect_identical(named(mox_closest(case[[1]], case[[2]])), case[[3]], info = case[[2]])
  }
  mixed <- c(by_id("li1", "li2"), text_in_li2, new_nodes(doc, c(NA, 0L)))
  expect_identical(mox_matches(mixed, ".nav"), c(TRUE, FALSE, FALSE, NA, FALSE))
  expect_identical(mox_matches(mixed, ":scope"), c(TRUE, TRUE, FALSE, NA, FALSE))
  expect_identical(mox_matches(doc, "*"), FALSE)
})

test_that("outermost keeps the nodes inside no other, once each, in document order", {
  set <- c(by_id("a1"), by_id("main"), by_id("p1"), new_nodes(doc, NA_integer_), by_id("p3"), by_id("main"))
  expect_identical(named(mox_outermost(set)), c("main", "p3"))
  expect_identical(named(mox_outermost(mox_select(doc, "p, a"))), c("p1", "p2", "a2", "p3"))
  expect_length(mox_outermost(mox_select(doc, "nothing")), 0)
  expect_identical(as.integer(mox_outermost(doc)), 0L)
})

test_that("a selector that does not compile is shown with a caret under the fault", {
  cases <- list(
    list(css = "a >", kind = "syntax", position = 3, reason = "expected a selector after a combinator",
         message = "invalid selector: expected a selector after a combinator\n  a >\n     ^"),
    list(css = "a:hover", kind = "unsupported", position = 1,
         reason = ":hover is a state of user interaction, which a static document does not have",
         message = paste0("unsupported selector: :hover is a state of user interaction, which a static document ",
                          "does not have\n  a:hover\n   ^")),
    list(css = ":nth-col(1)", kind = "unsupported", position = 0, reason = ":nth-col is not supported",
         message = "unsupported selector: :nth-col is not supported\n  :nth-col(1)\n  ^"),
    list(css = "p:is(a, b", kind = "syntax", position = 9, reason = "expected )",
         message = "invalid selector: expected )\n  p:is(a, b\n           ^"),
    list(css = "", kind = "syntax", position = 0, reason = "the selector is empty",
         message = "invalid selector: the selector is empty\n  \n  ^"),
    # The caret counts characters on screen, not bytes: "\u00e9" is two bytes.
    list(css = "\u00e9\u00e9 >", kind = "syntax", position = 6, reason = "expected a selector after a combinator",
         message = "invalid selector: expected a selector after a combinator\n  \u00e9\u00e9 >\n      ^"),
    # A line break in the selector is shown as a space, so the caret stays in its column.
    list(css = "p\n[a='b\nc']", kind = "syntax", position = 7, reason = "newline inside a string",
         message = "invalid selector: newline inside a string\n  p [a='b c']\n         ^"),
    list(css = paste(rep("a", 129), collapse = " "), kind = "too_complex", position = 257,
         reason = "too many combinators", message = NULL)
  )
  for (case in cases) {
    err <- tryCatch(mox_select(doc, case$css), error = identity)
    expect_s3_class(err, "moxdom_selector_error")
    expect_s3_class(err, "moxdom_error")
    expect_identical(err[c("kind", "position", "reason")], case[c("kind", "position", "reason")], info = case$css)
    if (!is.null(case$message)) expect_identical(conditionMessage(err), case$message)
    expect_identical(deparse(conditionCall(err)[[1]]), "mox_select")
  }
  for (select in list(mox_select_first, mox_closest, mox_matches)) {
    expect_error(select(doc, "div >> p"), class = "moxdom_selector_error")
  }
})

test_that("the selector and budget arguments are checked before anything runs", {
  for (css in list(NA_character_, c("a", "b"), character(), 1, NULL)) {
    expect_error(mox_select(doc, css), "`css` must be one CSS selector string", fixed = TRUE,
                 class = "moxdom_argument_error")
  }
  for (max_work in list(0, -1, NA, "10", c(1, 2), NULL)) {
    expect_error(mox_select(doc, "p", max_work = max_work), "`max_work` must be a single positive number",
                 class = "moxdom_argument_error")
  }
  expect_error(mox_select("<p>", "p"), "a document from mox_parse() or a node set", fixed = TRUE)
  expect_error(mox_select(new_nodes(doc, 100000L), "p"), "not nodes of its document", class = "moxdom_argument_error")
  expect_error(mox_select(structure(0L, doc = doc), "p"), "a document from mox_parse() or a node set", fixed = TRUE)
  expect_identical(named(mox_select(doc, "p", max_work = 1000L)), c("p1", "p2", "p3"))
})

test_that("a used-up work budget is an error in every mode, never a partial answer", {
  for (select in list(mox_select, mox_select_first, mox_closest, mox_matches)) {
    err <- tryCatch(select(by_id("p1", "a1"), "div p, div a", max_work = 1), error = identity)
    expect_s3_class(err, "moxdom_budget")
    expect_s3_class(err, "moxdom_error")
    expect_identical(err$max_work, 1)
    expect_match(conditionMessage(err), "work budget of max_work = 1$")
  }
  # Every budget either gives the whole answer or stops; :not() aborted half-way matches nothing.
  inputs <- c(by_id("main", "li2"), mox_children(by_id("li1"), elements_only = FALSE))
  selects <- list(
    all = function(max_work) named(mox_select(inputs, "li:not(.nav) , ul :not(:not(.item))", max_work = max_work)),
    first = function(max_work) named(mox_select_first(inputs, "li:not(.nav)", max_work = max_work)),
    closest = function(max_work) named(mox_closest(inputs, "ul > :not(.item)", max_work = max_work)),
    matches = function(max_work) mox_matches(inputs, ":not(:not(.nav))", max_work = max_work)
  )
  for (mode in names(selects)) {
    whole <- selects[[mode]](Inf)
    stopped <- 0
    for (max_work in c(0.5, 1:60)) {
      answer <- tryCatch(selects[[mode]](max_work), moxdom_budget = function(e) "stopped")
      if (identical(answer, "stopped")) stopped <- stopped + 1 else expect_identical(answer, whole, info = paste(mode, max_work))
    }
    expect_gt(stopped, 0)
    expect_identical(selects[[mode]](2^70), whole)
  }
})

test_that("an interrupt ends a long selection, which releases what it took", {
  skip_on_os("windows")
  # Each b climbs over every b before it looking for the attribute: seconds of work.
  page <- mox_parse(strrep("<b></b>", 50000))
  system(paste("sh -c 'sleep 0.3; kill -INT", Sys.getpid(), "' &"))
  outcome <- tryCatch({
    mox_select(page, "b[data-x='1'] ~ b")
    "finished"
  }, interrupt = function(e) "interrupted")
  expect_identical(outcome, "interrupted")
  expect_length(mox_select(page, "b:nth-child(2), b:last-child"), 2L)
})

test_that("many attribute tests on an element of many attributes are ended by the budget", {
  k <- 20000
  page <- mox_parse(paste0("<div ", paste0("a", seq_len(k), "=1", collapse = " "), "></div>"))
  css <- paste0("div", paste0("[a", seq_len(k), "]", collapse = ""))
  expect_error(mox_select(page, css, max_work = 1e5), class = "moxdom_budget")
  expect_length(mox_select(page, "div[a1][a20000]", max_work = 1e5), 1L)
})

test_that("the index a selection builds answers as the walk does and goes with the document", {
  page <- mox_parse(paste0("<div id=a class='x  y'><p class=x id=b>1</p><template><p class=x></p></template>",
                           "<svg><foreignObject class=x></foreignObject></svg><p id=b></p></div>"))
  index_bytes <- function() mox("C_mox_select_index_bytes", page)
  expect_identical(index_bytes(), 0)
  # Lists walk every element; the index serves the rest.
  walked <- list(mox_select(page, "*:is(.x)"), mox_select(page, "*:is(#b)"), mox_select(page, "*:is(p)"))
  expect_identical(index_bytes(), 0)
  indexed <- list(mox_select(page, ".x"), mox_select(page, "#b"), mox_select(page, "p"))
  expect_gt(index_bytes(), 0)
  expect_identical(lapply(indexed, mox_attr, "class"), lapply(walked, mox_attr, "class"))
  expect_identical(lengths(indexed), c(3L, 2L, 2L))
  expect_identical(mox_select_first(page, "#b, .y"), mox_select(page, "#a"))
  mox_release(page)
  expect_identical(index_bytes(), 0)
})

test_that("selection refuses a released document", {
  gone <- mox_parse("<p>")
  set <- mox_select(gone, "p")
  mox_release(gone)
  for (select in list(mox_select, mox_select_first, mox_closest, mox_matches)) {
    expect_error(select(set, "p"), "parse it again", class = "moxdom_released")
    expect_error(select(gone, "p"), class = "moxdom_released")
  }
  expect_error(mox_outermost(set), class = "moxdom_released")
})
