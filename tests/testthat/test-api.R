# The R functions users call.

test_that("mox_parse takes a string, raw bytes or a file and reports on the document", {
  html <- "<!DOCTYPE html><title>t</title><p>x</p></p>"
  path <- tempfile(fileext = ".html")
  writeBin(charToRaw(html), path)
  docs <- list(mox_parse(html), mox_parse(charToRaw(html)), mox_parse(file = path))
  unlink(path)
  for (doc in docs) {
    expect_s3_class(doc, "moxdom_document")
    expect_true(mox_alive(doc))
    expect_identical(mox_meta(doc)$input_bytes, 43)
    problems <- mox_problems(doc)
    expect_s3_class(problems, "data.frame")
    expect_identical(problems$code, "unexpected-end-tag")
    expect_false(attr(problems, "truncated"))
    expect_match(mox_dump(doc), "|     <p>\n|       \"x\"\n", fixed = TRUE)
  }
  expect_output(print(docs[[1]]), paste0("nodes: +", mox_meta(docs[[1]])$n_nodes, " "))
  mox_release(docs[[1]])
  expect_false(mox_alive(docs[[1]]))
  expect_error(mox_meta(docs[[1]]), "released")
})

test_that("fragments are parsed in the context they name", {
  expect_identical(mox_dump(mox_parse("<td>a", fragment = "tr")), "| <td>\n|   \"a\"\n")
  expect_identical(mox_dump(mox_parse("<path/>", fragment = "svg svg")), "| <svg path>\n")
  expect_true(mox_meta(mox_parse("x", fragment = "x-widget"))$is_fragment)
  expect_error(mox_parse("x", fragment = c("a", "b")), "one context element")
  for (context in c("", "svg ", "tabel", "td p", " math mi", "svg\tpath")) {
    expect_error(mox_parse("x", fragment = context), "names none", class = "moxdom_argument_error", info = context)
  }
  expect_identical(mox_dump(mox_parse("<mi/>", fragment = "math math")), "| <math mi>\n")
  expect_identical(mox_dump(mox_parse("<path/>", fragment = "svg")), "| <svg path>\n")
  expect_identical(mox_dump(mox_parse("<td>a", fragment = "TR")), "| <td>\n|   \"a\"\n")
})

test_that("a status object formats whatever its code", {
  status <- function(...) structure(c(...), class = "moxdom_status")
  expect_identical(format(status(4, 3)), "status 4 (too many nodes), value 3")
  expect_identical(format(status(NA, NA)), "status NA (unknown status)")
  expect_identical(format(status(42, 1)), "status 42 (unknown status), value 1")
  expect_output(print(status(9, 2^31)), "<moxdom_status> status 9 (result longer than one R string can hold), value 2147483648", fixed = TRUE)
})

test_that("a parse that passes a limit fails with its status", {
  err <- tryCatch(mox_parse(strrep("<div>", 20), max_depth = 5), error = identity)
  expect_s3_class(err, "moxdom_limit")
  expect_equal(unclass(err$status), c(3, 6))
  expect_match(conditionMessage(err), "nests deeper than max_depth = 5", fixed = TRUE)
  expect_s3_class(err, "moxdom_error")
  expect_identical(format(err$status), "status 3 (element nesting too deep), value 6")
  expect_error(mox_parse("<p>", max_nodes = 2), class = "moxdom_limit")
  expect_error(mox_parse("<p>", max_depth = -1), "non-negative")
  expect_error(mox_parse(1), "single string or a raw vector", class = "moxdom_argument_error")
  expect_error(mox_parse(file = tempfile()), "cannot read", class = "moxdom_error")
})

test_that("the tag number lookup answers NA for names the parser does not know", {
  expect_identical(mox_tag_number("HTML"), 0L)
  expect_identical(mox_tag_number("x-widget"), NA_integer_)
})
