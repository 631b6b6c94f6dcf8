# Times a browser engine's own querySelectorAll on the corpus pages against moxdom's
# mox_select(), with the selectors of bench/select.R. Outside CI and outside bench/run.sh: it
# needs Debian's chromium (apt-get install chromium), driven headless.
#
#   Rscript bench/browser_select.R MANIFEST LIBRARY REPEATS
#
# Chromium reads every page with a synchronous file request, parses it with DOMParser (an HTML5
# parse, no scripts run, nothing loaded), then makes REPEATS timed passes of every selector over
# every parsed page; moxdom then does the same in this process. Medians, in milliseconds.

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 3L) stop("usage: Rscript bench/browser_select.R MANIFEST LIBRARY REPEATS")
repeats <- as.integer(args[3])
suppressPackageStartupMessages(library(moxdom, lib.loc = args[2]))
source(file.path(dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1]))), "select_common.R"))
manifest <- read_manifest(args[1])
selectors <- scraping_selectors

json_strings <- function(x) paste0("[", paste0("\"", gsub("([\"\\\\])", "\\\\\\1", x), "\"", collapse = ","), "]")
harness <- file.path(tempdir(), "harness.html")
writeLines(c(
  "<!DOCTYPE html><title>selection timing</title><script>",
  paste0("const pages = ", json_strings(paste0("file://", normalizePath(manifest$path))), ";"),
  paste0("const selectors = ", json_strings(selectors), ";"),
  paste0("const repeats = ", repeats, ";"),
  "const parser = new DOMParser();",
  "const docs = pages.map(url => { const r = new XMLHttpRequest(); r.open('GET', url, false); r.send();",
  "  return parser.parseFromString(r.responseText, 'text/html'); });",
  "const pass = () => selectors.map(s => { const t0 = performance.now(); let n = 0;",
  "  for (const d of docs) n += d.querySelectorAll(s).length; return [performance.now() - t0, n]; });",
  "pass();",
  "const runs = []; for (let r = 0; r < repeats; r++) runs.push(pass());",
  "document.documentElement.setAttribute('data-runs', JSON.stringify(runs));",
  "</script>"
), harness)
dom <- system2("chromium", c("--headless", "--no-sandbox", "--disable-gpu", "--allow-file-access-from-files",
                             "--dump-dom", paste0("file://", harness)), stdout = TRUE, stderr = FALSE)
runs_json <- sub(".*data-runs=\"([^\"]*)\".*", "\\1", paste(dom, collapse = ""))
numbers <- as.numeric(strsplit(gsub("[^0-9.eE+-]+", " ", trimws(runs_json)), " +")[[1]])
numbers <- numbers[!is.na(numbers)]
browser <- array(numbers, c(2L, length(selectors), repeats))
browser_ms <- apply(browser[1, , , drop = FALSE], 2, median)
browser_found <- browser[2, , 1]

docs <- lapply(manifest$path, function(path) mox_parse(file = path))
pass <- function() vapply(selectors, function(css) {
  started <- Sys.time()
  for (doc in docs) mox_select(doc, css)
  as.double(Sys.time() - started, units = "secs") * 1000
}, numeric(1))
invisible(pass())
mox_ms <- apply(vapply(seq_len(repeats), function(r) pass(), numeric(length(selectors))), 1, median)
mox_found <- vapply(selectors, function(css) sum(vapply(docs, function(doc) length(mox_select(doc, css)), 1L)), 1)

version <- system2("chromium", "--version", stdout = TRUE, stderr = FALSE)
cat(sprintf("%s, %s, %d pages, median of %d passes, ms per selector over all pages\n\n",
            format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), version, length(docs), repeats))
cat("| selector | matches: moxdom | chromium | moxdom ms | chromium ms | moxdom / chromium |\n| :--- | ---: | ---: | ---: | ---: | ---: |\n")
cat(sprintf("| `%s` | %d | %d | %.2f | %.2f | %.2f |\n", selectors, as.integer(mox_found), as.integer(browser_found),
            mox_ms, browser_ms, mox_ms / browser_ms), sep = "")
cat(sprintf("| **all** | %d | %d | %.1f | %.1f | %.2f |\n", as.integer(sum(mox_found)), as.integer(sum(browser_found)),
            sum(mox_ms), sum(browser_ms), sum(mox_ms) / sum(browser_ms)))
