\name{mox_filter_text}
\alias{mox_filter_text}
\title{Keep the nodes whose text matches a pattern}
\description{
Keeps the nodes of a set whose text, as \code{\link{mox_text}} gives it, matches a regular
expression or contains a literal string: what other tools offer as a \code{:contains()}
pseudo-class, which is not CSS.
}
\usage{
mox_filter_text(x, pattern, fixed = FALSE, ignore_case = FALSE)
}
\arguments{
\item{x}{a node set, or a document.}
\item{pattern}{one string: a Perl-compatible regular expression, or with \code{fixed = TRUE}
a literal string.}
\item{fixed}{\code{TRUE} to match \code{pattern} as a literal string.}
\item{ignore_case}{\code{TRUE} to match without regard to case.}
}
\value{
A node set: the nodes of \code{x} whose text matches, in the order of \code{x}. \code{NA}
entries are dropped.
}
\seealso{\code{\link{mox_select}} to select by CSS, \code{\link{mox_text}} for the text matched.}
\examples{
doc <- mox_parse("<ul><li>Next page</li><li>Previous page</li><li>Index</li></ul>")
items <- mox_select(doc, "li")
mox_filter_text(items, "page$")
mox_filter_text(items, "NEXT", ignore_case = TRUE)
mox_filter_text(items, "(x)", fixed = TRUE)
}
