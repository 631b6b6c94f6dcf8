\name{mox_nodes}
\alias{mox_nodes}
\alias{moxdom_nodes}
\alias{[.moxdom_nodes}
\alias{[[.moxdom_nodes}
\alias{[<-.moxdom_nodes}
\alias{[[<-.moxdom_nodes}
\alias{c.moxdom_nodes}
\alias{rep.moxdom_nodes}
\alias{as.list.moxdom_nodes}
\alias{as.vector.moxdom_nodes}
\alias{unlist.moxdom_nodes}
\alias{unique.moxdom_nodes}
\alias{mtfrm.moxdom_nodes}
\alias{xtfrm.moxdom_nodes}
\alias{Ops.moxdom_nodes}
\alias{as.data.frame.moxdom_nodes}
\alias{str.moxdom_nodes}
\alias{format.moxdom_nodes}
\alias{print.moxdom_nodes}
\title{Node sets}
\description{
A node set, of class \code{"moxdom_nodes"}, is a vector of nodes of one document. The selection
and navigation functions return node sets; a set keeps its document alive. Underneath it is an
integer vector of node ids, numbered in document order, with the document as an attribute, so
base R's vector verbs work on it: \code{length}, \code{[}, \code{[[}, \code{c}, \code{rev},
\code{head}, \code{tail}, \code{rep}, \code{is.na}, \code{anyNA}, \code{\%in\%}, \code{match},
\code{duplicated}, \code{unique}, \code{union}, \code{intersect}, \code{setdiff}, \code{==},
\code{!=}, \code{sort} and \code{order} (document order), \code{split}, \code{lapply},
\code{vapply}, \code{Map}, \code{str}, \code{format}, \code{print} and \code{data.frame}.
}
\usage{
\method{[}{moxdom_nodes}(x, i)
\method{[[}{moxdom_nodes}(x, i)
\method{c}{moxdom_nodes}(...)
\method{as.list}{moxdom_nodes}(x, ...)
\method{format}{moxdom_nodes}(x, tag_width = 50L, text_width = 30L, ...)
\method{print}{moxdom_nodes}(x, n = 10L, ...)
}
\arguments{
\item{x}{a node set.}
\item{i}{positions or a logical vector for \code{[}; one position for \code{[[}.}
\item{...}{node sets of one document, for \code{c}; unused otherwise.}
\item{tag_width}{the most characters of a start tag that \code{format} shows.}
\item{text_width}{the most characters of an element's text that \code{format} shows.}
\item{n}{how many nodes \code{print} shows.}
}
\value{
Subsetting, \code{c}, \code{rev}, \code{unique}, \code{sort} and the set operations return node
sets; \code{c} keeps the order of its arguments and refuses sets of different documents.
\code{as.list} gives a list of one-node sets, which is what \code{lapply}, \code{vapply} and
\code{Map} visit. \code{==} is node identity (nodes of different documents are never equal);
other arithmetic and comparison is an error. \code{as.integer} gives the bare ids.
\code{format} returns one line per node: a short start tag for an element, \code{#document} or
\code{#fragment} for the root, and \code{<NA>} for an \code{NA} entry. \code{print} shows the
count and the first \code{n} nodes.

A \code{for} loop runs over the ids underneath, as it does over the numbers of a \code{Date}
vector: loop over \code{as.list(x)}, or over \code{seq_along(x)} with \code{x[[i]]}, to visit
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
setdiff(items, items[2])
items \%in\% mox_select(doc, ".a")
sort(c(items[3], items[1]))
vapply(items, function(item) mox_attr(item, "class"), "")
for (item in as.list(items)) print(mox_text(item))
data.frame(node = items, text = mox_text(items))
}
