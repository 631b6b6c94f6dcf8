# Times HTML-to-Markdown conversion over the corpus, page by page: moxdom (mox_parse() then
# mox_markdown(), from R, on preloaded raw vectors), pandoc (`-f html -t gfm`'s reader and
# writer, every page in one pandoc process through bench/pandoc-pages.lua) and turndown with its
# GFM plugin on the domino DOM (one node process, bench/turndown.js). Prints the "Markdown"
# section of results.md.
#
#   Rscript bench/markdown.R MANIFEST LIBRARY OUTDIR [REPEATS]
#
# MANIFEST is bench/out/manifest-corpus.tsv (group, path); LIBRARY holds the package under
# test; OUTDIR gets markdown-times.tsv (page, group, bytes, and seconds per tool). All figures
# are processor time. moxdom: the median of three blocks of REPEATS (default 5) conversions of
# each page; turndown: the median of REPEATS passes; pandoc, far slower, one pass after warming
# up on a few pages. Every program makes an untimed pass first.

args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 3L) stop("usage: Rscript bench/markdown.R MANIFEST LIBRARY OUTDIR [REPEATS]")
manifest_path <- args[1]
lib <- args[2]
out_dir <- args[3]
repeats <- if (length(args) >= 4L) as.integer(args[4]) else 5L
here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])))

suppressPackageStartupMessages(library(moxdom, lib.loc = lib))

manifest <- read.delim(manifest_path, header = FALSE, col.names = c("group", "path"),
                       stringsAsFactors = FALSE, quote = "")
pages <- lapply(manifest$path, function(p) readBin(p, "raw", n = file.info(p)$size))
manifest$bytes <- lengths(pages)
list_file <- file.path(out_dir, "markdown-pages.txt")
writeLines(manifest$path, list_file)

# Processor time (user plus system) rather than wall time, so that other work on a shared machine
# weighs less on the figures; the three programs are measured the same way.
cpu_now <- function() {
  t <- proc.time()
  t[["user.self"]] + t[["sys.self"]]
}
# Seconds per call: `inner` calls are timed together (the clock ticks in milliseconds), and the
# median of `outer` such blocks is taken.
cpu_time <- function(f, inner, outer = 3L) {
  stats::median(vapply(seq_len(outer), function(r) {
    start <- cpu_now()
    for (i in seq_len(inner)) f()
    (cpu_now() - start) / inner
  }, numeric(1)))
}

# moxdom: parse plus conversion, and the conversion alone on a parsed document.
convert <- function(bytes) {
  doc <- mox_parse(bytes)
  md <- mox_markdown(doc)
  mox_release(doc)
  md
}
invisible(lapply(pages, convert))
manifest$moxdom <- vapply(pages, function(bytes) cpu_time(function() convert(bytes), repeats), numeric(1))
manifest$moxdom_convert <- vapply(pages, function(bytes) {
  doc <- mox_parse(bytes)
  on.exit(mox_release(doc))
  cpu_time(function() mox_markdown(doc), repeats)
}, numeric(1))
manifest$markdown_bytes <- vapply(pages, function(bytes) as.numeric(nchar(convert(bytes), type = "bytes")), numeric(1))

read_times <- function(file) {
  times <- read.delim(file, header = FALSE, col.names = c("path", "seconds"), quote = "", stringsAsFactors = FALSE)
  times$seconds[match(manifest$path, times$path)]
}

system2("bash", file.path(here, "install-node.sh"))
turndown_file <- file.path(out_dir, "markdown-turndown.tsv")
status <- system2("node", c(file.path(here, "turndown.js"), "time", list_file, repeats), stdout = turndown_file)
manifest$turndown <- if (status == 0) read_times(turndown_file) else NA

pandoc_file <- file.path(out_dir, "markdown-pandoc.tsv")
status <- system2("pandoc", c("-f", "markdown", "-t", "plain", "--lua-filter", file.path(here, "pandoc-pages.lua"),
                              "/dev/null", "-M", paste0("pages=", list_file), "-M", paste0("times=", pandoc_file)),
                  stdout = FALSE)
manifest$pandoc <- if (status == 0) read_times(pandoc_file) else NA

write.table(manifest, file.path(out_dir, "markdown-times.tsv"), sep = "\t", quote = FALSE, row.names = FALSE)

# ---- the section of results.md ----
labels <- c(cppreference = "cppreference (MediaWiki), sample", python = "Python 3.11 (Sphinx), sample",
            postgresql = "PostgreSQL 15 (DocBook), sample", largest = "largest page of each source")
mbps <- function(bytes, seconds) sprintf("%.1f", sum(bytes) / 1e6 / sum(seconds))
ratio <- function(x) sprintf("%.1f", x)
row <- function(label, i) {
  m <- manifest[i, ]
  faster <- pmin(m$turndown, m$pandoc)
  c(label, nrow(m), sprintf("%.2f", sum(m$bytes) / 1e6), mbps(m$bytes, m$moxdom), mbps(m$bytes, m$moxdom_convert),
    mbps(m$bytes, m$turndown), mbps(m$bytes, m$pandoc),
    ratio(sum(m$turndown) / sum(m$moxdom)), ratio(sum(m$pandoc) / sum(m$moxdom)),
    ratio(stats::median(faster / m$moxdom)), ratio(min(faster / m$moxdom)))
}
groups <- unique(manifest$group)
table <- rbind(
  do.call(rbind, lapply(groups, function(g) row(if (is.na(labels[g])) g else labels[g], manifest$group == g))),
  row("**all of the above**", rep(TRUE, nrow(manifest)))
)
header <- c("input", "pages", "MB", "moxdom parse+convert MB/s", "moxdom convert only MB/s", "turndown MB/s",
            "pandoc MB/s", "turndown / moxdom time", "pandoc / moxdom time",
            "median per page: faster other / moxdom", "worst page")
package_version_of <- function(path) {
  json <- paste(readLines(path, warn = FALSE), collapse = "\n")
  first <- regmatches(json, regexpr('"version"[[:space:]]*:[[:space:]]*"[^"]+"', json))
  sub('.*"([^"]+)"$', "\\1", first)
}
versions <- c(
  pandoc = system2("pandoc", "--version", stdout = TRUE)[1],
  node = paste("node", system2("node", "--version", stdout = TRUE)),
  turndown = paste(vapply(c("turndown", "turndown-plugin-gfm", "@mixmark-io/domino"), function(p) {
    paste(p, package_version_of(file.path(here, "node_modules", p, "package.json")))
  }, character(1)), collapse = ", ")
)
cat("\n## Markdown\n\n")
cat("HTML to Markdown, page by page over the corpus. moxdom: `mox_parse()` then `mox_markdown()` on a preloaded raw",
    "vector (parse, freeze and conversion, with the R layer's URL handling), median of three blocks of", repeats, "conversions;",
    "conversion alone: `mox_markdown()` on the parsed document. turndown: `TurndownService` (atx headings,",
    "fenced code, the GFM plugin) on the body of `domino.createDocument(html)`, parse plus conversion in one node",
    "process (`bench/turndown.js time`), median of", repeats, "passes. pandoc: `pandoc.read(html, \"html\")` and",
    "`pandoc.write(doc, \"gfm\")` per page in one pandoc process (`bench/pandoc-pages.lua`), one pass.",
    "All times are processor time (user plus system) of the measuring process, so that other work on the",
    "machine weighs less. Ratios above 1 mean moxdom is faster.\n\n")
cat("Versions:", paste(versions, collapse = "; "), "\n\n")
cat("| ", paste(header, collapse = " | "), " |\n", sep = "")
cat("| :--- |", paste(rep(" ---: |", length(header) - 1L), collapse = ""), "\n", sep = "")
for (i in seq_len(nrow(table))) cat("| ", paste(table[i, ], collapse = " | "), " |\n", sep = "")
cat("\nmoxdom wrote", sprintf("%.2f", sum(manifest$markdown_bytes) / 1e6), "MB of Markdown from",
    sprintf("%.2f", sum(manifest$bytes) / 1e6), "MB of HTML.\n")

# ---- pathological inputs: conversion time at half and full size ----
# Each input is parsed once (without a depth limit) and only mox_markdown() is timed, so the
# ratio of the two times shows how the converter grows: 2 is linear.
pathological <- list(
  "inline nesting (`<em>`/`<span>` alternating), n levels" = list(n = 1e4, make = function(n) {
    paste0(strrep("<em>a<span>b", n / 2), strrep("</span></em>", n / 2))
  }),
  "block quote nesting, n levels, text at the bottom" = list(n = 1e4, make = function(n) {
    paste0(strrep("<blockquote>", n), "deep", strrep("</blockquote>", n))
  }),
  "list nesting, n levels, text at the bottom" = list(n = 1e4, make = function(n) {
    paste0(strrep("<ul><li>", n), "deep", strrep("</li></ul>", n))
  }),
  "one list of n items" = list(n = 1e5, make = function(n) paste0("<ul>", strrep("<li>item", n), "</ul>")),
  "table of n rows by 50 columns" = list(n = 1000, make = function(n) {
    paste0("<table>", strrep(paste0("<tr>", strrep("<td>c", 50)), n), "</table>")
  }),
  "n repeats of `<em>x.</em>y`" = list(n = 1e5, make = function(n) strrep("<em>x.</em>y", n)),
  "n adjacent `<code>` elements" = list(n = 1e5, make = function(n) strrep("<code>a</code>", n)),
  "a link with a 100 KB URL around n paragraphs" = list(n = 1000, make = function(n) {
    paste0('<a href="https://example.org/', strrep("u", 1e5), '">', strrep("<p>para", n), "</a>")
  })
)
cat("\nPathological inputs: `mox_markdown()` alone on a document parsed once with no depth limit, processor time,",
    "median of", repeats, "blocks of calls lasting 50 ms or more, at half size and at full size.\n\n")
cat("| input | n | seconds at n/2 | seconds at n | growth (2 is linear) | Markdown MB at n |\n")
cat("| :--- | ---: | ---: | ---: | ---: | ---: |\n")
for (name in names(pathological)) {
  case <- pathological[[name]]
  timed <- lapply(c(case$n / 2, case$n), function(n) {
    doc <- mox_parse(case$make(n), max_depth = Inf)
    on.exit(mox_release(doc))
    # Enough calls per timed block to stay well above the clock's millisecond ticks.
    once <- cpu_time(function() mox_markdown(doc), 1L, 1L)
    inner <- max(1L, as.integer(ceiling(0.05 / max(once, 0.001))))
    list(seconds = cpu_time(function() mox_markdown(doc), inner, repeats),
         bytes = as.numeric(nchar(mox_markdown(doc), type = "bytes")))
  })
  cat(sprintf("| %s | %s | %.4f | %.4f | %.2f | %.2f |\n", name, format(case$n, big.mark = ",", scientific = FALSE),
              timed[[1]]$seconds, timed[[2]]$seconds, timed[[2]]$seconds / timed[[1]]$seconds, timed[[2]]$bytes / 1e6))
}
