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
\item{css}{one CSS selector, or a comma-separated list of them; see "Supported selectors".}
\item{max_work}{the most work the call may do: one unit per simple selector tested (one more
per eight attributes of an element whose attributes it reads), sibling step and step of a
\code{:has()} search; \code{Inf} for no limit.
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
\section{Supported selectors}{
\itemize{
\item Type (\code{p}) and universal (\code{*}) selectors, \code{#id}, \code{.class}, and
attribute selectors \code{[a]}, \code{[a=v]}, \code{[a~=v]}, \code{[a|=v]}, \code{[a^=v]},
\code{[a$=v]}, \code{[a*=v]}, with the \code{i} and \code{s} flags
(\code{[href$=".pdf" i]}); \code{[xlink\\:href]} names an attribute of the XLink namespace.
\item The combinators: descendant (a space), \code{>}, \code{+} and \code{~}.
\item Tree structure: \code{:root}, \code{:scope}, \code{:empty}, \code{:first-child},
\code{:last-child}, \code{:only-child}, \code{:nth-child()}, \code{:nth-last-child()},
\code{:first-of-type}, \code{:last-of-type}, \code{:only-of-type}, \code{:nth-of-type()},
\code{:nth-last-of-type()}; the argument is \code{an+b}, \code{odd} or \code{even}, and
\code{:nth-child()} and \code{:nth-last-child()} also take \code{"an+b of S"} to count only
the siblings matching the selector list \code{S}.
\item Logic: \code{:is()} and \code{:where()} (the same here), \code{:not()}, each of a
selector list with combinators (\code{:not(.ad, nav a)}); \code{:has()} of relative
selectors (\code{:has(> img)}, \code{:has(+ dd)}, \code{:has(~ h2)}, \code{:has(p code)}).
Arguments nest up to 32 deep.
\item Links and forms, as the page's markup leaves them: \code{:any-link} and \code{:link}
(\code{a} and \code{area} with \code{href}; no link counts as visited), \code{:checked},
\code{:default}, \code{:indeterminate}, \code{:disabled}, \code{:enabled},
\code{:required}, \code{:optional}, \code{:read-only}, \code{:read-write},
\code{:placeholder-shown}.
\item Language and direction: \code{:lang()} with one or more language ranges
(\code{:lang(de, "*-CH")}), from the nearest \code{lang} or \code{xml:lang} attribute or the
page's \code{<meta http-equiv="content-language">}; \code{:dir(ltr)} and \code{:dir(rtl)}
from \code{dir} attributes, with \code{dir="auto"} and \code{bdi} decided by their first
strongly directional character.
}
Everything else is refused with an error naming what is not supported: pseudo-elements
(\code{::before}), namespace prefixes, comments, and pseudo-classes whose answer lives in a
browser rather than in the page, such as \code{:hover}, \code{:focus}, \code{:visited} and
\code{:target}. To keep nodes by their text, as \code{:contains()} does elsewhere, use
\code{\link{mox_filter_text}}.
}
\value{
\code{mox_select} and \code{mox_outermost} return a node set in document order, each node once.
\code{mox_select_first} and \code{mox_closest} return a node set with one entry per input
node, \code{NA} where there is none. \code{mox_matches} returns a logical vector, one entry per
input node: \code{FALSE} for nodes that are not elements, \code{NA} for \code{NA} entries.
}
\seealso{\code{\link{mox_attr}} and \code{\link{mox_text}} for what selected nodes hold, \code{\link{mox_navigation}} to move from them, \code{\link{mox_filter_text}} to select by text.}
\examples{
doc <- mox_parse("<div class=content><h2>Title</h2><p>One <a href='/x'>Next</a></p><p>Two</div>")
mox_select(doc, "div.content > p")
mox_select(doc, "h2 + p")
links <- mox_select(doc, "a[href]")
mox_closest(links, "p")
mox_matches(mox_select(doc, "p"), ":first-child, h2 + *")
mox_select_first(mox_select(doc, "p"), "a")
mox_outermost(mox_select(doc, "div, p"))
mox_select(doc, "p:has(> a[href])")
mox_select(doc, ":is(h2, h3) + p:not(:last-child)")
tryCatch(mox_select(doc, "p >"), moxdom_selector_error = conditionMessage)
tryCatch(mox_select(doc, "a:hover"), moxdom_selector_error = conditionMessage)
}
