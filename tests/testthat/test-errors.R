# The R API as a whole: every exported function fails with a classed condition that names
# what went wrong, and every class also carries "moxdom_error".

error_doc <- function() mox_parse("<div><p class=a>x</p><table><tr><td>1</td></tr></table></div>")

expect_moxdom_error <- function(expr, class, pattern = NULL, info = NULL) {
  err <- tryCatch({
    force(expr)
    NULL
  }, error = identity)
  expect_s3_class(err, class)
  expect_s3_class(err, "moxdom_error")
  if (!is.null(pattern)) expect_match(conditionMessage(err), pattern, fixed = TRUE, info = info)
  expect_false(grepl("internal error", conditionMessage(err), fixed = TRUE), info = info)
  invisible(err)
}

test_that("every exported function has a page and no export masks rvest or xml2", {
  exports <- getNamespaceExports("moxdom")
  expect_true(all(startsWith(exports, "mox_")))
  pages <- tools::Rd_db("moxdom")
  for (name in exports) {
    page <- Filter(function(rd) name %in% unlist(lapply(rd[vapply(rd, attr, "", "Rd_tag") == "\\alias"], as.character)), pages)
    expect_length(page, 1L)
    tags <- vapply(page[[1]], attr, "", "Rd_tag")
    expect_true("\\examples" %in% tags, info = name)
  }
  # The names rvest and xml2 export start html_ or xml_; none of ours does.
  expect_false(any(grepl("^(html|xml)_", exports)))
})

test_that("wrong arguments name the argument and what it must be", {
  doc <- error_doc()
  cases <- list(
    list(quote(mox_parse(42)), "`x` must be"),
    list(quote(mox_parse(file = 1)), "`file` must be"),
    list(quote(mox_parse("x", max_depth = "deep")), "`max_depth` must be"),
    list(quote(mox_parse("x", max_seconds = 0)), "`max_seconds` must be"),
    list(quote(mox_parse("x", encoding = "klingon")), "`encoding` must be"),
    list(quote(mox_parse("x", timeout = -1)), "`timeout` must be"),
    list(quote(mox_parse("x", fragment = "tabel")), "`fragment` must be"),
    list(quote(mox_release(42)), "`doc` must be a document"),
    list(quote(mox_meta("<p>")), "`doc` must be a document"),
    list(quote(mox_problems(NULL)), "`doc` must be a document"),
    list(quote(mox_dump(list())), "`doc` must be a document"),
    list(quote(mox_tag_number(1)), "`name` must be one element name"),
    list(quote(mox_name(42)), "`x` must be a document"),
    list(quote(mox_children(doc, elements_only = NA)), "`elements_only` must be TRUE or FALSE"),
    list(quote(mox_sibling(doc, "up")), "`which` must be one of \"next\", \"previous\""),
    list(quote(mox_attr(doc, 1)), "`name` must be"),
    list(quote(mox_select(doc, c("p", "div"))), "`css` must be"),
    list(quote(mox_select(doc, "p", max_work = -1)), "`max_work` must be"),
    list(quote(mox_matches(doc, NA_character_)), "`css` must be"),
    list(quote(mox_text(doc, trim = "yes")), "`trim` must be TRUE or FALSE"),
    list(quote(mox_html(doc, inner = NA)), "`inner` must be TRUE or FALSE"),
    list(quote(mox_table(doc, header = 3)), "`header` must be"),
    list(quote(mox_table(mox_select(doc, "p"))), "`x` must be"),
    list(quote(mox_markdown(doc, base_url = "relative/path")), "`base_url` must be"),
    list(quote(mox_markdown(doc, url_rewrite = "x")), "`url_rewrite` must be"),
    list(quote(mox_url_absolute(doc, 1)), "`urls` must be"),
    list(quote(mox_convert(1, tempdir())), "`x` must be"),
    list(quote(mox_convert("a.html", NA_character_)), "`output_dir` must be"),
    list(quote(mox_convert("a.html", tempdir(), to = "pdf")), "`to` must be one of \"markdown\", \"text\", \"html\""),
    list(quote(mox_convert("a.html", tempdir(), overwrite = NA)), "`overwrite` must be TRUE or FALSE"),
    list(quote(mox_convert("a.html", tempdir(), max_dept = 3)), "`...` must be named options of mox_parse()")
  )
  for (case in cases) {
    err <- expect_moxdom_error(eval(case[[1]]), "moxdom_argument_error", case[[2]], info = deparse(case[[1]]))
    expect_identical(err$argument, sub("^`([^`]+)`.*", "\\1", case[[2]]), info = deparse(case[[1]]))
  }
})

test_that("a released document or a restored handle asks to parse again, in every function", {
  released <- error_doc()
  mox_release(released)
  restored <- unserialize(serialize(error_doc(), NULL))
  takes_document <- c("mox_meta", "mox_problems", "mox_dump", "mox_type", "mox_name", "mox_namespace",
                      "mox_parent", "mox_children", "mox_sibling", "mox_siblings", "mox_ancestors",
                      "mox_attrs", "mox_outermost", "mox_text", "mox_text_raw", "mox_strings",
                      "mox_html", "mox_table", "mox_markdown")
  for (doc in list(released, restored)) {
    for (name in takes_document) {
      expect_moxdom_error(get(name)(doc), "moxdom_released", "parse it again", info = name)
    }
    expect_moxdom_error(mox_attr(doc, "class"), "moxdom_released", "parse it again")
    expect_moxdom_error(mox_select(doc, "p"), "moxdom_released", "parse it again")
    expect_moxdom_error(mox_url_absolute(doc, "x"), "moxdom_released", "parse it again")
  }
  # A node set of a released document fails the same way.
  nodes <- mox_select(doc <- error_doc(), "p")
  mox_release(doc)
  expect_moxdom_error(mox_text(nodes), "moxdom_released")
  expect_false(mox_alive(released))
})

test_that("a document sent to another R process says so there, and a node set of it too", {
  skip_if_not_installed("callr")
  doc <- error_doc()
  nodes <- mox_select(doc, "p")
  answers <- callr::r(function(doc, nodes) {
    reason <- function(expr) tryCatch({
      expr
      "no error"
    }, error = function(e) c(class(e)[1], conditionMessage(e)))
    list(doc = reason(moxdom::mox_text(doc)), nodes = reason(moxdom::mox_text(nodes)),
         printed = utils::capture.output(print(doc)))
  }, args = list(doc = doc, nodes = nodes))
  for (answer in answers[c("doc", "nodes")]) {
    expect_identical(answer, c("moxdom_released", "a document cannot be sent to another R process; parse it there"))
  }
  expect_match(answers$printed, "cannot be sent to another R process", fixed = TRUE)
  expect_true(mox_alive(doc))
})

test_that("a passed limit carries its status, code and value, with the limit in words", {
  err <- expect_moxdom_error(mox_parse(strrep("<b>", 50), max_depth = 10), "moxdom_limit",
                             "nests deeper than max_depth = 10")
  expect_identical(err$code, 3L)
  expect_s3_class(err$status, "moxdom_status")
  expect_equal(err$value, unclass(err$status)[2])
  err <- expect_moxdom_error(mox_parse("<p>hello</p>", max_input_bytes = 4), "moxdom_limit", "max_input_bytes = 4")
  expect_identical(err$code, 1L)
  expect_moxdom_error(mox_parse(strrep("<p>", 100), max_nodes = 10), "moxdom_limit", "max_nodes = 10")
})

test_that("a selector that does not compile shows where, with kind, position and reason", {
  err <- expect_moxdom_error(mox_select(error_doc(), "div >> p"), "moxdom_selector_error", "div >> p")
  expect_identical(names(err)[names(err) %in% c("kind", "position", "reason")], c("kind", "position", "reason"))
  lines <- strsplit(conditionMessage(err), "\n", fixed = TRUE)[[1]]
  caret <- regexpr("^", lines[3], fixed = TRUE)
  expect_identical(substr(lines[2], caret, caret), ">")
  expect_identical(as.integer(caret - regexpr("d", lines[2], fixed = TRUE)), as.integer(err$position))
  for (css in c("", "p[", "::", "a:nth-child(x)")) {
    expect_moxdom_error(mox_select_first(error_doc(), css), "moxdom_selector_error", info = css)
  }
})

test_that("a selection that uses up its work budget says so", {
  doc <- mox_parse(strrep("<div>", 200))
  err <- expect_moxdom_error(mox_select(doc, "div div div", max_work = 100), "moxdom_budget")
  expect_identical(err$max_work, 100)
  expect_length(mox_select(doc, "div div div"), 198)
})

test_that("what cannot be read is an input error naming it", {
  missing <- file.path(tempdir(), "no-such-page.html")
  err <- expect_moxdom_error(mox_parse(missing), "moxdom_io_error", "no-such-page.html")
  expect_moxdom_error(mox_parse(file = tempdir()), "moxdom_io_error", "it is a directory")
  expect_moxdom_error(mox_parse("http://127.0.0.1:1/", timeout = 2), "moxdom_io_error", "cannot fetch")
  blocker <- tempfile()
  writeLines("a file", blocker)
  expect_moxdom_error(mox_convert(mox_example(), blocker, progress = FALSE), "moxdom_io_error", "not a folder")
})

test_that("one handler catches every failure of the package", {
  failures <- list(quote(mox_parse(1)), quote(mox_parse("<b>", max_nodes = 1)),
                   quote(mox_select(error_doc(), ">")), quote(mox_parse(file = tempdir())))
  for (failure in failures) {
    caught <- tryCatch(eval(failure), moxdom_error = function(e) "caught")
    expect_identical(caught, "caught", info = deparse(failure))
  }
})
