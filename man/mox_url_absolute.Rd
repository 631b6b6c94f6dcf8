\name{mox_url_absolute}
\alias{mox_url_absolute}
\title{Make URLs absolute against a document's base URL}
\description{
Resolves URL references, such as the \code{href} of links, against a base URL as browsers do (the WHATWG URL standard's parser):
the document's first \code{<base href>} (itself resolved against the document's URL), else
the URL the document was read from (the final URL after redirects, or a \code{file://} URL for
a file).
}
\usage{
mox_url_absolute(x, urls)
}
\arguments{
\item{x}{a document from \code{\link{mox_parse}}, a node set (meaning its document), or one base
URL as a string.}
\item{urls}{a character vector of URL references, relative or absolute.}
}
\details{
As browsers do, white space and control characters around a reference are dropped, tabs and
newlines inside it removed, and \code{"\\\\"} read as \code{"/"} in the special schemes
(http, https, ws, wss, ftp, file); \code{"."} and \code{".."} segments, also written with
\code{"\%2e"}, are removed from the resolved path; \code{"http:g"} is relative to an http base;
schemes and host names fold to lower case, default ports are dropped, numeric hosts are
written as IPv4 addresses and IPv6 addresses in their shortest form. Unlike a browser, no percent-encoding is added: non-ASCII
characters and spaces stay as written, and so do Unicode host names.
}
\value{
A character vector as long as \code{urls}: each reference made absolute; \code{NA} where it is
\code{NA}, not a valid URL (an empty host in http, a bad port), or relative while there is no
absolute base URL (a document parsed from a string or raw bytes has none unless it holds an
absolute \code{<base href>}) or the base is opaque (\code{mailto:}, \code{data:}: only a
fragment resolves against it).
}
\seealso{\code{\link{mox_attr}} to read links, \code{\link{mox_markdown}}, whose links resolve the same way.}
\examples{
mox_url_absolute("https://example.org/docs/guide/intro.html",
                 c("setup.html", "../api/", "/", "#top", "https://other.example/x"))
doc <- mox_parse(mox_example())
mox_url_absolute(doc, "images/logo.png")
doc <- mox_parse("<base href='https://example.org/a/'><a href='../b.html'>b</a>")
mox_url_absolute(doc, "../b.html")
}
