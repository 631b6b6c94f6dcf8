\name{mox_main}
\alias{mox_main}
\alias{mox_metadata}
\title{The main content of a page, and its metadata}
\description{
\code{mox_main} finds the part of a page that holds its main content, the article, leaving
the navigation, sidebars, banners, comments and footers around it. It scores the blocks of
the page by their text and link density and the shape of their sentences, semantic elements
(\code{article}, \code{main}, \code{[role=main]}, \code{[itemprop=articleBody]}), class and
id words, hidden content and a JSON-LD \code{articleBody}, and picks the element (or, for a
page of several articles, the elements) whose subtree holds the content.

\code{mox_metadata} reads a page's title, author, date published, site name, language,
canonical URL, description and image from its \code{<meta>} elements (OpenGraph,
\code{article:*}, \code{twitter:*}, \code{name="author"}, \code{name="description"}),
\code{<link rel="canonical">}, \code{<html lang>}, JSON-LD and the page itself
(\code{<title>}, the first \code{h1}).
}
\usage{
mox_main(x)
mox_metadata(x)
}
\arguments{
\item{x}{for \code{mox_main} a document made by \code{\link{mox_parse}} (meaning its root
node) or a node set, each node standing for the part of the page to search; for
\code{mox_metadata} a document.}
}
\details{
The elements \code{mox_main} returns still hold the boilerplate an article carries inside it:
share buttons, bylines and datelines, captions, related links, the heading that repeats the
page's title. \code{main = TRUE} in \code{\link{mox_text}}, \code{\link{mox_markdown}},
\code{\link{mox_html}} and \code{\link{mox_convert}} writes the same elements with that
boilerplate left out; \code{exclude} there leaves out any subtrees you choose. The document
itself is never changed.
}
\value{
\code{mox_main}: a node set of the main-content elements inside the nodes of \code{x}, in
document order and each once; an empty node set for a page without content (navigation and
footers only, an empty body), which is not an error.

\code{mox_metadata}: a named list of eight strings, \code{title}, \code{author},
\code{published}, \code{site_name}, \code{language}, \code{url}, \code{description} and
\code{image}, with whitespace collapsed; \code{NA} for what the page does not say.
\code{as.data.frame()} makes it a one-row data frame.
}
\seealso{\code{\link{mox_text}}, \code{\link{mox_markdown}} and \code{\link{mox_html}} for
\code{main = TRUE} and \code{exclude}.}
\examples{
doc <- mox_parse(paste0(
  "<title>Tea | Daily</title><meta property='og:site_name' content='Daily'>",
  "<nav><a href='/'>Home</a> <a href='/news'>News</a></nav>",
  "<article><p>The price of tea rose sharply this week, as growers reported poor harvests ",
  "after a long, dry summer. Traders expect the rise to continue.</p>",
  "<div class='share'><a href='/s'>Share</a></div>",
  "<p>Shops have already raised their prices, and some have begun to ration the most ",
  "popular blends, while customers turn to coffee.</p></article>",
  "<footer>Copyright 2026 Daily</footer>"))
mox_main(doc)
cat(mox_text(doc, main = TRUE))
cat(mox_markdown(doc, exclude = "nav, footer"))
str(mox_metadata(doc))
}
