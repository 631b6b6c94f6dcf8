\name{mox_navigation}
\alias{mox_navigation}
\alias{mox_type}
\alias{mox_name}
\alias{mox_namespace}
\alias{mox_parent}
\alias{mox_children}
\alias{mox_sibling}
\alias{mox_siblings}
\alias{mox_ancestors}
\alias{mox_attr}
\alias{mox_attrs}
\title{Walk a document: kinds, names, relatives and attributes of nodes}
\description{
Each function takes a node set, or a document (its root node), and answers for every node.
Functions with one answer per node give it in the order of the set, \code{NA} where a node has
none; \code{mox_children}, \code{mox_siblings} and \code{mox_ancestors} return every node they
find once, in document order.
}
\usage{
mox_type(x)
mox_name(x)
mox_namespace(x)
mox_parent(x)
mox_children(x, elements_only = TRUE)
mox_sibling(x, which = c("next", "previous"), elements_only = TRUE)
mox_siblings(x, elements_only = TRUE)
mox_ancestors(x)
mox_attr(x, name, default = NA_character_)
mox_attrs(x)
}
\arguments{
\item{x}{a node set, or a document.}
\item{elements_only}{\code{TRUE} to pass over text, comment and other non-element nodes.}
\item{which}{\code{"next"} for the following sibling, \code{"previous"} for the preceding one.}
\item{name}{an attribute name. On HTML elements case does not matter; on SVG and MathML
elements it does, and \code{"xlink:"}, \code{"xml:"} and \code{"xmlns:"} select the
attribute's namespace (\code{"xlink:href"}).}
\item{default}{the value for nodes without the attribute.}
}
\value{
\code{mox_type}: \code{"document"}, \code{"fragment"}, \code{"doctype"}, \code{"element"},
\code{"text"}, \code{"comment"} or \code{"processing_instruction"}.
\code{mox_name}: element and doctype names. \code{mox_namespace}: the namespace URI of
elements. \code{mox_attr}: attribute values. \code{mox_attrs}: a list with a named character
vector per node. \code{mox_parent} and \code{mox_sibling}: a node set with one entry per node.
\code{mox_children}, \code{mox_siblings}, \code{mox_ancestors}: a node set. The children of a
\code{template} element are its contents; ancestors stop at the top-level element.
}
\seealso{\code{\link{mox_select}} to find nodes by CSS, \code{\link{mox_following}} for the nodes after a node, \code{\link{mox_nodes}} for what a node set is.}
\examples{
doc <- mox_parse("<ul id=menu><li>Home<li class=here>News<li>About</ul>")
mox_type(doc)
body <- mox_children(mox_children(doc))[2]
menu <- mox_children(body)
mox_attrs(menu)
here <- mox_children(menu)[2]
mox_name(here)
mox_attr(here, "class")
mox_parent(here)
mox_sibling(here)
mox_sibling(here, "previous")
mox_siblings(here)
mox_ancestors(here)
mox_namespace(here)
mox_children(here, elements_only = FALSE)
}
