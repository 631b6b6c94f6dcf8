\name{mox_select}
\alias{mox_select}
\alias{mox_select_first}
\alias{mox_closest}
\alias{mox_matches}
\alias{mox_outermost}
\title{Select nodes with CSS selectors}
\description{
\code{mox_select} finds every element under any of the given nodes that matches a CSS
selector. \code{mox_select_first} finds the first match under each node, \code{mox_closest}
the nearest node, starting with the node itself and going up through its ancestors, that
matches, and \code{mox_matches} tells whether each node itself matches.
\code{mox_outermost} keeps the nodes of a set that lie inside no other node of the set.
}
\usage{
mox_select(x, css, max_work = Inf)
mox_select_first(x, css, max_work = Inf)
mox_closest(x, css, max_work = Inf)
mox_matches(x, css, max_work = Inf)
mox_outermost(x)
}
\arguments{
\item{x}{a node set, or a document (which stands for its root node).}
\item{css}{one CSS selector, or a comma-separated list of them. Supported: type, universal,
\code{#id}, \code{.class} and attribute selectors (\code{[a]}, \code{=}, \code{~=}, \code{|=},
\code{^=}, \code{$=}, \code{*=}, with the \code{i} and \code{s} flags), the descendant,
\code{>}, \code{+} and \code{~} combinators, and the pseudo-classes \code{:scope},
\code{:root}, \code{:empty}, \code{:first-child}, \code{:last-child}, \code{:only-child},
\code{:nth-child()}, \code{:nth-of-type()} and \code{:not()} of one compound selector.}
\item{max_work}{the most compound-selector tests the call may make; \code{Inf} for no limit.
A call that needs more fails with an error of class \code{"moxdom_budget"}.}
}
\details{
Selection under a node looks at its descendants; \code{:scope} stands for the node itself (for
a document, its \code{html} element), so \code{":scope > p"} finds its \code{p} children.
Template contents are never selected from outside the template.

A selector that does not compile raises an error of class \code{"moxdom_selector_error"} with
fields \code{kind} (\code{"syntax"}, \code{"unsupported"}, \code{"too_complex"} or
\code{"no_memory"}), \code{position} (the 0-based byte offset of the fault) and
\code{reason}; its message shows the selector with a caret under the fault.
}
\value{
\code{mox_select} and \code{mox_outermost} return a node set in document order, each node once.
\code{mox_select_first} and \code{mox_closest} return a node set with one entry per input
node, \code{NA} where there is none. \code{mox_matches} returns a logical vector, one entry per
input node: \code{FALSE} for nodes that are not elements, \code{NA} for \code{NA} entries.
}
\examples{
doc <- mox_parse("<div class=content><h2>Title</h2><p>One <a href='/x'>Next</a></p><p>Two</div>")
mox_select(doc, "div.content > p")
mox_select(doc, "h2 + p")
links <- mox_select(doc, "a[href]")
mox_closest(links, "p")
mox_matches(mox_select(doc, "p"), ":first-child, h2 + *")
mox_select_first(mox_select(doc, "p"), "a")
mox_outermost(mox_select(doc, "div, p"))
tryCatch(mox_select(doc, "p >"), moxdom_selector_error = conditionMessage)
}
