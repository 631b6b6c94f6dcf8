\name{mox_info}
\alias{mox_info}
\alias{mox_example}
\title{Parser information and the example page}
\description{
\code{mox_info} reports the version of the Gumbo parser moxdom was built against, the
parser behaviours beyond the stock library that hold in this build, and the results of two
self-tests (a small parse, and the element depth limit). \code{mox_example} gives the path
of an example page shipped with the package.
}
\usage{
mox_info()
mox_example()
}
\value{
\code{mox_info} returns a list with elements \code{gumbo_version}, \code{gumbo_patches},
\code{parser_ok} and \code{depth_limit_ok}. \code{mox_example} returns a file path.
}
\seealso{\code{\link{mox_parse}}; \code{\link{moxdom-package}} for an overview.}
\examples{
mox_info()
doc <- mox_parse(file = mox_example())
mox_problems(doc)
}
