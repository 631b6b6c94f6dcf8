\name{mox_table}
\alias{mox_table}
\title{HTML tables as data frames}
\description{
Reads an HTML table into a data frame the way the HTML table model lays it out: rows come in
head, body and foot order, every cell starts in the first free column of its row, and a cell
spanning several rows or columns repeats its text in every place it covers. A rowspan never
reaches past its row group, and \code{rowspan="0"} reaches to the group's end. Rows of nested
tables belong to the nested table only. Rows that no cell reaches (an empty \code{tr}) are
left out; places no cell covers are \code{NA}.
}
\usage{
mox_table(x, header = NA, syntactic_names = FALSE, convert = TRUE, na_strings = c("", "NA"),
          decimal_mark = ".", max_slots = 1e7)
}
\arguments{
\item{x}{a node set of \code{table} elements, or a document made by \code{\link{mox_parse}}
(meaning all its tables, nested ones included, in document order).}
\item{header}{\code{NA} takes the header from the \code{thead} rows, or when there are none
from the leading rows made only of \code{th} cells (the first row alone when every row is
one); \code{TRUE} does the same but takes the first row when neither is found; \code{FALSE}
takes no header and names the columns \code{X1}, \code{X2}, \ldots}
\item{syntactic_names}{\code{TRUE} to make the column names syntactic with
\code{\link{make.names}}; they are made unique either way.}
\item{convert}{\code{TRUE} (the default, as in rvest) to turn each column into numbers or
logicals when all its texts read as such (see Details); \code{FALSE} keeps every cell's text
as it reads.}
\item{na_strings}{the texts read as \code{NA} when \code{convert} is \code{TRUE}.}
\item{decimal_mark}{\code{"."} or \code{","}: the decimal mark of numbers when
\code{convert} is \code{TRUE}; the other one is the grouping mark.}
\item{max_slots}{the most grid slots (rows times columns) accepted for all the tables of one call
together.}
}
\details{
Cells are read as reading text (see \code{\link{mox_text}}) with no-break spaces as plain
spaces: whitespace collapses, and a \code{br} or a list item starts a new line within the
cell. A column's name joins the texts of the distinct header cells over it, top to bottom, so
a heading spanning two columns above two sub-headings names them \code{"Group A"} and
\code{"Group B"}; a column without header text is named \code{X} and its number.

Conversion guesses each column's type the way readr does: the texts in \code{na_strings}
become \code{NA}; a column whose other texts are all \code{TRUE}, \code{FALSE}, \code{T},
\code{F}, \code{true} or \code{false} becomes logical (so does a column of \code{NA} only); one
whose texts are all numbers becomes double. A number may group its digits in threes with the
grouping mark or a space (\code{1,000}, \code{12 345}), carry a sign (also the minus sign
U+2212), a decimal part, an exponent, and a trailing percent sign, which is dropped
(\code{"12\%"} reads as 12, as readr's \code{parse_number()} reads it). Anything else keeps the
column as text: numbers with units or currency signs (\code{"5 kg"}, \code{"$5"}), and numbers
with a leading zero (\code{"007"}), which are codes more often than quantities.
Convert is on by default because most tables hold numbers that a script wants as numbers, and
a guess that keeps a column's text whenever one cell does not read is safe to make.
}
\value{
A list of data frames, one per table, whatever the number of tables. A table with a
\code{caption} element keeps the caption's text in the attribute \code{"caption"} of its
frame. Columns are character vectors unless \code{convert} turns them into numbers or
logicals.
Cells that overlap are an error of class \code{"moxdom_table_overlap"} with fields
\code{table} (the table's node id), \code{row} and \code{cell}; a table larger than
\code{max_slots} is an error of class \code{"moxdom_limit"}. Both also carry
\code{"moxdom_error"}.
}
\seealso{\code{\link{mox_text}} for the text of other elements, \code{\link{mox_select}} to pick tables.}
\examples{
doc <- mox_parse("
<table>
  <thead><tr><th rowspan=2>City<th colspan=2>Population</tr>
         <tr><th>2000<th>2020</tr></thead>
  <tr><td>Aden<td>1,000<td>1,200</tr>
  <tr><td>Bree<td colspan=2>unknown</tr>
</table>")
mox_table(doc)[[1]]
mox_table(doc, header = FALSE)[[1]]
mox_table(mox_parse("<table><tr><td>1,000<td>x<tr><td>2.5\%<td>NA</table>"))
mox_table(mox_parse("<table><caption>Prices</caption><tr><td>1,5</table>"), decimal_mark = ",")
}
