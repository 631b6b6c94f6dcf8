\name{mox_nodes}
\alias{mox_nodes}
\alias{moxdom_nodes}
\alias{length.moxdom_nodes}
\alias{[.moxdom_nodes}
\alias{[[.moxdom_nodes}
\alias{c.moxdom_nodes}
\alias{rev.moxdom_nodes}
\alias{as.list.moxdom_nodes}
\alias{unique.moxdom_nodes}
\alias{format.moxdom_nodes}
\alias{print.moxdom_nodes}
\title{Node sets}
\description{
A node set, of class \code{"moxdom_nodes"}, holds a document and some of its nodes. The
selection and navigation functions return node sets; a set keeps its document alive.
}
\usage{
\method{length}{moxdom_nodes}(x)
\method{[}{moxdom_nodes}(x, i)
\method{[[}{moxdom_nodes}(x, i)
\method{c}{moxdom_nodes}(...)
\method{rev}{moxdom_nodes}(x)
\method{as.list}{moxdom_nodes}(x, ...)
\method{unique}{moxdom_nodes}(x, incomparables = FALSE, ...)
\method{format}{moxdom_nodes}(x, tag_width = 50L, text_width = 30L, ...)
\method{print}{moxdom_nodes}(x, n = 10L, ...)
}
\arguments{
\item{x}{a node set.}
\item{i}{positions or a logical vector for \code{[}; one position for \code{[[}.}
\item{...}{node sets of one document, for \code{c}; unused otherwise.}
\item{incomparables}{unused.}
\item{tag_width}{the most characters of a start tag that \code{format} shows.}
\item{text_width}{the most characters of an element's text that \code{format} shows.}
\item{n}{how many nodes \code{print} shows.}
}
\value{
\code{[}, \code{[[}, \code{c}, \code{rev} and \code{unique} return node sets, and
\code{as.list} a list of one-node sets (so \code{lapply} visits the nodes); \code{c} keeps the
order of its arguments and refuses sets of different documents. \code{format} returns one line
per node: a short start tag for an element, \code{#document} or \code{#fragment} for the root,
and \code{<NA>} for an \code{NA} entry. \code{print} shows the count and the first \code{n}
nodes.
}
\seealso{\code{\link{mox_select}} and \code{\link{mox_navigation}}, which return node sets.}
\examples{
doc <- mox_parse("<ul><li class=a>One<li>Two<li>Three</ul>")
items <- mox_select(doc, "li")
length(items)
items[2:3]
items[[1]]
rev(items)
unique(c(items[1], items))
format(items)
vapply(items, function(item) mox_attr(item, "class"), "")
}
