# Tables as data frames, against expected frames and against rvest::html_table().

frame <- function(...) data.frame(..., check.names = FALSE, stringsAsFactors = FALSE)

rvest_table <- function(html, header = NA) {
  tables <- rvest::html_table(xml2::read_html(html), header = header, convert = FALSE)
  as.data.frame(tables[[1]], stringsAsFactors = FALSE)
}

# Tables people report as read wrongly: html, the frame moxdom gives, and whether rvest's
# html_table() gives the same; where it does not, `rvest_differs` says how and why moxdom's
# answer is the one the HTML table model gives.
table_fixtures <- list(
  list(
    what = "rowspans across rows",
    html = "<table><tr><th>a<th>b<th>c<tr><td rowspan=2>1<td>2<td rowspan=3>3<tr><td>4<tr><td>5<td>6</table>",
    frame = frame(a = c("1", "1", "5"), b = c("2", "4", "6"), c = c("3", "3", "3"))
  ),
  list(
    what = "colspans in a body row",
    html = "<table><tr><th>a<th>b<th>c<tr><td colspan=2>w<td>z<tr><td>1<td colspan=2>2</table>",
    frame = frame(a = c("w", "1"), b = c("w", "2"), c = c("z", "2"))
  ),
  list(
    what = "headerless table",
    html = "<table><tr><td>1<td>2<tr><td>3<td>4</table>",
    frame = frame(X1 = c("1", "3"), X2 = c("2", "4"))
  ),
  list(
    what = "row headers in the first column",
    html = "<table><tr><th>h1<th>h2<tr><th>r1<td>1<tr><th>r2<td>2</table>",
    frame = frame(h1 = c("r1", "r2"), h2 = c("1", "2"))
  ),
  list(
    what = "rows of different lengths and a caption",
    html = "<table><caption>c</caption><tr><td>a<td>b<tr><td>c</table>",
    frame = structure(frame(X1 = c("a", "c"), X2 = c("b", NA)), caption = "c")
  ),
  list(
    what = "colspans in a two-row header",
    html = paste0(
      "<table><thead><tr><th rowspan=2>City<th colspan=2>Population<tr><th>2000<th>2020</thead>",
      "<tr><td>Aden<td>1<td>2</table>"
    ),
    frame = frame(City = "Aden", `Population 2000` = "1", `Population 2020` = "2"),
    rvest_differs = "takes only the first header row, repeating Population, and reads the second as data"
  ),
  list(
    what = "a header in thead made of td cells",
    html = "<table><thead><tr><td>h1<td>h2</thead><tr><td>1<td>2</table>",
    frame = frame(h1 = "1", h2 = "2"),
    rvest_differs = "ignores thead and reads the header as data"
  ),
  list(
    what = "nested table",
    html = "<table><tr><th>k<th>v<tr><td>a<td><table><tr><td>x<td>y</table></table>",
    frame = frame(k = "a", v = "x y"),
    rvest_differs = "takes the nested table's cells as cells of the outer table"
  ),
  list(
    what = "cells with br and lists",
    html = "<table><tr><th>k<th>v<tr><td>a<br>b<td><ul><li>x<li>y</ul><tr><td> p \n q <td>1&nbsp;000</table>",
    frame = frame(k = c("a\nb", "p q"), v = c("x\ny", "1 000")),
    rvest_differs = "runs the pieces of text together (ab, xy) and keeps whitespace and no-break spaces as written"
  ),
  list(
    what = "an empty row under a rowspan",
    html = "<table><tr><td rowspan=3>a<td>b<tr><tr><td>c</table>",
    frame = frame(X1 = c("a", "a", "a"), X2 = c("b", NA, "c")),
    rvest_differs = "skips the empty row, moving c up beside the second a"
  ),
  list(
    what = "rowspan 0 and a rowspan past the end of its group",
    html = "<table><tbody><tr><td rowspan=0>a<td>b<tr><td>c</tbody><tbody><tr><td rowspan=9>d<td>e</table>",
    frame = frame(X1 = c("a", "a", "d"), X2 = c("b", "c", "e")),
    rvest_differs = "reads rowspan 0 as 1 and lets rowspans run across row groups"
  ),
  list(
    what = "thead after tbody and tfoot before it",
    html = "<table><tfoot><tr><td>f</tfoot><tbody><tr><td>b</tbody><thead><tr><th>h</thead></table>",
    frame = frame(h = c("b", "f")),
    rvest_differs = "keeps the rows in document order and reads the thead row as data"
  ),
  list(
    what = "an empty row between rows",
    html = "<table><tr><th>a<th>b<tr><td>1<td>2<tr></tr><tr><td>3<td>4</table>",
    frame = frame(a = c("1", "3"), b = c("2", "4"))
  )
)

test_that("tables are read on the grid, spans repeated, and compared with rvest", {
  have_rvest <- requireNamespace("rvest", quietly = TRUE)
  for (fixture in table_fixtures) {
    doc <- mox_parse(fixture$html)
    outer <- node_set(doc, first_element(doc, "table"))
    expect_identical(mox_table(outer, convert = FALSE)[[1]], fixture$frame, info = fixture$what)
    if (have_rvest) {
      same <- isTRUE(all.equal(rvest_table(fixture$html), fixture$frame, check.attributes = FALSE)) &&
        identical(names(rvest_table(fixture$html)), names(fixture$frame))
      expect_identical(same, is.null(fixture$rvest_differs), info = fixture$what)
    }
  }
})

test_that("header, names and conversion follow the options", {
  doc <- mox_parse(paste0(
    "<table><tr><th>n<th><th>n<th>1 x<tr><td>1<td>x<td>NA<td>",
    "<tr><td>2.5<td>NA<td>b<td></table>"
  ))
  table <- elements(doc, "table")
  expect_identical(names(mox_table(table)[[1]]), c("n", "X2", "n.1", "1 x"))
  expect_identical(names(mox_table(table, syntactic_names = TRUE)[[1]]), c("n", "X2", "n.1", "X1.x"))
  expect_identical(mox_table(table)[[1]], frame(n = c(1, 2.5), X2 = c("x", NA), n.1 = c(NA, "b"), `1 x` = c(NA, NA)))
  expect_identical(mox_table(table, na_strings = c("x", "b"))[[1]][[2]], c(NA, "NA"))
  expect_identical(mox_table(table, convert = FALSE)[[1]][[4]], c("", ""))
  no_header <- mox_table(table, header = FALSE)[[1]]
  expect_identical(names(no_header), c("X1", "X2", "X3", "X4"))
  expect_identical(no_header$X1, c("n", "1", "2.5"))

  plain <- elements(mox_parse("<table><tr><td>h<td>i<tr><td>1<td>2</table>"), "table")
  expect_identical(mox_table(plain, header = TRUE)[[1]], frame(h = 1, i = 2))
  all_th <- elements(mox_parse("<table><tr><th>a<th>b<tr><th>c<th>d</table>"), "table")
  expect_identical(mox_table(all_th)[[1]], frame(a = "c", b = "d"))
  head_only <- elements(mox_parse("<table><thead><tr><th>a<th>b</thead></table>"), "table")
  expect_identical(mox_table(head_only)[[1]], frame(a = character(), b = character()))
  expect_identical(mox_table(elements(mox_parse("<table></table>"), "table")), list(frame()))
})

test_that("a document and a node set give a list with one frame per table", {
  doc <- mox_parse("<table><tr><td>1<td><table><tr><td>2</table></table><p>x</p><table><tr><td>3</table>")
  tables <- mox_table(doc)
  expect_length(tables, 3L)
  expect_identical(tables[[2]], frame(X1 = 2))
  expect_identical(mox_table(elements(doc, "table")[2]), list(frame(X1 = 2)))
  expect_identical(mox_table(elements(doc, "table")), tables)
  expect_identical(mox_table(mox_parse("<p>no tables")), list())
})

test_that("overlapping cells, oversized grids and wrong arguments are classed errors", {
  overlap <- mox_parse("<table><tr><td>a<td rowspan=2>b<tr><td colspan=2>c</table>")
  err <- tryCatch(mox_table(overlap), error = identity)
  expect_s3_class(err, "moxdom_table_overlap")
  expect_s3_class(err, "moxdom_error")
  expect_identical(c(err$row, err$cell, err$table), c(2L, 1L, first_element(overlap, "table")))
  expect_match(conditionMessage(err), "cell 1 of row 2", fixed = TRUE)

  square <- mox_parse("<table><tr><td>1<td>2<tr><td>3<td>4</table>")
  err <- tryCatch(mox_table(square, max_slots = 3), error = identity)
  expect_s3_class(err, "moxdom_limit")
  expect_identical(err$code, 6L)
  expect_match(conditionMessage(err), "needs at least 4 slots, more than max_slots = 3", fixed = TRUE)
  expect_length(mox_table(square, max_slots = 4), 1L)
  wide <- mox_parse("<table><tr><td colspan=1000>a<td colspan=1000>b<td colspan=1000>c</table>")
  expect_error(mox_table(wide, max_slots = 2500), "needs at least 3,000 slots", class = "moxdom_limit")
  # max_slots bounds all the tables of one call together, not each table: many tables just
  # under the limit once added up to any amount of memory.
  three <- mox_parse(strrep("<table><tr><td>1<td>2<tr><td>3<td>4</table>", 3))
  expect_length(mox_table(three, max_slots = 12), 3L)
  expect_error(mox_table(three, max_slots = 11), "needs at least 12 slots, more than max_slots = 11",
               class = "moxdom_limit")
  expect_error(mox_table(mox_select(three, "table"), max_slots = 10), "needs at least 12 slots",
               class = "moxdom_limit")
  expect_null(attr(mox_table(three)[[1L]], "slots"))

  expect_error(mox_table(square, max_slots = NA), "`max_slots`", class = "moxdom_argument_error")
  expect_error(mox_table(square, max_slots = -1), "`max_slots`", class = "moxdom_argument_error")
  expect_error(mox_table(square, header = "yes"), "`header` must be TRUE, FALSE or NA", class = "moxdom_argument_error")
  expect_error(mox_table(square, convert = NA), "`convert`", class = "moxdom_argument_error")
  expect_error(mox_table(square, na_strings = NA), "`na_strings`", class = "moxdom_argument_error")
  expect_error(mox_table(elements(square, "td")), "table elements", class = "moxdom_argument_error")
  mox_release(square)
  expect_error(mox_table(square), class = "moxdom_released")
})

test_that("convert reads numbers, logicals and NA as readr guesses them, and leaves the rest as text", {
  # Each case: the cells of one column, the decimal mark, and the column it converts to.
  cases <- list(
    list(c("1", "2.5", "-3"), ".", c(1, 2.5, -3)),
    list(c("1,000", "12,345.5", "7"), ".", c(1000, 12345.5, 7)),
    list(c("12 345", "1 000 000"), ".", c(12345, 1e6)),
    list(c("12\u00a0345", "1\u202f000"), ".", c(12345, 1000)),
    list(c("12%", "3.5%", "100%"), ".", c(12, 3.5, 100)),
    list(c("1.000,5", "2,25"), ",", c(1000.5, 2.25)),
    list(c("1,5", "2"), ".", c("1,5", "2")),
    list(c("\u22124", "+4", ".5", "1e3"), ".", c(-4, 4, 0.5, 1000)),
    list(c("", "NA", "3"), ".", c(NA, NA, 3)),
    list(c("", "NA"), ".", c(NA, NA)),
    list(c("TRUE", "false", "T", ""), ".", c(TRUE, FALSE, TRUE, NA)),
    list(c("5 kg", "6 kg"), ".", c("5 kg", "6 kg")),
    list(c("$5", "6"), ".", c("$5", "6")),
    list(c("1,00", "2"), ".", c("1,00", "2")),
    list(c("007", "12"), ".", c("007", "12")),
    list(c("a", "", "NA"), ".", c("a", NA, NA))
  )
  for (case in cases) {
    cells <- paste0("<td>", case[[1]], collapse = "<tr>")
    doc <- mox_parse(paste0("<table><tr>", cells, "</table>"))
    column <- mox_table(doc, header = FALSE, decimal_mark = case[[2]])[[1]][[1]]
    expect_identical(column, case[[3]], info = paste(case[[1]], collapse = " | "))
  }
  expect_error(mox_table(mox_parse("<table></table>"), decimal_mark = ";"), "`decimal_mark` must be one of", class = "moxdom_argument_error")
})

test_that("a table's caption is kept as an attribute of its frame", {
  doc <- mox_parse(paste0(
    "<table><caption> Prices <b>2024</b></caption><tr><th>a<tr><td>1</table>",
    "<table><tr><td>2</table>"
  ))
  tables <- mox_table(doc)
  expect_identical(attr(tables[[1]], "caption"), "Prices 2024")
  expect_identical(tables[[1]]$a, 1)
  expect_null(attr(tables[[2]], "caption"))
})

# Text with every kind of whitespace taken out, for comparing cells that rvest reads raw.
squeeze <- function(x) gsub("[[:space:]\u00a0]+", "", x)

test_that("the corpus' tables read as rvest reads them wherever rvest follows the table model", {
  skip_if_not_installed("rvest")
  pages <- corpus_pages()
  skip_if(length(pages) == 0L, "no corpus pages at hand")
  compared <- 0L
  for (path in pages[seq(1L, length(pages), by = 3L)]) {
    bytes <- read_page(path)
    doc <- mox_parse(bytes)
    tables <- elements(doc, "table")
    ours <- mox_table(doc, header = FALSE, convert = FALSE)
    theirs <- rvest::html_table(xml2::read_html(bytes, encoding = "UTF-8"), header = FALSE, convert = FALSE)
    expect_identical(length(ours), length(theirs), info = path)
    # rvest reads nested tables' cells into the outer table, repeats rowspans across row groups
    # and drops empty rows before placing rowspans; those tables are checked on fixtures above.
    markup <- mox_html(tables)
    model_only <- grepl("rowspan|<t(head|foot)", markup) | lengths(regmatches(markup, gregexpr("<table", markup))) > 1L
    for (k in which(!model_only)) {
      theirs_k <- as.data.frame(theirs[[k]], stringsAsFactors = FALSE)
      # rvest drops rows without cells; so does moxdom, so the shapes must agree.
      expect_identical(dim(ours[[k]]), dim(theirs_k), info = paste(path, k))
      if (identical(dim(ours[[k]]), dim(theirs_k))) {
        expect_identical(unname(lapply(ours[[k]], squeeze)), unname(lapply(theirs_k, squeeze)), info = paste(path, k))
      }
      compared <- compared + 1L
    }
  }
  expect_gt(compared, 20L)
})
