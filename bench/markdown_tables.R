# Tables and cells that come back as tables: every page of the benchmark corpus (the scaling
# copies aside) is converted under each `tables` mode of mox_markdown(), rendered back by
# cmark-gfm (r-cran-commonmark, table extension, raw HTML kept), and the tables and cells of
# the rendering are counted against the page's own: outermost tables that have a cell with
# text of their own, and those cells (not the cells of tables nested in them; the empty cells
# that stand for spans are left out). A table without such a cell, a wrapper that only lays
# out the tables inside it, is counted through those tables.
#
#   Rscript bench/markdown_tables.R [corpus folder]
library(moxdom)
args <- commandArgs(trailingOnly = TRUE)
corpus <- if (length(args)) args[1] else file.path("bench", "corpus")
pages <- list.files(corpus, pattern = "\\.html$", recursive = TRUE, full.names = TRUE)
pages <- pages[!grepl("/scaling/", pages)]

cells_with_text <- function(nodes) if (length(nodes)) sum(nzchar(mox_text(mox_select(nodes, "td, th")))) else 0
letters_in <- function(nodes) if (length(nodes)) sum(nchar(gsub("\\s", "", mox_text(nodes)))) else 0
count_outermost <- function(tables) {
  counts <- c(tables = 0, cells = 0)
  for (i in seq_along(tables)) {
    nested <- mox_select(tables[i], "table")
    inner <- if (length(nested)) mox_outermost(nested) else nested
    if (letters_in(tables[i]) > letters_in(inner))
      counts <- counts + c(1, cells_with_text(tables[i]) - cells_with_text(nested))
    else if (length(inner))
      counts <- counts + count_outermost(inner)
  }
  counts
}
count_tables <- function(doc) count_outermost(mox_outermost(mox_select(doc, "table")))

modes <- c("pipe", "html", "blocks")
totals <- matrix(0, nrow = length(modes) + 1L, ncol = 2L, dimnames = list(c("input", modes), c("tables", "cells")))
for (page in pages) {
  doc <- mox_parse(file = page)
  totals["input", ] <- totals["input", ] + count_tables(doc)
  for (mode in modes) {
    html <- commonmark::markdown_html(mox_markdown(doc, tables = mode), extensions = "table")
    totals[mode, ] <- totals[mode, ] + count_tables(mox_parse(html))
  }
}
cat(sprintf("%d pages\n", length(pages)))
cat("| tables = | tables back | cells back |\n| :--- | ---: | ---: |\n")
for (mode in modes) {
  cat(sprintf("| %s | %d of %d | %d of %d |\n", mode, totals[mode, "tables"], totals["input", "tables"],
              totals[mode, "cells"], totals["input", "cells"]))
}
