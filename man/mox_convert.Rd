\name{mox_convert}
\alias{mox_convert}
\title{Convert many pages to Markdown, text or HTML files}
\description{
Reads pages from files, folders and URLs, converts each one and writes the result to a file of
its own in \code{output_dir}, with a progress bar. The pages are shared among the workers of
the \pkg{future} plan in force: \code{future::plan(multisession)} uses the cores of this
machine, \code{future::plan(cluster)} or a \pkg{future.batchtools} plan other machines, and the
default plan converts the pages one after another in this session. Each worker reads and
parses its own pages; no document crosses from one R process to another.
}
\usage{
mox_convert(x, output_dir, to = "markdown", overwrite = FALSE, progress = TRUE, ...)
}
\arguments{
\item{x}{a character vector of file paths, folders and URLs (\code{http}, \code{https},
\code{file}). A folder stands for its \code{.html} and \code{.htm} files, in its subfolders
too, in name order.}
\item{output_dir}{the folder to write to; it is created when missing.}
\item{to}{\code{"markdown"} (\code{\link{mox_markdown}}, files \code{.md}), \code{"text"}
(\code{\link{mox_text}}, files \code{.txt}) or \code{"html"} (\code{\link{mox_html}}, files
\code{.html}).}
\item{overwrite}{\code{FALSE} to skip pages whose output file exists, so that a run that was
stopped can be run again to finish; \code{TRUE} to convert every page again.}
\item{progress}{\code{TRUE} to show a progress bar (the \pkg{cli} package's, which shows once
a run takes more than a moment).}
\item{...}{options of \code{\link{mox_parse}} for every page: its limits (\code{max_seconds},
\code{max_depth}, \code{max_input_bytes}, ...), \code{encoding}, \code{timeout},
\code{user_agent}.}
}
\details{
A page that cannot be read, parsed within the limits or converted is reported and the run goes
on; so is a folder with no pages, and every page of a worker that died.

Each output file is named after its input: a file's name without its extension (for a folder's
pages, their path inside the folder), or a URL's host and path. Characters other than
letters, digits, \code{"-"} and \code{"_"} become \code{"_"}, so no name reaches outside
\code{output_dir}; names that repeat, ignoring case, get \code{"-2"}, \code{"-3"}, ... in
input order, so the same inputs always map to the same files. Files are written under a
temporary name and renamed into place: an interrupted run leaves no partial output.
}
\value{
A data frame with one row per page, in the order of \code{x}: \code{input} (the page's path or
URL), \code{output} (the file written or skipped; \code{NA} for an empty folder),
\code{status} (\code{"ok"}, \code{"skipped"} or \code{"error"}), \code{message} (why a page
failed or was skipped, else \code{""}), \code{bytes} (the size of the output file) and
\code{seconds} (time spent on the page).
}
\examples{
pages <- file.path(tempdir(), "pages")
dir.create(pages, showWarnings = FALSE)
writeLines("<h1>First</h1><p>One <a href='b.html'>link</a>.</p>", file.path(pages, "a.html"))
writeLines("<h1>Second</h1><ul><li>x<li>y</ul>", file.path(pages, "b.html"))
out <- file.path(tempdir(), "markdown")
report <- mox_convert(c(pages, mox_example(), "missing.html"), out, progress = FALSE)
report[, c("input", "status", "message")]
readLines(file.path(out, "b.md"))
# A second run skips what is already written.
mox_convert(pages, out, progress = FALSE)$status
\dontrun{
# Two worker processes on this machine; the plan is restored afterwards.
old <- future::plan(future::multisession, workers = 2)
mox_convert("site-mirror/", "markdown/", max_seconds = 5)
future::plan(old)
}
}
