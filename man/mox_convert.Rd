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
mox_convert(x, output_dir, to = "markdown", overwrite = FALSE, progress = TRUE,
            pattern = html_file_pattern, main = FALSE, exclude = NULL, base_url = NULL,
            url_rewrite = NULL, unsafe_urls = c("drop", "keep"), tables = c("pipe", "html", "blocks"),
            ...)
}
\arguments{
\item{x}{a character vector of file paths, folders and URLs (\code{http}, \code{https},
\code{file}). A folder stands for its files whose names match \code{pattern}, in its
subfolders too, in byte order of their paths; hidden files and folders are left out, links to folders
are not followed (a link to a folder of pages can be given as an input of its own), and a link
to a file is read as the file it points to.}
\item{output_dir}{the folder to write to; it is created when missing.}
\item{to}{\code{"markdown"} (\code{\link{mox_markdown}}, files \code{.md}), \code{"text"}
(\code{\link{mox_text}}, files \code{.txt}) or \code{"html"} (\code{\link{mox_html}}, files
\code{.html}).}
\item{overwrite}{\code{FALSE} to skip pages whose output file the same source wrote in an
earlier run, so that a run that was stopped can be run again to finish; \code{TRUE} to convert
every page again, replacing those files.}
\item{progress}{\code{TRUE} to show a progress bar (the \pkg{cli} package's): pages done of
the total, shown from the start.}
\item{pattern}{a regular expression (matched without regard to case) that the names of a
folder's pages match. The default, \code{"\\\\.(x|s)?html?(\\\\.gz)?$"}, takes \code{.htm},
\code{.html}, \code{.xhtml} and \code{.shtml} files, compressed with gzip (\code{.gz}) or not;
\code{pattern = "\\\\.(html?|php)$"} takes pages saved with a \code{.php} name too. A
\code{.gz} page is read inflated.}
\item{main}{\code{TRUE} to write only each page's main content, as \code{\link{mox_main}}
finds it, with the boilerplate inside it left out (see \code{main} in \code{\link{mox_text}}).}
\item{exclude}{\code{NULL}, or a CSS selector: the elements it matches in each page are left
out with their contents. A selector that does not compile is an error of class
\code{"moxdom_selector_error"} before any page is read.}
\item{base_url, url_rewrite, unsafe_urls, tables}{for \code{to = "markdown"}, as in
\code{\link{mox_markdown}}, for every page: \code{base_url} resolves the relative links of
every page against one URL (by default a page fetched over http or https is resolved against
its own URL), \code{url_rewrite} is called once per page. Other formats write links as the
page has them, and refuse these arguments.}
\item{...}{options of \code{\link{mox_parse}} for every page: its limits (\code{max_seconds},
\code{max_depth}, \code{max_input_bytes}, ...), \code{encoding}, \code{timeout},
\code{user_agent}. Unless given, \code{max_seconds} is 60: no page a person wrote takes that
long to parse, and a hostile one does not hold a worker for many minutes (\code{Inf} lifts the
limit).}
}
\details{
A page that cannot be read, parsed within the limits or converted is reported and the run goes
on; so is a folder with no pages, a file that is not a regular file (a pipe, a socket, a
device: it is never opened), and every page of a worker that died. A chunk of pages whose
worker died is tried once more, a page at a time, after the plan's workers are started afresh
(by setting the same plan again); a page that fails again is reported as an error.

Each output file's name is a function of its source: a folder's pages mirror their paths inside
the folder (\code{site/a/index.html} gives \code{a/index.md}), a file takes its own name
without its extension, and a URL its host and path (without user name, password, query or
fragment) followed by \code{"-"} and the first 8 hex digits of the MD5 of the whole URL. Each
part is cut to 120 bytes at a character boundary; characters other than letters, digits,
\code{"-"} and \code{"_"} become \code{"_"} (bytes of a file name that is not UTF-8 show as
their hex digits), so no name reaches outside \code{output_dir}, whatever the locale.

The output folder keeps a manifest, \code{.moxdom-sources}, of which source wrote each file.
A page is skipped (or, with \code{overwrite = TRUE}, replaced) only when the manifest says its
own source wrote the file there; a source keeps the name it had in earlier runs. A name that
this run, another source or a file the manifest does not account for already holds is never
taken over: the page gets \code{"-2"}, \code{"-3"}, ... instead (names compared without regard
to case), so a page converted into the folder it came from never replaces itself. A folder's
files that the manifest lists as outputs are not read as pages, nor anything under the output
folder when it lies inside the input folder.

Files are written under a temporary name, checked (a warning while writing, such as a full
disk, or fewer bytes on disk than written is an error, and the earlier file stays), and then
put in place: a new name is created only if it is still free (a hard link, which replaces
nothing), so two runs writing into one folder at once never replace each other's files
silently; the later one reports an error for that page instead. An interrupted run leaves no
partial output.

A batch scheduler runs the conversion through \pkg{future.batchtools}: each chunk of pages
becomes one job, and every job's worker reads and writes its pages on a file system the
nodes share (the output folder must be on one). On a Slurm cluster, with a template such as
\code{batchtools.slurm.tmpl} (see the \pkg{batchtools} documentation) in the working folder:
\preformatted{
future::plan(future.batchtools::batchtools_slurm,
             template = "batchtools.slurm.tmpl",
             resources = list(ncpus = 1, memory = 2048, walltime = 3600))
report <- mox_convert("/shared/site-mirror/", "/shared/markdown/")
}
A backend with no set number of workers (a scheduler) gets chunks of up to 20 pages, as for
32 workers; \code{future::plan(future::cluster, workers = ...)} runs the chunks on a PSOCK
cluster of other machines.

\code{to = "html"} writes UTF-8 and says so: every \code{<meta>} that declares a charset is
left out and \code{<meta charset="UTF-8">} opens the head.
}
\value{
A data frame with one row per page, in the order of \code{x}: \code{input} (the page's path or
URL), \code{output} (the file written, skipped or not written; \code{NA} for an empty folder),
\code{status} (\code{"ok"}, \code{"skipped"} or \code{"error"}), \code{message} (why a page
failed or was skipped, else \code{""}), \code{bytes} (the size of the output file) and
\code{seconds} (time spent on the page). Its attribute \code{"left_out"} holds the paths of
the files in the folders given whose names \code{pattern} does not match (hidden files
aside), so that no file is skipped unseen.
}
\seealso{\code{\link{mox_markdown}}, \code{\link{mox_text}} and \code{\link{mox_html}} for what is written; \code{\link{mox_parse}} for the options in \code{...}; the vignette \code{vignette("scraping", package = "moxdom")}.}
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
# Only the main content of each page, lists left out, links resolved against one URL.
mox_convert(pages, file.path(tempdir(), "main"), main = TRUE, exclude = "ul",
            base_url = "https://example.org/docs/", progress = FALSE)$status
\dontrun{
# Two worker processes on this machine; the plan is restored afterwards.
old <- future::plan(future::multisession, workers = 2)
mox_convert("site-mirror/", "markdown/", max_seconds = 5)
future::plan(old)
}
}
