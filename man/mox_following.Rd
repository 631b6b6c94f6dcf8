\name{mox_following}
\alias{mox_following}
\alias{mox_preceding}
\title{The siblings after or before nodes, up to one that matches a selector}
\description{
\code{mox_following} finds the element siblings that come after each node, in order, up to
(and without) the first one that matches \code{until}; \code{mox_preceding} those that come
before it, back to the first that matches. The typical use is the section under a heading:
the elements after an \code{h2} up to the next \code{h2}.
}
\usage{
mox_following(x, until = NULL, max_work = Inf)
mox_preceding(x, until = NULL, max_work = Inf)
}
\arguments{
\item{x}{a node set, or a document (whose root has no siblings). Any node may start a run,
a text node too.}
\item{until}{\code{NULL} for every sibling in that direction, or one CSS selector (see
\code{\link{mox_select}}): the run ends before the first sibling that matches it.}
\item{max_work}{the most work the call may do for \code{until}, counted as in \code{\link{mox_select}};
\code{Inf} for no limit. A call that needs more fails with an error of class
\code{"moxdom_budget"}.}
}
\value{
A node set of elements, each once, in document order: the runs of all the nodes joined. For
one run per node, call the function on each node (\code{lapply(as.list(x), mox_following,
until = "h2")}).
}
\seealso{\code{\link{mox_siblings}} for every sibling, \code{\link{mox_sibling}} for the next
or previous one.}
\examples{
doc <- mox_parse(paste0(
  "<h2>News</h2><p>One</p><p>Two</p>",
  "<h2>Sport</h2><p>Three</p><ul><li>x</li></ul><h2>Weather</h2>"))
news <- mox_select_first(doc, "h2")
mox_following(news, until = "h2")
mox_text(mox_following(mox_select(doc, "h2"), until = "h2, ul"))
lapply(as.list(mox_select(doc, "h2")), function(h) mox_text(mox_following(h, until = "h2")))
mox_preceding(mox_select_first(doc, "ul"), until = "h2")
}
