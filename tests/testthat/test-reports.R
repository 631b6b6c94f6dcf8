# Document reports: parse problems, statistics and the tag lookup.

problem_page <- "<!DOCTYPE html>\n<p a=1 a=2>x</p></p>\n<div/>&#0;<!DOCTYPE html>\n<span"

test_that("problems carry their stage, code and the position of the fault in the source", {
  # Codes, lines, columns and offsets read from the parser's error records; a record layout
  # that does not match the installed parser makes this fail loudly.
  doc <- parsed(problem_page)
  p <- mox("C_mox_doc_problems", doc)
  expect_named(p, c("stage", "code", "line", "column", "byte_offset", "truncated"))
  expected <- data.frame(
    stage = c("tokenizer", "parser", "parser", "tokenizer", "parser", "tokenizer", "parser"),
    code = c("duplicate-attr", "unexpected-end-tag", "non-void-self-closing-tag", "numeric-char-ref-invalid",
             "unexpected-doctype", "tag-eof", "unexpected-eof"),
    line = c(2L, 2L, 3L, 3L, 3L, 4L, 4L),
    column = c(8L, 17L, 1L, 7L, 11L, 6L, 1L),
    source = c("a=2", "</p>", "<div/>", "&#0;", "<!DOCTYPE", "", "<span"),
    stringsAsFactors = FALSE
  )
  expect_equal(p$stage, expected$stage)
  expect_equal(p$code, expected$code)
  expect_equal(p$line, expected$line)
  expect_equal(p$column, expected$column)
  at <- substring(problem_page, p$byte_offset + 1, p$byte_offset + nchar(expected$source))
  expect_equal(at, expected$source)
  expect_false(p$truncated)
})

test_that("max_errors keeps the first problems and says when some were dropped", {
  cases <- list(
    list(html = problem_page, max_errors = 0, kept = 0, truncated = TRUE),
    list(html = problem_page, max_errors = 2, kept = 2, truncated = TRUE),
    list(html = problem_page, max_errors = 7, kept = 7, truncated = FALSE),
    list(html = "<!DOCTYPE html><p>clean</p>", max_errors = 0, kept = 0, truncated = FALSE)
  )
  for (case in cases) {
    doc <- parsed(case$html, limits = limits_with(max_errors = case$max_errors))
    p <- mox("C_mox_doc_problems", doc)
    expect_length(p$code, case$kept)
    expect_identical(p$truncated, case$truncated)
    expect_identical(meta(doc)$problems_truncated, case$truncated)
  }
  kept <- mox("C_mox_doc_problems", parsed(problem_page, limits = limits_with(max_errors = 2)))
  expect_equal(kept$code, c("duplicate-attr", "unexpected-end-tag"))
})

test_that("a clean document has five empty problem vectors", {
  p <- mox("C_mox_doc_problems", parsed("<!DOCTYPE html><title>t</title>"))
  expect_identical(p, list(stage = character(), code = character(), line = integer(), column = integer(),
                           byte_offset = integer(), truncated = FALSE))
})

test_that("statistics report the document's counts, mode and root", {
  m <- meta(parsed("<!DOCTYPE html><p>"))
  expect_named(m, c("input_bytes", "parse_peak_bytes", "quirks_mode", "n_problems", "problems_truncated",
                    "n_nodes", "n_attrs", "frozen_bytes", "is_fragment", "root"))
  expect_identical(m$root, 2L)
  expect_identical(m$quirks_mode, "no-quirks")
  expect_identical(m$input_bytes, 18)
  expect_identical(m$is_fragment, FALSE)
  expect_type(m$n_nodes, "double")
  modes <- c(
    "<p>" = "quirks",
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" \"x\"><p>" = "limited-quirks",
    "<!DOCTYPE html><p>" = "no-quirks"
  )
  for (html in names(modes)) expect_identical(meta(parsed(html))$quirks_mode, modes[[html]], info = html)
})

test_that("reports on a failed or foreign handle are NULL", {
  failed <- raw_parse("<p>", limits = limits_with(max_nodes = 2))$handle
  for (handle in list(failed, mox("C_mox_doc_new"), NULL, 1L)) {
    expect_null(mox("C_mox_doc_problems", handle))
    expect_null(mox("C_mox_doc_meta", handle))
    expect_null(mox("C_mox_doc_dump", handle))
  }
})

test_that("the tag lookup ignores case and answers -1 for anything else", {
  div <- mox("C_mox_tag_lookup", "div", FALSE)
  expect_gte(div, 0L)
  expect_identical(mox("C_mox_tag_lookup", "DIV", FALSE), div)
  expect_identical(mox("C_mox_tag_lookup", "P", FALSE), mox("C_mox_tag_lookup", "p", FALSE))
  expect_identical(mox("C_mox_tag_lookup", "html", FALSE), 0L)
  unknown <- mox("C_mox_tag_lookup", "x-widget", TRUE)
  expect_gt(unknown, div)
  expect_identical(mox("C_mox_tag_lookup", "", TRUE), unknown)
  for (bad in list(list("x-widget", FALSE), list("x-widget", NA), list(NA_character_, TRUE),
                   list(c("p", "div"), TRUE), list(1, TRUE), list(NULL, TRUE))) {
    expect_identical(do.call(mox, c("C_mox_tag_lookup", bad)), -1L)
  }
})
