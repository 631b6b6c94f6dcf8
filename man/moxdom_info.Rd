\name{moxdom_info}
\alias{moxdom_info}
\alias{moxdom_example}
\title{Parser information and the example page}
\description{
\code{moxdom_info} reports the version of the Gumbo parser moxdom was built against, the
parser behaviours beyond the stock library that hold in this build, and the results of two
self-tests (a small parse, and the element depth limit). \code{moxdom_example} gives the path
of an example page shipped with the package.
}
\usage{
moxdom_info()
moxdom_example()
}
\value{
\code{moxdom_info} returns a list with elements \code{gumbo_version}, \code{gumbo_patches},
\code{parser_ok} and \code{depth_limit_ok}. \code{moxdom_example} returns a file path.
}
\examples{
moxdom_info()
doc <- parse_html(file = moxdom_example())
html_problems(doc)
}
