# The R functions users call.

test_that("parse_html takes a string, raw bytes or a file and reports on the document", {
  html <- "<!DOCTYPE html><title>t</title><p>x</p></p>"
  path <- tempfile(fileext = ".html")
  writeBin(charToRaw(html), path)
  docs <- list(parse_html(html), parse_html(charToRaw(html)), parse_html(file = path))
  unlink(path)
  for (doc in docs) {
    expect_s3_class(doc, "moxdom_document")
    expect_true(html_alive(doc))
    expect_identical(html_meta(doc)$input_bytes, 43)
    problems <- html_problems(doc)
    expect_s3_class(problems, "data.frame")
    expect_identical(problems$code, "unexpected-end-tag")
    expect_false(attr(problems, "truncated"))
    expect_match(html_dump(doc), "|     <p>\n|       \"x\"\n", fixed = TRUE)
  }
  expect_output(print(docs[[1]]), paste0("nodes: +", html_meta(docs[[1]])$n_nodes, " "))
  html_release(docs[[1]])
  expect_false(html_alive(docs[[1]]))
  expect_error(html_meta(docs[[1]]), "released")
})

test_that("fragments are parsed in the context they name", {
  expect_identical(html_dump(parse_html("<td>a", fragment = "tr")), "| <td>\n|   \"a\"\n")
  expect_identical(html_dump(parse_html("<path/>", fragment = "svg svg")), "| <svg path>\n")
  expect_true(html_meta(parse_html("x", fragment = "x-widget"))$is_fragment)
  expect_error(parse_html("x", fragment = c("a", "b")), "one context element")
})

test_that("a parse that passes a limit fails with its status", {
  err <- tryCatch(parse_html(strrep("<div>", 20), max_depth = 5), error = identity)
  expect_s3_class(err, "moxdom_limit")
  expect_equal(unclass(err$status), c(3, 6))
  expect_match(conditionMessage(err), "status 3 (element nesting too deep), value 6", fixed = TRUE)
  expect_error(parse_html("<p>", max_nodes = 2), class = "moxdom_limit")
  expect_error(parse_html("<p>", max_depth = -1), "non-negative")
  expect_error(parse_html(1), "single string or a raw vector")
  expect_error(parse_html(file = tempfile()), "cannot read")
})

test_that("the tag number lookup answers NA for names the parser does not know", {
  expect_identical(html_tag_number("HTML"), 0L)
  expect_identical(html_tag_number("x-widget"), NA_integer_)
})
