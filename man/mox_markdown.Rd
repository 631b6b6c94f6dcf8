\name{mox_markdown}
\alias{mox_markdown}
\title{Convert HTML to Markdown}
\description{
Converts a document, or each node of a node set, to CommonMark Markdown with GitHub-style
pipe tables. Headings, paragraphs, block quotes, nested lists, fenced code blocks, emphasis,
links, images and simple tables keep their structure; scripts, styles, templates and the
document's head are left out, and text that would read as Markdown syntax is escaped.
}
\usage{
mox_markdown(x, base_url = NULL, unsafe_urls = c("drop", "keep"), url_rewrite = NULL,
             tables = c("pipe", "html", "blocks"), main = FALSE, exclude = NULL,
             drop_decorative_images = main)
}
\arguments{
\item{x}{a document from \code{\link{mox_parse}}, which stands for its root node, or a node
set.}
\item{base_url}{\code{NULL}, or the absolute URL the document was fetched from. Relative link
and image destinations are resolved against it as browsers resolve them (see
\code{\link{mox_url_absolute}}; a user name and password in the base are left out), or against the document's
\code{<base href>} when it has one, itself resolved against \code{base_url}. \code{NULL}
means the URL the document was read from when \code{\link{mox_parse}} fetched it over http or
https; a local file or a string keeps its relative links. Without any base, destinations are
written as they are.}
\item{unsafe_urls}{\code{"drop"} (the default) removes every link or image whose scheme is
\code{javascript:}, \code{vbscript:} or \code{file:}, and every link (not image) whose scheme
is \code{data:}, writing a link's text and an image's alt text in its
place; \code{"keep"} writes them as they are.}
\item{url_rewrite}{\code{NULL}, or a function called once with the character vector of every
link and image destination inside \code{x} (after resolution) that returns a character vector
of the same length with the destinations to write; an \code{NA} element keeps the URL it was
given.}
\item{tables}{how tables are written. \code{"pipe"} (the default) writes every table as a
pipe table so that its rows and columns survive: paragraphs, list items and line breaks inside
a cell are joined by \code{<br>}, a code block becomes a code span, a table nested in a cell
becomes its words, and a cell spanning columns or rows is followed or continued by empty
cells. \code{"html"} writes a table that has no pipe form (a span, or a block inside a cell)
as minimal HTML: the table structure, spans and cell text only. \code{"blocks"} writes such a
table as paragraphs, one per row with its cells separated by spaces. Tables with a pipe form
are pipe tables in every mode, and a caption is kept as a paragraph before the table.}
\item{drop_decorative_images}{\code{TRUE} leaves out images without alt text (spaces only
count as none), which are decoration to a reader, and links left with nothing to show;
\code{FALSE} writes them as \code{![](src)} and \code{[](url)}. The default follows
\code{main}: main content leaves them out, a whole page keeps them.}
\item{main}{\code{TRUE} to write, for each node, only its main content as
\code{\link{mox_main}} finds it, with the boilerplate inside it (share bars, bylines, related
links, ...) left out; \code{""} when there is none. Several main-content elements are
written one after another, a blank line apart.}
\item{exclude}{\code{NULL}, a CSS selector (matched in the whole document) or a node set of
the same document: the subtrees to leave out of the output. A selector that does not compile
is an error of class \code{"moxdom_selector_error"}.}
}
\details{
Destinations are read as a browser reads them: leading and trailing spaces and control
characters are removed, and so are tabs and line breaks inside. The scheme test for
\code{unsafe_urls} is made after that and ignores case, and it applies to the destinations
\code{url_rewrite} returns.

Nested emphasis of both kinds is kept (\code{*foo **bar***}, \code{*__x__*},
\code{foo***bar***baz}), and so is
emphasis nested in emphasis of its kind, written with the other character
(\code{*foo _bar_*}) where that reads back; link and image titles are written as quoted
titles, code spans keep their edge spaces, and a tight list stays tight when an item holds a
nested list. An empty list item is its marker alone and takes its number, an empty heading is
its marks alone, and an empty link is \code{[](url)}. A \code{title} element is never
written, and a link inside a heading that only points at a fragment and shows nothing or a
permalink mark (a pilcrow, a hash, a section sign or a link symbol) is left out.

The Markdown of one node may be at most 16 bytes per byte of the parsed input plus 1 MiB:
deeply nested quotes and lists repeat their line prefixes on every line, and a hostile page
would otherwise turn into hundreds of times its size.
}
\value{
A character vector with one Markdown string per node of \code{x}: \code{NA} for an \code{NA}
id or a node that is neither an element, a text node nor the root (a comment, say), and
\code{""} for a node with no content.
}
\section{Errors}{
Arguments of the wrong type or shape raise an error of class \code{"moxdom_argument_error"};
a released document one of class \code{"moxdom_released"}; a result longer than one R string
can hold, Markdown past its budget (status 12, \code{"output_too_large"}), or memory running
out, one of class \code{"moxdom_limit"}. All carry
\code{"moxdom_error"}.
}
\seealso{\code{\link{mox_text}} for plain text, \code{\link{mox_url_absolute}} for how links resolve, \code{\link{mox_convert}} to convert many pages to files.}
\examples{
doc <- mox_parse(file = mox_example())
cat(mox_markdown(doc))

page <- mox_parse('<base href="https://example.org/docs/">
  <h2>Links</h2>
  <p>See <a href="../guide.html#start">the guide</a>, <a href="javascript:go()">run it</a>
  or <em>read</em> <code>x_1 * 2</code>.</p>')
cat(mox_markdown(page))
cat(mox_markdown(page, unsafe_urls = "keep"))
cat(mox_markdown(page, url_rewrite = function(url) sub("^https://", "http://", url)))

functions <- mox_parse('<table><tr><th>Function<th>Description
  <tr><td><code>abs(x)</code><td><p>Absolute value.</p><p>Also for <em>integers</em>.</p>
  <tr><td colspan=2>See also <code>sign(x)</code>.</table>
  <p><img src="rule.png"> <img src="plot.png" alt="A plot"></p>')
cat(mox_markdown(functions))                       # every table a pipe table
cat(mox_markdown(functions, tables = "html"))      # tables without a pipe form as HTML
cat(mox_markdown(functions, tables = "blocks"))    # ... or as paragraphs
cat(mox_markdown(functions, drop_decorative_images = TRUE))

nested <- mox_parse("<p><em>a <em>b</em></em></p><ol><li>one<li><li>three</ol><h2></h2>")
cat(mox_markdown(nested))                          # *a _b_*, an empty item "2.", "##"
}
