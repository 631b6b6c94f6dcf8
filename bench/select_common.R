# What the selection scripts share: the folder they live in, the page manifest, the scraping
# selectors they time, and css-select on parse5 (bench/css_select.mjs) as a black box.
# Sourced by select.R, browser_select.R and selector_diff.R.

bench_dir <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])))

read_manifest <- function(path) {
  read.delim(path, header = FALSE, col.names = c("group", "path"), stringsAsFactors = FALSE, quote = "")
}

# The kinds of selectors people scrape with; several name the corpus's own classes and ids
# (MediaWiki, Sphinx and DocBook pages).
scraping_selectors <- c(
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

# Runs bench/css_select.mjs with the given arguments, installing its npm packages into
# bench/node_modules first when they are missing.
run_css_select <- function(...) {
  if (!dir.exists(file.path(bench_dir, "node_modules", "css-select"))) {
    system2("npm", c("ci", "--prefix", shQuote(bench_dir), "--no-audit", "--no-fund", "--silent"))
  }
  status <- system2("node", c(shQuote(file.path(bench_dir, "css_select.mjs")), vapply(c(...), shQuote, "")))
  if (status != 0) stop("bench/css_select.mjs failed with status ", status)
}

js_version <- function(package) {
  meta <- readLines(file.path(bench_dir, "node_modules", package, "package.json"), warn = FALSE)
  sub('.*"version": *"([^"]+)".*', "\\1", grep('"version":', meta, value = TRUE)[1])
}
