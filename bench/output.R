# Times moxdom's text, HTML and table functions against rvest and xml2 over the corpus, with
# every page already parsed by both, and appends a "Text, HTML and tables" section to a
# results file.
#
#   Rscript bench/output.R MANIFEST REPEATS LIBRARY RESULTS_MD
#
# MANIFEST lists "group<TAB>path" lines (bench/out/manifest-corpus.tsv); every page is timed.
# LIBRARY is where the package under test was installed. Each task is timed REPEATS times as
# one pass over all pages, moxdom and its rival turn about, and the median pass is reported
# per page. A second part times mox_table() and mox_text() on inputs that grow by doubling.

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 4L) stop("usage: Rscript output.R MANIFEST REPEATS LIBRARY RESULTS_MD")
manifest_path <- args[1]
repeats <- as.integer(args[2])
lib <- args[3]
results <- args[4]

suppressPackageStartupMessages({
  library(moxdom, lib.loc = lib)
  library(xml2)
  library(rvest)
})

# Node sets without a selector: the elements of one name, found by their names.
new_nodes <- get("new_nodes", envir = asNamespace("moxdom"))
elements_named <- function(doc, name) {
  ids <- seq_len(mox_meta(doc)$n_nodes) - 1L
  new_nodes(doc, ids[.Call(moxdom:::C_mox_node_name, doc, ids) %in% name])
}

manifest <- read.delim(manifest_path, header = FALSE, col.names = c("group", "path"),
                       stringsAsFactors = FALSE, quote = "")
pages <- lapply(manifest$path, function(path) {
  bytes <- readBin(path, "raw", n = file.info(path)$size)
  mox <- mox_parse(bytes, max_depth = Inf)
  xml <- read_html(bytes, encoding = "UTF-8")
  list(
    mox = mox, mox_body = elements_named(mox, "body"), mox_p = elements_named(mox, "p"),
    xml = xml, xml_body = xml_find_first(xml, "//body"), xml_p = xml_find_all(xml, "//p")
  )
})
n_pages <- length(pages)
n_tables <- sum(vapply(pages, function(page) length(elements_named(page$mox, "table")$ids), 0))
n_p <- sum(vapply(pages, function(page) length(page$mox_p$ids), 0))

tasks <- list(
  list(what = "cleaned text of the body", rival = "`rvest::html_text2()`",
       mox = function(page) mox_text(page$mox_body), other = function(page) html_text2(page$xml_body)),
  list(what = "cleaned text of every `p`", rival = "`rvest::html_text2()`",
       mox = function(page) mox_text(page$mox_p), other = function(page) html_text2(page$xml_p)),
  list(what = "raw text of the body", rival = "`xml2::xml_text()`",
       mox = function(page) mox_text_raw(page$mox_body), other = function(page) xml_text(page$xml_body)),
  list(what = "HTML of the document", rival = "`as.character()` of the xml2 document",
       mox = function(page) mox_html(page$mox), other = function(page) as.character(page$xml)),
  list(what = "every table to a data frame", rival = "`rvest::html_table()`",
       mox = function(page) mox_table(page$mox), other = function(page) html_table(page$xml, convert = FALSE))
)

time_pass <- function(fn, over = pages) {
  invisible(gc(verbose = FALSE))
  started <- proc.time()[["elapsed"]]
  for (page in over) fn(page)
  proc.time()[["elapsed"]] - started
}

fmt <- function(x, digits = 1) formatC(x, format = "f", digits = digits, big.mark = ",")
md_table <- function(df) {
  c(paste0("| ", paste(names(df), collapse = " | "), " |"),
    paste0("| ", paste(c(":---", rep("---:", ncol(df) - 1L)), collapse = " | "), " |"),
    apply(df, 1, function(row) paste0("| ", paste(row, collapse = " | "), " |")))
}

progress <- function(...) message(format(Sys.time(), "%H:%M:%S "), ...)
rows <- lapply(tasks, function(task) {
  progress("corpus: ", task$what)
  # An untimed pass of each over a few pages warms caches and R's heap.
  time_pass(task$mox, head(pages, 20L))
  time_pass(task$other, head(pages, 20L))
  mox <- other <- numeric(repeats)
  for (r in seq_len(repeats)) {
    if (r %% 2L == 1L) {
      mox[r] <- time_pass(task$mox)
      other[r] <- time_pass(task$other)
    } else {
      other[r] <- time_pass(task$other)
      mox[r] <- time_pass(task$mox)
    }
  }
  data.frame(
    task = task$what, rival = task$rival,
    mox_ms = fmt(1000 * median(mox) / n_pages, 3), other_ms = fmt(1000 * median(other) / n_pages, 3),
    ratio = fmt(median(other) / median(mox), 1),
    paired = fmt(median(other / mox), 1),
    stringsAsFactors = FALSE
  )
})
corpus_table <- do.call(rbind, rows)
names(corpus_table) <- c("task", "compared with", "moxdom ms/page", "rival ms/page", "rival / moxdom",
                         "median of paired ratios")

cat(c(
  "",
  "## Text, HTML and tables",
  "",
  paste0("Written by `bench/output.R`. Every corpus page (", n_pages, " pages with ", fmt(n_p, 0), " `p` elements and ",
         fmt(n_tables, 0), " tables) is parsed once by moxdom and by xml2 before timing; the nodes each task ",
         "starts from are found beforehand, so the figures are the functions' own time. Each figure is the median ",
         "of ", repeats, " passes over all pages, moxdom and its rival turn about; \"rival / moxdom\" divides the ",
         "medians, the last column is the median over passes of the ratio within one turn. moxdom reads tables ",
         "with its defaults (no type conversion); `html_table()` is called with `convert = FALSE` to match."),
  "",
  md_table(corpus_table)
), file = results, sep = "\n", append = TRUE)

# Growth: each input doubles; time per doubling should double for linear work.
time_once <- function(fn) {
  invisible(gc(verbose = FALSE))
  best <- Inf
  for (k in seq_len(3L)) {
    started <- proc.time()[["elapsed"]]
    fn()
    best <- min(best, proc.time()[["elapsed"]] - started)
  }
  best
}
grid_html <- function(n) {
  row <- paste0("<tr>", strrep("<td>x", n), "</tr>")
  paste0("<table>", strrep(row, n), "</table>")
}
# Parsing a deep tree takes far longer than writing it, so each is parsed once for both uses.
deep_trees <- new.env()
deep_tree <- function(n) {
  key <- as.character(n)
  if (is.null(deep_trees[[key]])) deep_trees[[key]] <- mox_parse(strrep("<div>", n), max_depth = Inf)
  deep_trees[[key]]
}
growth <- list(
  list(what = "mox_table() of an n x n grid of cells (4 times the slots per doubling of n: linear is a ratio near 4)", sizes = c(250L, 500L, 1000L),
       input = function(n) mox_parse(grid_html(n)), run = function(doc) mox_table(doc)),
  list(what = "mox_table() of a row of 10 cells of colspan 1000, then n empty `tbody`s",
       sizes = c(250000L, 500000L, 1000000L),
       input = function(n) {
         mox_parse(paste0("<table><tr>", strrep("<td colspan=1000>x", 10), strrep("<tbody></tbody>", n), "</table>"),
                   max_nodes = Inf)
       },
       run = function(doc) mox_table(doc, max_slots = 1e9)),
  list(what = "mox_html() of n nested `div`s", sizes = c(25000L, 50000L, 100000L),
       input = deep_tree, run = function(doc) mox_html(doc)),
  # Indentation makes pretty HTML of a deep tree grow with the square of the depth: past 2^31
  # bytes the result is refused, and the time measured is the time to that refusal.
  list(what = "mox_html(pretty = TRUE) of n nested `div`s, to the string-length error", sizes = c(50000L, 100000L),
       input = deep_tree, run = function(doc) tryCatch(mox_html(doc, pretty = TRUE), moxdom_limit = function(e) NULL)),
  list(what = "mox_html(pretty = TRUE) of a `span` with n `b` children", sizes = c(25000L, 50000L, 100000L),
       input = function(n) mox_parse(paste0("<span>", strrep("<b>x</b>", n), "</span>")),
       run = function(doc) mox_html(doc, pretty = TRUE)),
  list(what = "mox_text() of one text node of n MB", sizes = c(25L, 50L, 100L),
       input = function(n) mox_parse(paste0("<p>", strrep("word ", n * 2e5))),
       run = function(doc) mox_text(doc))
)
growth_rows <- do.call(rbind, lapply(growth, function(case) {
  progress("growth: ", case$what)
  secs <- vapply(case$sizes, function(n) {
    doc <- case$input(n)
    time_once(function() case$run(doc))
  }, 0)
  data.frame(task = case$what, n = paste(format(case$sizes, big.mark = ","), collapse = " / "),
             ms = paste(fmt(1000 * secs, 1), collapse = " / "),
             ratio = paste(fmt(secs[-1] / secs[-length(secs)], 2), collapse = " / "),
             stringsAsFactors = FALSE)
}))
names(growth_rows) <- c("task", "n", "ms", "time ratio per doubling")

cat(c(
  "",
  paste0("Growth with input size, from R (best of three runs per size, after the parse): a time ratio near 2 ",
         "per doubling means linear growth."),
  "",
  md_table(growth_rows)
), file = results, sep = "\n", append = TRUE)
