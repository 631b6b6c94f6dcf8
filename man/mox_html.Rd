\name{mox_html}
\alias{mox_html}
\alias{as.character.moxdom_nodes}
\title{HTML of nodes}
\description{
Serializes each node back to HTML: the node with its own markup, or only what lies inside it.
Void elements are written without end tags, text is escaped except inside \code{script},
\code{style} and the other raw-text elements, and attribute values are always quoted.
Pretty printing puts block elements on lines of their own, indented by two spaces per level;
it never changes what is inside \code{pre}, \code{textarea}, \code{script} and the like.
}
\usage{
mox_html(x, inner = FALSE, pretty = FALSE, main = FALSE, exclude = NULL)
\method{as.character}{moxdom_nodes}(x, ...)
}
\arguments{
\item{x}{a document made by \code{\link{mox_parse}} (meaning its root node) or a node set.}
\item{inner}{\code{TRUE} for the contents of each node without its own start and end tags.}
\item{pretty}{\code{TRUE} to lay block elements out on indented lines.}
\item{main}{\code{TRUE} to write, for each node, only its main content as
\code{\link{mox_main}} finds it, with the boilerplate inside it (share bars, bylines, related
links, ...) left out; \code{""} when there is none. Several main-content elements are
written one after another, each on a line of its own.}
\item{exclude}{\code{NULL}, a CSS selector (matched in the whole document) or a node set of
the same document: the subtrees to leave out of the output. A selector that does not compile
is an error of class \code{"moxdom_selector_error"}.}
\item{...}{not used.}
}
\value{
A character vector with one string per node (\code{NA} for an \code{NA} node). The root of a
document has no markup of its own, so for a document \code{inner} makes no difference.
\code{as.character} of a node set is \code{mox_html(x)}. A result longer than one R string can
hold is an error of class \code{"moxdom_limit"}.
}
\seealso{\code{\link{mox_text}} for the text of nodes.}
\examples{
doc <- mox_parse("<div><p>One &amp; <b>two</b><p>three<br></div>", fragment = "body")
mox_html(doc)
cat(mox_html(doc, pretty = TRUE))
}
