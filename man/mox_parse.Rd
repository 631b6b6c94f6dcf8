\name{mox_parse}
\alias{mox_parse}
\alias{mox_release}
\alias{mox_alive}
\alias{mox_meta}
\alias{mox_problems}
\alias{mox_dump}
\alias{mox_tag_number}
\title{Parse HTML5 into a frozen document and report on it}
\description{
\code{mox_parse} parses an HTML5 document, or a fragment in the context of an element, with
the Gumbo parser and keeps the result as a compact read-only document. Every parse runs under
limits on input size, memory, element depth, problems kept, node count and time; a parse that passes
a limit fails with an error of class \code{"moxdom_limit"}. A UTF-8 byte order mark at the
start of the input is skipped; byte offsets of problems still count from the start of the input.
}
\usage{
mox_parse(x = NULL, file = NULL, fragment = NULL, keep_comments = FALSE,
           max_input_bytes = 256 * 1024^2, max_memory_bytes = 4 * 1024^3,
           max_depth = 512, max_errors = 1000, max_nodes = Inf, max_seconds = Inf)
mox_release(doc)
mox_alive(doc)
mox_meta(doc)
mox_problems(doc)
mox_dump(doc)
mox_tag_number(name)
}
\arguments{
\item{x}{a single string, or a raw vector of UTF-8 bytes.}
\item{file}{path of a file to read the bytes from, instead of \code{x}.}
\item{fragment}{\code{NULL} to parse a whole document, or the name of the context element of a
fragment parse, such as \code{"td"}; \code{"svg "} or \code{"math "} in front selects the SVG
or MathML namespace (\code{"svg path"}).}
\item{keep_comments}{\code{TRUE} to keep comment nodes.}
\item{max_input_bytes}{longest input accepted, in bytes.}
\item{max_memory_bytes}{memory budget of the parse, in bytes.}
\item{max_depth}{deepest element nesting allowed.}
\item{max_errors}{most parse problems kept; \code{Inf} keeps all.}
\item{max_nodes}{most nodes in the document.}
\item{max_seconds}{longest time the parse may take, in seconds; \code{Inf} for no limit. A
parse can also be interrupted by the user; it then releases everything before the interrupt
is raised.}
\item{doc}{a document made by \code{mox_parse}.}
\item{name}{an element name.}
}
\value{
\code{mox_parse} returns a document handle of class \code{"moxdom_document"}.
\code{mox_meta} returns a list of statistics (input bytes, parse peak bytes, quirks mode,
problem count, node and attribute counts, frozen bytes, whether it is a fragment, the root id).
\code{mox_problems} returns a data frame of parse problems with their stage, code, line,
column and byte offset; its attribute \code{"truncated"} says whether problems were dropped.
\code{mox_dump} returns the tree as one string in the html5lib tree-test format.
\code{mox_alive} is \code{TRUE} while the document is parsed and not released;
\code{mox_release} frees it at once. \code{mox_tag_number} gives the parser's tag number.
A document handle does not survive \code{saveRDS}: one read back is not alive.
}
\examples{
doc <- mox_parse("<!DOCTYPE html><title>Hi</title><p class=x>One<p>Two")
doc
mox_meta(doc)$n_nodes
mox_problems(mox_parse("<p></b>"))
cat(mox_dump(mox_parse("<td>cell", fragment = "tr")))
mox_release(doc)
}
