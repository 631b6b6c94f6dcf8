# Times CSS selection over the corpus with every page already parsed: moxdom's mox_select(),
# rvest::html_elements() on xml2::read_html() of the same bytes, and css-select on parse5 trees
# (bench/css_select.mjs), all in one run. Prints the "Selection" section of bench/results.md.
#
#   Rscript bench/select.R MANIFEST LIBRARY REPEATS OUTDIR
#
# MANIFEST lists the pages (group TAB path), LIBRARY is where the package under test is
# installed, REPEATS the number of timed passes (medians are reported), OUTDIR receives the raw
# timings (select.tsv, select-js.tsv). Every selector runs once per page and call, as a scraper
# calls it; within a repeat moxdom and rvest take turns selector by selector, in alternating
# order, after one untimed pass of each.

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 4L) stop("usage: Rscript bench/select.R MANIFEST LIBRARY REPEATS OUTDIR")
manifest_path <- args[1]
lib <- args[2]
repeats <- as.integer(args[3])
outdir <- args[4]
bench_dir <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])))

suppressPackageStartupMessages({
  library(moxdom, lib.loc = lib)
  library(xml2)
  library(rvest)
})

# The kinds of selectors people scrape with; several name the corpus's own classes and ids
# (MediaWiki, Sphinx and DocBook pages).
selectors <- c(
  "a[href]",
  "div.body p",
  "div#content p",
  "table.wikitable tr > td:nth-child(2)",
  "table tr > td:nth-child(2)",
  "h2 + p",
  "h3 ~ p",
  "li:not(.nav)",
  "#content",
  "a[href^=\"http\"]",
  "a[href$=\".html\"]",
  "a[href*=\"#\"]",
  "[class~=\"literal\"]",
  "span.pre",
  "p code",
  "ul > li > a",
  "section > *",
  "#bodyContent *",
  "tr:nth-of-type(2n+1) td",
  "h1, h2, h3",
  "div p:first-child",
  "dl dt:not(:first-child) a"
)

manifest <- read.delim(manifest_path, header = FALSE, col.names = c("group", "path"), stringsAsFactors = FALSE, quote = "")
pages <- lapply(manifest$path, function(p) readBin(p, "raw", n = file.info(p)$size))
megabytes <- sum(lengths(pages)) / 1e6
dir.create(outdir, showWarnings = FALSE, recursive = TRUE)
selectors_file <- file.path(outdir, "selectors.txt")
writeLines(selectors, selectors_file)

# css-select first, in its own process, while R has parsed nothing yet.
if (!dir.exists(file.path(bench_dir, "node_modules", "css-select"))) {
  system2("npm", c("ci", "--prefix", shQuote(bench_dir), "--no-audit", "--no-fund", "--silent"))
}
js_file <- file.path(outdir, "select-js.tsv")
status <- system2("node", c(shQuote(file.path(bench_dir, "css_select.mjs")), "time", shQuote(manifest_path),
                            shQuote(selectors_file), repeats, shQuote(js_file)))
if (status != 0) stop("bench/css_select.mjs failed with status ", status)
js_version <- function(package) {
  meta <- readLines(file.path(bench_dir, "node_modules", package, "package.json"), warn = FALSE)
  sub('.*"version": *"([^"]+)".*', "\\1", grep('"version":', meta, value = TRUE)[1])
}
js <- read.delim(js_file, header = FALSE, col.names = c("what", "selector", "rep", "seconds", "matches"))

mox_docs <- lapply(pages, mox_parse)
xml_docs <- lapply(pages, read_html, encoding = "UTF-8")

select_mox <- function(css) sum(vapply(mox_docs, function(doc) length(mox_select(doc, css)), integer(1)))
select_rvest <- function(css) sum(vapply(xml_docs, function(doc) length(html_elements(doc, css)), integer(1)))
tools <- list(moxdom = select_mox, rvest = select_rvest)

timed <- function(run, css) {
  started <- Sys.time()
  matches <- run(css)
  c(seconds = as.double(Sys.time() - started, units = "secs"), matches = matches)
}

for (css in selectors) for (run in tools) run(css)
rows <- list()
for (r in seq_len(repeats)) {
  order <- if (r %% 2L == 1L) names(tools) else rev(names(tools))
  for (k in seq_along(selectors)) {
    for (tool in order) {
      rows[[length(rows) + 1L]] <- data.frame(tool = tool, selector = k, rep = r, t(timed(tools[[tool]], selectors[k])))
    }
  }
}
times <- do.call(rbind, rows)
times <- rbind(times, data.frame(tool = "css-select", selector = js$selector, rep = js$rep,
                                 seconds = js$seconds, matches = js$matches))
write.table(times, file.path(outdir, "select.tsv"), sep = "\t", quote = FALSE, row.names = FALSE)

median_of <- function(tool, column) {
  vapply(seq_along(selectors), function(k) median(times[[column]][times$tool == tool & times$selector == k]), numeric(1))
}
ms <- sapply(c("moxdom", "rvest", "css-select"), median_of, column = "seconds") * 1000
found <- sapply(c("moxdom", "rvest", "css-select"), median_of, column = "matches")
ms <- matrix(ms, ncol = 3, dimnames = list(NULL, c("moxdom", "rvest", "css-select")))
found <- matrix(found, ncol = 3, dimnames = list(NULL, c("moxdom", "rvest", "css-select")))
# Per-repeat totals, so that the overall ratio is a ratio of medians of whole passes.
totals <- tapply(times$seconds, list(times$tool, times$rep), sum)
total_ms <- apply(totals, 1, median)[c("moxdom", "rvest", "css-select")] * 1000
geomean <- function(x) exp(mean(log(x)))

fmt <- function(x, digits = 1) formatC(x, format = "f", digits = digits, big.mark = ",")
cat("\n## Selection\n\n")
cat(sprintf(paste0(
  "Generated by `Rscript bench/select.R` (run by bench/run.sh), %s. Every selector runs once per page over ",
  "the %d pages of the corpus (%.2f MB), each page parsed beforehand: moxdom `mox_select(doc, css)`; ",
  "rvest %s `html_elements(doc, css)` on `xml2::read_html(raw, encoding = \"UTF-8\")` (rvest converts the ",
  "selector to XPath on every call, as its users get it); css-select %s on parse5 %s trees ",
  "(`selectAll(compiled, document)`, the selector compiled once, in node %s). Median of %d passes; ",
  "moxdom and rvest take turns selector by selector in one R process, css-select runs in its own process ",
  "just before. Times are per selector over all pages, in milliseconds. Match counts differ where the ",
  "parsers build different trees: libxml2 is not an HTML5 parser.\n\n"),
  format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), length(pages), megabytes,
  format(packageVersion("rvest")), js_version("css-select"), js_version("parse5"),
  sub("^v", "", system2("node", "--version", stdout = TRUE)), repeats))
cat("| selector | matches: moxdom | rvest | css-select | moxdom ms | rvest ms | css-select ms | rvest / moxdom | css-select / moxdom |\n")
cat("| :--- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n")
for (k in seq_along(selectors)) {
  cat(sprintf("| `%s` | %s | %s | %s | %s | %s | %s | %s | %s |\n", gsub("|", "\\|", selectors[k], fixed = TRUE),
              fmt(found[k, 1], 0), fmt(found[k, 2], 0), fmt(found[k, 3], 0),
              fmt(ms[k, 1], 2), fmt(ms[k, 2], 1), fmt(ms[k, 3], 2),
              fmt(ms[k, 2] / ms[k, 1]), fmt(ms[k, 3] / ms[k, 1])))
}
cat(sprintf("| **all %d selectors** | %s | %s | %s | %s | %s | %s | %s | %s |\n\n", length(selectors),
            fmt(sum(found[, 1]), 0), fmt(sum(found[, 2]), 0), fmt(sum(found[, 3]), 0),
            fmt(total_ms[1], 1), fmt(total_ms[2], 1), fmt(total_ms[3], 1),
            fmt(total_ms[2] / total_ms[1]), fmt(total_ms[3] / total_ms[1])))
cat(sprintf(paste0(
  "Over all selectors moxdom runs at %s times rvest's speed and %s times css-select's (geometric means of ",
  "the per-selector ratios: %s and %s; slowest selector against rvest: %s times).\n"),
  fmt(total_ms[2] / total_ms[1]), fmt(total_ms[3] / total_ms[1]),
  fmt(geomean(ms[, 2] / ms[, 1])), fmt(geomean(ms[, 3] / ms[, 1])), fmt(min(ms[, 2] / ms[, 1]))))
