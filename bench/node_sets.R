# Time of common operations on a 10^5-node set, to compare node-set layouts between installs:
#   R_LIBS=/path/to/library Rscript bench/node_sets.R
# Prints one line per operation: microseconds per call, the best of 7 rounds.
suppressPackageStartupMessages(library(moxdom))
n <- 1e5
doc <- mox_parse(paste0("<ul>", strrep("<li class=a>x</li>", n), "</ul>"))
items <- mox_select(doc, "li")
stopifnot(length(items) == n)
every_other <- seq(1L, n, by = 2L)
microseconds <- function(f, calls) {
  best <- min(vapply(1:7, function(round) system.time(for (k in seq_len(calls)) f())[["elapsed"]], 0))
  1e6 * best / calls
}
operations <- list(
  "mox_select(doc, \"li\")" = list(function() mox_select(doc, "li"), 20),
  "length(x)" = list(function() length(items), 1e4),
  "x[every other]" = list(function() items[every_other], 50),
  "x[[1000]]" = list(function() items[[1000]], 1e4),
  "c(x, x)" = list(function() c(items, items), 50),
  "rev(x)" = list(function() rev(items), 50),
  "unique(c(x, x))" = list(function() unique(c(items, items)), 20),
  "head(x, 10)" = list(function() head(items, 10), 1e4),
  "mox_attr(x, \"class\")" = list(function() mox_attr(items, "class"), 50),
  "mox_parent(x)" = list(function() mox_parent(items), 50),
  "lapply(x[1:1000], mox_name)" = list(function() lapply(items[1:1000], mox_name), 5),
  "format(x[1:10])" = list(function() format(items[1:10]), 200)
)
for (name in names(operations)) {
  cat(sprintf("%-28s %10.1f us\n", name, microseconds(operations[[name]][[1]], operations[[name]][[2]])))
}
