# Tables and cells that come back as tables: every page of the benchmark corpus (the scaling
# copies aside) is converted under each `tables` mode of mox_markdown(), rendered back by
# cmark-gfm (r-cran-commonmark, table extension, raw HTML kept), and the tables and cells of
# the rendering are counted against the page's own: outermost tables, and the cells with text
# of those tables (not of tables nested in them; the empty cells that stand for spans are
# left out).
#
#   Rscript bench/markdown_tables.R [corpus folder]
library(moxdom)
args <- commandArgs(trailingOnly = TRUE)
corpus <- if (length(args)) args[1] else file.path("bench", "corpus")
pages <- list.files(corpus, pattern = "\\.html$", recursive = TRUE, full.names = TRUE)
pages <- pages[!grepl("/scaling/", pages)]

count_tables <- function(doc) {
  with_text <- function(css) sum(nzchar(mox_text(mox_select(doc, css))))
  c(tables = length(mox_outermost(mox_select(doc, "table"))),
    cells = with_text("td, th") - with_text("table table td, table table th"))
}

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
