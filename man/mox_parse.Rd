\name{mox_parse}
\alias{mox_parse}
\alias{mox_release}
\alias{mox_alive}
\alias{mox_meta}
\alias{mox_problems}
\alias{mox_dump}
\alias{mox_tag_number}
\alias{as.character.moxdom_document}
\title{Parse HTML5 into a frozen document and report on it}
\description{
\code{mox_parse} parses an HTML5 document, or a fragment in the context of an element, with
the Gumbo parser and keeps the result as a compact read-only document. It reads HTML text, raw
bytes, a file, a connection or a URL, and decodes bytes from the encoding the page is in. Every
parse runs under limits on input size, memory, element depth, problems kept, node count and
time; a parse that passes a limit fails with an error of class \code{"moxdom_limit"}. A UTF-8
byte order mark at the start of the input is skipped; byte offsets of problems still count from
the start of the input.
}
\usage{
mox_parse(x = NULL, file = NULL, fragment = NULL, keep_comments = FALSE,
           max_input_bytes = 256 * 1024^2, max_memory_bytes = 4 * 1024^3,
           max_depth = 512, max_errors = 1000, max_nodes = Inf, max_seconds = Inf,
           encoding = NULL, timeout = 30, user_agent = NULL)
mox_release(doc)
mox_alive(doc)
mox_meta(doc)
mox_problems(doc)
mox_dump(doc)
mox_tag_number(name)
}
\arguments{
\item{x}{what to parse: a single string (HTML text, a file path or a URL, see Details), a raw
vector of bytes, or a connection.}
\item{file}{path of a file to read the bytes from, instead of \code{x}.}
\item{fragment}{\code{NULL} to parse a whole document, or the name of the context element of a
fragment parse, such as \code{"td"}; \code{"svg "} or \code{"math "} in front selects the SVG
or MathML namespace (\code{"svg path"}).}
\item{keep_comments}{\code{TRUE} to keep comment nodes.}
\item{max_input_bytes}{longest input accepted, in bytes. It holds for the bytes as read (a
file larger than this is not read; a download stops as soon as it passes it) and for their
UTF-8 form.}
\item{max_memory_bytes}{memory budget of the parse, in bytes. Decoding from an encoding other
than UTF-8 counts too: the input and its UTF-8 output (for the multi-byte encodings decoded
through iconv, seven bytes per input byte) are checked before decoding starts.}
\item{max_depth}{deepest element nesting allowed.}
\item{max_errors}{most parse problems kept; \code{Inf} keeps all.}
\item{max_nodes}{most nodes in the document.}
\item{max_seconds}{longest time the parse may take, in seconds; \code{Inf} for no limit. A
parse can also be interrupted by the user; it then releases everything before the interrupt
is raised.}
\item{encoding}{\code{NULL} to find the encoding of bytes as the HTML standard does, or a label
of the WHATWG Encoding Standard (\code{"windows-1252"}, \code{"shift_jis"}, \code{"gbk"}, ...)
that overrides the server's charset and the page's declaration. A byte order mark still wins.
With a string, its stored bytes are read in this encoding.}
\item{timeout}{seconds an http or https URL's whole transfer may take. Files (and \code{file://}
URLs) are read only when they are regular files, which never block; a connection is read as
it gives its bytes.}
\item{user_agent}{the User-Agent header sent with URL requests; \code{NULL} sends
\code{"moxdom/VERSION"}.}
\item{doc}{a document made by \code{mox_parse}.}
\item{name}{an element name.}
}
\details{
A single string \code{x} is read by the first rule that holds:
\itemize{
\item wrapped in \code{I()}: HTML text;
\item it matches \code{^(https?|file)://} (in any case) and holds no white space: a URL,
fetched with the curl package, following redirects;
\item it holds \code{"<"} or a line break: HTML text;
\item it begins as a URL does (\code{"scheme://"}) but is not one that can be read (it holds
white space, or its scheme is not http, https or file): an error;
\item it names an existing file (or folder): a file path;
\item it looks like a host name (\code{"www.example.org"}, \code{"example.com/page"}) or a
path (\code{"no/such/page"}, \code{"page.html"}, \code{"notes.txt"}, \code{"~/x"}): an
error, since it names nothing;
\item anything else: HTML text.
}
A string that names nothing is an error of classes \code{"moxdom_not_found"} and
\code{"moxdom_io_error"}, with the string in field \code{input}, saying what the string was
taken for; \code{I(x)} parses such a string as text instead.

A string from an untrusted source (a form field, a database, another page) must be wrapped
in \code{I()} to be read as HTML: unwrapped, \code{"/etc/passwd"} or \code{"~/.ssh/config"}
would read that file and \code{"http://10.0.0.1/admin"} or \code{"file:///proc/self/environ"}
would fetch that URL, putting local files or internal services into the result.

A connection is read from where it stands; one that comes closed is opened and closed again.
A \code{textConnection} holds text, and is parsed as such; so does a text-mode connection that
converts from an encoding of its own (\code{file(path, "r", encoding = "latin1")}), whose lines
are text already. A connection that comes closed with an encoding of its own is read as bytes
in that encoding (when \code{encoding} does not say otherwise). R's text-mode reading cannot
hold NUL bytes: a text-mode connection loses them, and a binary one (\code{"rb"}) keeps them.

A file is read only when it is a regular file (or a link to one); a folder, a pipe, a socket
or a device is an error, and so is a file that cannot be opened, with the reason and the path
in field \code{path}. A \code{file://} URL names a file on this machine (its host empty or
\code{localhost}) and is read as that file. An http or https answer compressed with gzip, and
a file or URL whose name ends in \code{.gz}, are inflated, under \code{max_input_bytes} too.

Bytes are decoded as the HTML standard's encoding sniffing decides: a byte order mark (UTF-8,
UTF-16LE, UTF-16BE), else \code{encoding}, else the charset of the server's
\code{Content-Type}, else a \code{<meta charset>} or \code{<meta http-equiv="Content-Type">}
found by the standard's prescan of the first 1024 bytes, else a guess. The guess is UTF-8
when the bytes are UTF-8, or mostly so (a few damaged bytes become U+FFFD); otherwise ICU's
encoding detector (through the stringi package, when it is installed) names the encoding when
it is confident, and windows-1252, the standard's fallback for legacy pages, is taken when it
is not or stringi is missing. A guessed legacy encoding is recorded in the document's encoding
and reported by \code{mox_problems} as a problem of stage \code{"input"} and code
\code{"encoding-guessed"}. Labels are mapped through
the WHATWG Encoding Standard's table (so \code{"iso-8859-1"} and \code{"us-ascii"} mean
windows-1252). The single-byte encodings decode through the standard's own indexes, UTF-16 and
x-user-defined by its rules, and the multi-byte encodings through the system's iconv. Each
invalid byte sequence becomes U+FFFD. HTML given as a string is text
already and is not sniffed.

Failures to read are errors of class \code{"moxdom_io_error"} (with field \code{url}, and
\code{http_status} for an HTTP error status); input longer than \code{max_input_bytes} is an
error of class \code{"moxdom_limit"} with code 1.
}
\value{
\code{mox_parse} returns a document handle of class \code{"moxdom_document"} with the
attributes \code{"encoding"} (the encoding the input was decoded from, by its WHATWG name),
\code{"url"} (the final URL after redirects, a \code{file://} URL for a file, else
\code{NA}) and \code{"source"} (\code{"string"}, \code{"raw"}, \code{"file"},
\code{"connection"} or \code{"url"}).
\code{mox_meta} returns a list of statistics (input bytes, parse peak bytes, quirks mode,
problem count, node and attribute counts, frozen bytes, whether it is a fragment, the root id,
the encoding and the URL).
\code{mox_problems} returns a data frame of parse problems with their stage, code, line,
column and byte offset (an encoding guess first, at stage \code{"input"}); its attribute \code{"truncated"} says whether problems were dropped.
\code{mox_dump} returns the tree as one string in the html5lib tree-test format.
\code{mox_alive} is \code{TRUE} while the document is parsed and not released;
\code{mox_release} frees it at once. \code{mox_tag_number} gives the parser's tag number.
\code{as.character(doc)} gives the page's HTML, as \code{\link{mox_html}(doc)} does.
A document handle does not survive \code{saveRDS}: one read back is not alive. Nor can it be
sent to another R process (a parallel worker, a future): there it is an error of class
\code{"moxdom_released"} that says so; parse the page in that process instead.
}
\seealso{\code{\link{mox_select}} to find nodes, \code{\link{mox_text}}, \code{\link{mox_table}} and \code{\link{mox_markdown}} to read the page, \code{\link{mox_convert}} for many pages, \code{\link{moxdom-package}} for an overview.}
\examples{
doc <- mox_parse("<!DOCTYPE html><title>Hi</title><p class=x>One<p>Two")
doc
mox_meta(doc)$n_nodes
mox_problems(mox_parse("<p></b>"))
# A file, read by path or as a file URL; bytes declaring their encoding.
mox_meta(mox_parse(mox_example()))$url
mox_parse(paste0("file://", mox_example()))
latin2 <- as.raw(c(charToRaw("<meta charset=iso-8859-2><p>"), 0xB1))
mox_meta(mox_parse(latin2))$encoding
mox_meta(mox_parse(latin2, encoding = "windows-1252"))$encoding
cat(mox_dump(mox_parse("<td>cell", fragment = "tr")))
# Undeclared bytes that are not UTF-8: a guess, reported as a problem.
guessed <- mox_parse(as.raw(c(charToRaw("<p>na"), 0xEF, charToRaw("ve r"), 0xE9, charToRaw("sum"), 0xE9)))
mox_text(guessed)
mox_problems(guessed)[1, ]
# A string that looks like a path or a host name but names nothing is an error.
try(mox_parse("www.example.org"))
as.character(mox_parse("<p>a</p>"))
mox_release(doc)
}
