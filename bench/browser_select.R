# A browser engine's own querySelectorAll against moxdom's mox_select() from R, on the corpus
# pages and the selectors of bench/select.R, turn about; and, with --diff, a differential check
# of the newer selectors against the browser. Outside CI and outside bench/run.sh.
#
#   Rscript bench/browser_select.R MANIFEST LIBRARY REPEATS [--diff]
#
# Debian's chromium, driven headless with --dump-dom; when it is missing the script installs it
# with apt-get (as root), and otherwise says so and times moxdom alone. Chromium reads every
# page with a synchronous file request and parses it with DOMParser (an HTML5 parse, no scripts
# run, nothing loaded); one timed pass of every selector over every parsed page follows an
# untimed warm-up pass. Each repeat runs one chromium pass and then one moxdom pass over the
# same pages, so that load from other work on the machine falls on both alike. Medians, in
# milliseconds. rvest is not run here (bench/select.R compares with it).
#
# --diff: for every selector of diff_selectors and every page, both engines report the positions
# of their matches among the elements a selection from the document reaches (document order,
# template contents left out); every page where they differ is listed.

args <- commandArgs(trailingOnly = TRUE)
diff_mode <- "--diff" %in% args
args <- setdiff(args, "--diff")
if (length(args) != 3L) stop("usage: Rscript bench/browser_select.R MANIFEST LIBRARY REPEATS [--diff]")
repeats <- as.integer(args[3])
suppressPackageStartupMessages(library(moxdom, lib.loc = args[2]))
source(file.path(dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1]))), "select_common.R"))
manifest <- read_manifest(args[1])

# Selectors Level 4 forms and states, on what the corpus pages hold.
diff_selectors <- c(
  "li:first-of-type", "li:last-of-type", "p:only-of-type", "li:nth-last-child(2)", "tr:nth-last-of-type(odd)",
  "li:nth-child(odd of .toctree-l2)", "tr:nth-last-child(1 of :has(td))", ":is(h1, h2) + p", ":where(ul, ol) > li",
  "a:not(.reference, .headerlink)", "div:has(> pre)", "dt:has(+ dd)", "h2:has(~ h3)", "p:has(code, a)",
  "li:not(:has(a))", "section:has(p code) > h2", "table:has(th) td:nth-last-of-type(2)", ":any-link", "a:link",
  "input:checked", ":disabled", ":enabled", ":read-only", ":read-write", ":required", ":optional", ":default",
  ":placeholder-shown", ":indeterminate", ":lang(en)", ":dir(ltr)", "[id=content] a", "[class~=pre]"
)

have_chromium <- function() nzchar(Sys.which("chromium"))
if (!have_chromium() && Sys.info()[["user"]] == "root") {
  message("installing Debian's chromium with apt-get")
  system2("apt-get", c("install", "-y", "--no-install-recommends", "chromium"),
          env = "DEBIAN_FRONTEND=noninteractive", stdout = FALSE)
}
if (!have_chromium()) message("chromium is not installed (apt-get install chromium as root): moxdom is timed alone")

json_strings <- function(x) paste0("[", paste0("\"", gsub("([\"\\\\])", "\\\\\\1", x), "\"", collapse = ","), "]")
page_urls <- paste0("file://", normalizePath(manifest$path))

# One chromium process over the pages: a warm-up pass, then one timed pass per selector (time,
# matches); in diff mode, per selector and page, the match positions joined by spaces.
run_chromium <- function(selectors, diff) {
  harness <- file.path(tempdir(), "harness.html")
  writeLines(c(
    "<!DOCTYPE html><title>selection timing</title><script>",
    paste0("const pages = ", json_strings(page_urls), ";"),
    paste0("const selectors = ", json_strings(selectors), ";"),
    "const parser = new DOMParser();",
    "const docs = pages.map(url => { const r = new XMLHttpRequest(); r.open('GET', url, false); r.send();",
    "  return parser.parseFromString(r.responseText, 'text/html'); });",
    "const pass = () => selectors.map(s => { const t0 = performance.now(); let n = 0;",
    "  for (const d of docs) n += d.querySelectorAll(s).length; return [performance.now() - t0, n]; });",
    "const positions = () => { const at = docs.map(d => new Map(Array.from(d.querySelectorAll('*'), (e, i) => [e, i])));",
    "  return selectors.map(s => docs.map((d, k) => Array.from(d.querySelectorAll(s), e => at[k].get(e)).join(' '))); };",
    if (diff) "const out = positions();" else "pass(); const out = pass();",
    "const pre = document.createElement('pre'); pre.id = 'out'; pre.textContent = JSON.stringify(out);",
    "document.documentElement.append(pre);",
    "</script>"
  ), harness)
  dom <- system2("chromium", c("--headless", "--no-sandbox", "--disable-gpu", "--allow-file-access-from-files",
                               "--dump-dom", paste0("file://", harness)), stdout = TRUE, stderr = FALSE)
  # The answer holds digits, spaces and JSON punctuation only, which serializing leaves alone.
  text <- sub(".*<pre id=\"out\">([^<]*)</pre>.*", "\\1", paste(dom, collapse = ""))
  if (diff) {
    rows <- regmatches(text, gregexpr("\\[(\"[^\"]*\",?)*\\]", text))[[1]]
    return(lapply(rows, function(row) gsub("\"", "", regmatches(row, gregexpr("\"[^\"]*\"", row))[[1]])))
  }
  numbers <- as.numeric(strsplit(gsub("[^0-9.eE+-]+", " ", trimws(text)), " +")[[1]])
  matrix(numbers[!is.na(numbers)], nrow = 2L)
}

docs <- lapply(manifest$path, function(path) mox_parse(file = path))

if (diff_mode) {
  if (!have_chromium()) stop("the differential check needs chromium")
  browser <- run_chromium(diff_selectors, TRUE)
  reachable <- lapply(docs, function(doc) moxdom:::node_target(mox_select(doc, "*"))$ids)
  mox_positions <- function(k, css) {
    paste(match(moxdom:::node_target(mox_select(docs[[k]], css))$ids, reachable[[k]]) - 1L, collapse = " ")
  }
  cat(sprintf("%s, %s, %d pages: pages where moxdom and chromium match different elements\n\n",
              format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), system2("chromium", "--version", stdout = TRUE),
              length(docs)))
  cat("| selector | matches: moxdom | chromium | pages that differ |\n| :--- | ---: | ---: | ---: |\n")
  for (s in seq_along(diff_selectors)) {
    ours <- vapply(seq_along(docs), mox_positions, "", css = diff_selectors[s])
    theirs <- browser[[s]]
    count <- function(x) sum(lengths(strsplit(x, " ", fixed = TRUE)))
    differ <- which(ours != theirs)
    cat(sprintf("| `%s` | %d | %d | %d%s |\n", diff_selectors[s], count(ours), count(theirs), length(differ),
                if (length(differ)) paste0(" (", paste(basename(manifest$path[head(differ, 3)]), collapse = ", "), ")") else ""))
  }
  quit(save = "no")
}

selectors <- scraping_selectors
# Sys.time() reads the clock to the microsecond; proc.time() only to the millisecond.
mox_pass <- function() vapply(selectors, function(css) {
  started <- Sys.time()
  for (doc in docs) mox_select(doc, css)
  as.numeric(Sys.time() - started, units = "secs") * 1000
}, numeric(1))
invisible(mox_pass())
mox_runs <- browser_runs <- NULL
for (r in seq_len(repeats)) {
  if (have_chromium()) browser_runs <- cbind(browser_runs, run_chromium(selectors, FALSE)[1, ])
  mox_runs <- cbind(mox_runs, mox_pass())
}
mox_ms <- apply(mox_runs, 1, median)
mox_found <- vapply(selectors, function(css) sum(vapply(docs, function(doc) length(mox_select(doc, css)), 1L)), 1)
index_bytes <- sum(vapply(docs, function(doc) .Call(moxdom:::C_mox_select_index_bytes, doc), 1))
input_bytes <- sum(file.size(manifest$path))

if (!have_chromium()) {
  cat(sprintf("chromium is not installed: moxdom alone, %d pages, median of %d passes, ms per selector over all pages\n\n",
              length(docs), repeats))
  cat("| selector | matches | moxdom ms |\n| :--- | ---: | ---: |\n")
  cat(sprintf("| `%s` | %d | %.2f |\n", selectors, as.integer(mox_found), mox_ms), sep = "")
} else {
  browser_ms <- apply(browser_runs, 1, median)
  browser_found <- run_chromium(selectors, FALSE)[2, ]
  version <- system2("chromium", "--version", stdout = TRUE, stderr = FALSE)
  cat(sprintf("%s, %s, %d pages, median of %d passes taken turn about, ms per selector over all pages\n\n",
              format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), version, length(docs), repeats))
  cat("| selector | matches: moxdom | chromium | moxdom ms | chromium ms | chromium / moxdom |\n| :--- | ---: | ---: | ---: | ---: | ---: |\n")
  cat(sprintf("| `%s` | %d | %d | %.2f | %.2f | %.2f |\n", selectors, as.integer(mox_found), as.integer(browser_found),
              mox_ms, browser_ms, browser_ms / mox_ms), sep = "")
  cat(sprintf("| **all** | %d | %d | %.1f | %.1f | %.2f |\n", as.integer(sum(mox_found)), as.integer(sum(browser_found)),
              sum(mox_ms), sum(browser_ms), sum(browser_ms) / sum(mox_ms)))
  cat(sprintf("\nGeometric mean of the per-selector ratios: %.2f (above 1: moxdom faster).\n",
              exp(mean(log(browser_ms / mox_ms)))))
}
cat(sprintf("\nSelection indexes built: %.0f bytes for %.0f input bytes (%.3f bytes per input byte).\n",
            index_bytes, input_bytes, index_bytes / input_bytes))
