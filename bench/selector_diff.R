# Differential check of moxdom's selection against an independent engine, css-select on parse5
# trees (bench/css_select.mjs), over a seeded set of generated selectors and the benchmark
# corpus. Not part of the test suite: it needs node and the npm packages of bench/package.json.
#
#   Rscript bench/selector_diff.R MANIFEST [COUNT] [SEED] [LIBRARY]
#
# Matches are compared by their position among the elements a selection from the document can
# reach (document order, template contents left out). Pages whose two trees differ (the element
# names in document order are not the same) are counted apart, since their positions do not
# line up. Writes bench/out/selector-diff.tsv (every disagreement) and prints a summary.

args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 1L) stop("usage: Rscript bench/selector_diff.R MANIFEST [COUNT] [SEED] [LIBRARY]")
manifest_path <- args[1]
count <- if (length(args) >= 2L) as.integer(args[2]) else 300L
seed <- if (length(args) >= 3L) as.integer(args[3]) else 20261216L
lib <- if (length(args) >= 4L) args[4] else NULL
source(file.path(dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1]))), "select_common.R"))
outdir <- file.path(bench_dir, "out")
dir.create(outdir, showWarnings = FALSE)
suppressPackageStartupMessages(library(moxdom, lib.loc = lib))

# ---- the selector generator: only forms moxdom supports ----
tags <- c("span", "a", "code", "div", "p", "li", "td", "tr", "dt", "em", "dd", "ul", "table", "h3", "br",
          "dl", "pre", "section", "strong", "h2", "th", "tt", "b", "html", "body", "h1", "tbody", "img", "i",
          "nav", "small", "ol", "blockquote", "kbd", "var")
classes <- c("pre", "reference", "internal", "external", "literal", "notranslate", "t-nv", "t-lines", "n", "p",
             "indexterm", "term", "headerlink", "type", "function", "xref", "simple", "sig-name", "descname",
             "mw-geshi", "section", "highlight", "sect1", "note", "command", "productname", "replaceable",
             "toctree-l1", "body", "navfooter", "t-dcl", "row", "br0", "kw1", "o", "w")
ids <- c("content", "bodyContent", "firstHeading", "top", "siteSub", "mw-content-text", "docContent",
         "See_also", "Parameters", "Return_value", "catlinks")
attributes <- c("href", "class", "title", "colspan", "id", "rel", "width", "align", "style", "accesskey",
                "type", "name", "src", "role", "summary", "lang", "dir", "target", "alt")
values <- c("http", "https://", ".html", "#", "index", "../", "cpp", "en", "reference", "internal", "left",
            "2", "1", "center", "text/css", "stylesheet", "n", "prev", "next", "Python", "t-", "ltr", "")
operators <- c("=", "~=", "|=", "^=", "$=", "*=")
positional <- c(":first-child", ":last-child", ":only-child", ":empty", ":root", ":scope")
an_b <- c("1", "2", "3", "odd", "even", "2n", "2n+1", "3n-1", "-n+2", "n", "n+3", "0n+1", "-2n+5", "10")
combinators <- c(" ", " > ", " + ", " ~ ")

pick <- function(x) x[sample.int(length(x), 1L)]
quoted <- function(value) paste0("\"", value, "\"")
attribute_test <- function() {
  name <- pick(attributes)
  if (runif(1) < 0.3) return(paste0("[", name, "]"))
  flag <- if (runif(1) < 0.15) pick(c(" i", " s")) else ""
  paste0("[", name, pick(operators), quoted(pick(values)), flag, "]")
}
simple_test <- function(negatable) {
  choice <- runif(1)
  if (choice < 0.25) return(paste0(".", pick(classes)))
  if (choice < 0.35) return(paste0("#", pick(ids)))
  if (choice < 0.6) return(attribute_test())
  if (choice < 0.72) return(pick(positional))
  if (choice < 0.86) return(paste0(pick(c(":nth-child(", ":nth-of-type(")), pick(an_b), ")"))
  if (negatable) return(paste0(":not(", simple_test(FALSE), ")"))
  paste0(":not(", pick(tags), ")")
}
compound <- function() {
  head <- if (runif(1) < 0.7) pick(tags) else if (runif(1) < 0.3) "*" else ""
  extra <- sample(0:2, 1L, prob = c(0.3, 0.5, 0.2))
  if (head == "" && extra == 0L) extra <- 1L
  paste0(head, paste(vapply(seq_len(extra), function(k) simple_test(TRUE), ""), collapse = ""))
}
complex_selector <- function() {
  parts <- compound()
  for (k in seq_len(sample(0:2, 1L, prob = c(0.35, 0.45, 0.2)))) parts <- paste0(parts, pick(combinators), compound())
  parts
}
set.seed(seed)
selectors <- vapply(seq_len(count), function(k) {
  if (runif(1) < 0.15) paste(complex_selector(), complex_selector(), sep = ", ") else complex_selector()
}, "")

# ---- css-select's answers ----
manifest <- read_manifest(manifest_path)
selectors_file <- file.path(outdir, "diff-selectors.txt")
writeLines(selectors, selectors_file)
js_file <- file.path(outdir, "diff-css-select.tsv")
run_css_select("match", manifest_path, selectors_file, js_file)
js_lines <- strsplit(readLines(js_file, encoding = "UTF-8"), "\t", fixed = TRUE)
kind <- vapply(js_lines, `[`, "", 1L)
js_errors <- js_lines[kind == "error"]
js_names <- vapply(js_lines[kind == "names"], function(f) if (length(f) >= 3L) f[3] else "", "")
js_match <- js_lines[kind == "match"]
# css-select's positions by page (row) and selector (column); NA where it gave no answer.
js_positions <- matrix(NA_character_, nrow(manifest), length(selectors))
js_positions[cbind(as.integer(vapply(js_match, `[`, "", 2L)), as.integer(vapply(js_match, `[`, "", 3L)))] <-
  vapply(js_match, function(f) if (length(f) >= 5L) f[5] else "", "")

# ---- moxdom's answers, compared as they come ----
moxdom_errors <- character()
disagreements <- list()
pairs <- 0L
agreed <- 0L
nonempty <- 0L
matched <- 0
tree_differs <- integer()
for (page in seq_len(nrow(manifest))) {
  doc <- mox_parse(file = manifest$path[page])
  reachable <- mox_select(doc, "*")
  if (!identical(paste(mox_name(reachable), collapse = " "), js_names[page])) {
    tree_differs <- c(tree_differs, page)
    next
  }
  for (k in seq_along(selectors)) {
    found <- tryCatch(mox_select(doc, selectors[k]), moxdom_selector_error = function(e) conditionMessage(e))
    if (is.character(found)) {
      moxdom_errors[selectors[k]] <- found
      next
    }
    mine <- paste(match(found$ids, reachable$ids) - 1L, collapse = ",")
    theirs <- js_positions[page, k]
    if (is.na(theirs)) next
    pairs <- pairs + 1L
    if (length(found)) nonempty <- nonempty + 1L
    matched <- matched + length(found)
    if (identical(mine, theirs)) {
      agreed <- agreed + 1L
    } else {
      disagreements[[length(disagreements) + 1L]] <- data.frame(
        page = manifest$path[page], selector = selectors[k], moxdom = mine, css_select = theirs
      )
    }
  }
  mox_release(doc)
}
diffs <- if (length(disagreements)) do.call(rbind, disagreements) else data.frame()
write.table(diffs, file.path(outdir, "selector-diff.tsv"), sep = "\t", quote = FALSE, row.names = FALSE)

cat(sprintf("selectors: %d generated (seed %d); pages: %d, of which %d have trees that differ between the parsers\n",
            length(selectors), seed, nrow(manifest), length(tree_differs)))
cat(sprintf("refused by css-select: %d; refused by moxdom: %d\n", length(js_errors), length(moxdom_errors)))
for (e in js_errors) cat("  css-select refuses ", selectors[as.integer(e[2])], ": ", e[3], "\n", sep = "")
for (s in names(moxdom_errors)) cat("  moxdom refuses ", s, ": ", gsub("\n", " | ", moxdom_errors[[s]]), "\n", sep = "")
cat(sprintf("agreement: %d of %d (page, selector) pairs, %.4f%%; moxdom found matches in %d pairs, %.0f elements in all\n",
            agreed, pairs, 100 * agreed / max(pairs, 1L), nonempty, matched))
if (nrow(diffs)) {
  by_selector <- sort(table(diffs$selector), decreasing = TRUE)
  cat(sprintf("disagreements: %d pairs over %d selectors\n", nrow(diffs), length(by_selector)))
  for (s in names(by_selector)) {
    first <- diffs[diffs$selector == s, ][1, ]
    cat(sprintf("  %-60s %4d pages; e.g. %s: moxdom [%s] css-select [%s]\n", s, by_selector[[s]],
                basename(first$page), substr(first$moxdom, 1, 60), substr(first$css_select, 1, 60)))
  }
}
if (length(tree_differs)) cat("pages with differing trees:", basename(manifest$path[tree_differs]), "\n")
