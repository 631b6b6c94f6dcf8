\name{mox_text}
\alias{mox_text}
\alias{mox_text_raw}
\alias{mox_strings}
\title{Text of nodes: reading text, raw text and the strings beneath}
\description{
\code{mox_text} gives the text of each node as a reader sees it: whitespace collapsed to single
spaces, block elements on lines of their own, each \code{br} a line break, \code{pre} and
\code{textarea} content kept as written, and the content of \code{script}, \code{style},
\code{template}, \code{iframe}, \code{noembed} and \code{noframes}, comments and the page's
\code{title} left out. The default layout is a browser's \code{innerText}: a blank line
before and after each paragraph, a tab between table cells and a line break between rows, so
paragraphs survive for splitting text into chunks.
\code{mox_text_raw} gives the character data exactly as parsed, without any whitespace
processing. \code{mox_strings} lists the separate text strings beneath each node.
}
\usage{
mox_text(x, layout = c("browser", "lines"), trim = TRUE, nbsp_as_space = TRUE,
         drop_lists = FALSE, drop_tables = FALSE, main = FALSE, exclude = NULL)
mox_text_raw(x, deep = TRUE)
mox_strings(x)
}
\arguments{
\item{x}{a document made by \code{\link{mox_parse}} (meaning its root node) or a node set.}
\item{layout}{\code{"browser"} lays blocks out as \code{innerText} does (see Description);
\code{"lines"} writes one line break at every block boundary, paragraphs included, and a space
between table cells.}
\item{trim}{\code{TRUE} for no whitespace at either end; \code{FALSE} shows whitespace at an
end as one space.}
\item{nbsp_as_space}{\code{TRUE} (the default, as in \code{\link{mox_table}} cells and
\code{\link{mox_markdown}}) treats the no-break space (U+00A0) as whitespace: collapsed with
its neighbours, and a plain space inside preformatted text. \code{FALSE} keeps it, as a
browser does.}
\item{drop_lists}{\code{TRUE} to leave out \code{ul} and \code{ol} elements below each node,
with their contents.}
\item{drop_tables}{\code{TRUE} to leave out \code{table} elements below each node, with their
contents.}
\item{main}{\code{TRUE} to write, for each node, only its main content as
\code{\link{mox_main}} finds it, with the boilerplate inside it (share bars, bylines, related
links, ...) left out; \code{""} when there is none. Several main-content elements are
written one after another, a blank line apart.}
\item{exclude}{\code{NULL}, a CSS selector (matched in the whole document) or a node set of
the same document: the subtrees to leave out of the output. A selector that does not compile
is an error of class \code{"moxdom_selector_error"}.}
\item{deep}{\code{TRUE} for all the text beneath an element, in document order, the content of
\code{script} and \code{style} included and that of \code{template} left out; \code{FALSE} for
the text of its own child text nodes only.}
}
\value{
\code{mox_text} and \code{mox_text_raw} return a character vector with one string per node:
\code{NA} for a node that has no text of its kind (a doctype; for \code{mox_text} also a
comment or processing instruction). For a text, comment or processing-instruction node
\code{mox_text_raw} gives its own data. \code{mox_strings} returns a list with one character
vector per node, leaving out the content of \code{script}, \code{style} and \code{template}.
A result longer than one R string can hold is an error of class \code{"moxdom_limit"}.
}
\seealso{\code{\link{mox_html}} for the HTML of nodes, \code{\link{mox_table}} for tables.}
\examples{
doc <- mox_parse("<h1>Title</h1><p>One   <b>two</b><br>three</p><ul><li>a<li>b</ul>")
cat(mox_text(doc))
cat(mox_text(doc, layout = "lines"))
mox_text(doc, drop_lists = TRUE)
mox_text(doc, exclude = "h1, ul")
mox_text_raw(doc)
mox_strings(doc)
}
