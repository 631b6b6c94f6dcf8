\name{moxdom-package}
\alias{moxdom}
\alias{moxdom-package}
\docType{package}
\title{moxdom: HTML5 parsing, CSS selection, text, tables and Markdown}
\description{
moxdom parses HTML5 with the Gumbo parser, as a browser builds its tree, into a compact
read-only document, and answers questions about it fast: which nodes match a CSS selector,
what text a reader sees, what the tables hold, and how the page reads as Markdown. It reads
pages from strings, raw bytes, files (\code{.gz} ones too), connections and URLs in any
encoding, and converts folders of pages on parallel workers. Every parse runs under limits on
input size, memory, depth, node count and time, so hostile input ends with an error, never a
crash.
}
\section{Main functions}{
\itemize{
\item Read: \code{\link{mox_parse}} (and \code{\link{mox_problems}}, \code{\link{mox_meta}}).
\item Select: \code{\link{mox_select}}, \code{\link{mox_select_first}},
\code{\link{mox_closest}}, \code{\link{mox_filter_text}}; node sets are described in
\code{\link{mox_nodes}}.
\item Move: \code{\link{mox_parent}}, \code{\link{mox_children}}, \code{\link{mox_siblings}},
\code{\link{mox_following}} (see \code{\link{mox_navigation}}).
\item Read out: \code{\link{mox_attr}}, \code{\link{mox_text}}, \code{\link{mox_html}},
\code{\link{mox_table}}, \code{\link{mox_markdown}}, \code{\link{mox_url_absolute}}.
\item Many pages: \code{\link{mox_convert}} (files, folders and URLs to Markdown, text or
HTML files, on the workers of a \pkg{future} plan).
}
Errors are classed conditions that all carry \code{"moxdom_error"}: wrong arguments
(\code{"moxdom_argument_error"}), input that cannot be read (\code{"moxdom_io_error"}, and
\code{"moxdom_not_found"} for a string that names nothing), limits passed
(\code{"moxdom_limit"}), selectors that do not compile (\code{"moxdom_selector_error"}) and
documents that were released or sent to another R process (\code{"moxdom_released"}).
}
\section{Vignettes}{
\code{vignette("scraping", package = "moxdom")} walks through the main tasks;
\code{vignette("rvest", package = "moxdom")} sets moxdom's functions beside rvest's.
}
\seealso{\code{\link{mox_parse}}, \code{\link{mox_select}}, \code{\link{mox_convert}}}
\examples{
doc <- mox_parse("<h1>Title</h1><p>Read <a href='/more'>more</a>.</p>")
mox_text(mox_select(doc, "p"))
mox_attr(mox_select(doc, "a"), "href")
cat(mox_markdown(doc))
}
