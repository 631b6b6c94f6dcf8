# Chromium's document.body.innerText against moxdom's mox_text(mox_select(doc, "body")) on a
# sample of the corpus pages. Outside CI and outside bench/run.sh.
#
#   Rscript bench/browser_text.R LIBRARY [PAGES | --all]
#
# PAGES (default 40) pages are taken evenly from the sorted list of the corpus's .html pages
# (bench/corpus); --all takes every page. Debian's chromium, driven headless with --dump-dom as
# in bench/browser_select.R; when it is missing the script installs it with apt-get (as root),
# and otherwise says so and stops. Each page is shown in a sandboxed iframe (its own inline
# styles and style elements apply, no script runs, so noscript content is shown as moxdom shows
# it); once the harness has loaded, every frame's body innerText is written into a div of the
# harness, which --dump-dom carries out and moxdom reads back with mox_text_raw().
#
# Both texts are compared with trailing whitespace removed from every line and blank lines at
# either end dropped; no-break spaces are kept on both sides (nbsp_as_space = FALSE), as
# innerText keeps them. Reported: pages exactly equal; pages equal once all whitespace is
# collapsed (the difference is layout only); the line similarity (twice the lines the two have
# in common, as multisets, over the lines of both); and the lines most often found on one side
# only.

args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 1L || length(args) > 2L) stop("usage: Rscript bench/browser_text.R LIBRARY [PAGES | --all]")
suppressPackageStartupMessages(library(moxdom, lib.loc = args[1]))
here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])))

have_chromium <- function() nzchar(Sys.which("chromium"))
if (!have_chromium() && Sys.info()[["user"]] == "root") {
  message("installing Debian's chromium with apt-get")
  system2("apt-get", c("install", "-y", "--no-install-recommends", "chromium"),
          env = "DEBIAN_FRONTEND=noninteractive", stdout = FALSE)
}
if (!have_chromium()) {
  cat("chromium is not installed (apt-get install chromium as root): no comparison made\n")
  quit(save = "no")
}

pages <- sort(list.files(file.path(here, "corpus"), pattern = "\\.html$", recursive = TRUE, full.names = TRUE))
pages <- normalizePath(pages)
wanted <- if (length(args) == 2L && args[2] == "--all") length(pages) else if (length(args) == 2L) as.integer(args[2]) else 40L
if (wanted < length(pages)) pages <- pages[unique(round(seq(1, length(pages), length.out = wanted)))]

# One chromium process per batch of pages, so that a few hundred frames never load at once.
browser_texts <- function(batch) {
  harness <- file.path(tempdir(), "text_harness.html")
  frames <- sprintf("<iframe sandbox=\"allow-same-origin\" src=\"file://%s\"></iframe>", batch)
  writeLines(c(
    "<!DOCTYPE html><title>innerText</title>", frames,
    "<script>window.addEventListener('load', () => {",
    "  for (const f of Array.from(document.querySelectorAll('iframe'))) {",
    "    const d = document.createElement('div'); d.className = 'out';",
    "    const b = f.contentDocument && f.contentDocument.body;",
    "    d.textContent = b ? b.innerText : '\\u0000'; document.body.append(d); }",
    "  for (const f of Array.from(document.querySelectorAll('iframe'))) f.remove();",
    "});</script>"
  ), harness)
  dom <- system2("chromium", c("--headless", "--no-sandbox", "--disable-gpu", "--allow-file-access-from-files",
                               "--virtual-time-budget=30000", "--dump-dom", paste0("file://", harness)),
                 stdout = TRUE, stderr = FALSE)
  out <- mox_select(mox_parse(I(paste(dom, collapse = "\n"))), "div.out")
  if (length(out) != length(batch)) stop("chromium gave ", length(out), " texts for ", length(batch), " pages")
  mox_text_raw(out)
}
theirs <- unlist(lapply(split(pages, ceiling(seq_along(pages) / 20)), browser_texts), use.names = FALSE)
ours <- vapply(pages, function(p) {
  mox_text(mox_select(mox_parse(file = p), "body"), nbsp_as_space = FALSE)
}, "", USE.NAMES = FALSE)

normal_lines <- function(text) {
  lines <- sub("[ \t\r]+$", "", strsplit(text, "\n", fixed = TRUE)[[1]])
  kept <- which(nzchar(lines))
  if (!length(kept)) character() else lines[min(kept):max(kept)]
}
collapsed <- function(text) gsub("\\s+", " ", trimws(gsub("\u00a0", " ", text)))
multiset_common <- function(a, b) {
  ta <- table(a)
  tb <- table(b)
  at <- match(names(ta), names(tb))
  sum(pmin(ta, tb[at]), na.rm = TRUE)
}
# Lines on one side only, as multisets, compared with their whitespace collapsed.
one_side <- function(a, b) {
  ta <- table(collapsed_lines(a))
  tb <- table(collapsed_lines(b))
  at <- match(names(ta), names(tb))
  extra <- ta - ifelse(is.na(at), 0, tb[at])
  rep(names(ta), pmax(extra, 0))
}
collapsed_lines <- function(lines) {
  lines <- vapply(lines, collapsed, "", USE.NAMES = FALSE)
  lines[nzchar(lines)]
}

rows <- lapply(seq_along(pages), function(k) {
  a <- normal_lines(ours[k])
  b <- normal_lines(theirs[k])
  kind <- if (identical(a, b)) "equal line for line" else if (identical(a[nzchar(a)], b[nzchar(b)])) {
    "blank lines only"
  } else if (identical(collapsed_lines(a), collapsed_lines(b))) {
    "spaces and tabs within lines, and blank lines"
  } else if (identical(collapsed(ours[k]), collapsed(theirs[k]))) "line breaks within the text" else "words"
  list(kind = kind, equal = identical(a, b), same_words = identical(collapsed(ours[k]), collapsed(theirs[k])),
       common = multiset_common(a, b), lines = length(a) + length(b), ours = length(a), theirs = length(b),
       only_ours = one_side(a, b), only_theirs = one_side(b, a))
})
equal <- vapply(rows, `[[`, NA, "equal")
same_words <- vapply(rows, `[[`, NA, "same_words")
similarity <- vapply(rows, function(r) if (r$lines) 2 * r$common / r$lines else 1, 1)
total_similarity <- 2 * sum(vapply(rows, `[[`, 1, "common")) / sum(vapply(rows, `[[`, 1, "lines"))

label <- function(path) sub(paste0("^", normalizePath(file.path(here, "corpus")), "/"), "", path)
version <- system2("chromium", "--version", stdout = TRUE, stderr = FALSE)
cat(sprintf("%s, %s, %d corpus pages\n\n", format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), version, length(pages)))
cat(sprintf("- pages whose text is equal line for line: %d of %d\n", sum(equal), length(pages)))
cat(sprintf("- pages whose words are equal once all whitespace is collapsed: %d of %d\n", sum(same_words), length(pages)))
kinds <- table(factor(vapply(rows, `[[`, "", "kind"), c("equal line for line", "blank lines only",
  "spaces and tabs within lines, and blank lines", "line breaks within the text", "words")))
cat("- pages by what differs, at most:", paste(sprintf("%s %d", names(kinds), kinds), collapse = "; "), "\n")
cat(sprintf("- line similarity over all pages: %.4f (median page %.4f, lowest %.4f)\n",
            total_similarity, median(similarity), min(similarity)))
cat(sprintf("- lines: moxdom %d, chromium %d\n\n", sum(vapply(rows, `[[`, 1L, "ours")), sum(vapply(rows, `[[`, 1L, "theirs"))))

show_common <- function(lines, title) {
  cat(sprintf("%s (%d in all), most frequent:\n\n", title, length(lines)))
  if (!length(lines)) return(invisible())
  top <- head(sort(table(lines), decreasing = TRUE), 12)
  cat(sprintf("- %d x `%s`\n", as.integer(top), substr(gsub("`", "'", names(top)), 1, 70)), sep = "")
  cat("\n")
}
show_common(unlist(lapply(rows, `[[`, "only_ours")), "Lines moxdom writes that chromium does not")
show_common(unlist(lapply(rows, `[[`, "only_theirs")), "Lines chromium writes that moxdom does not")

cat("Least similar pages:\n\n")
worst <- head(order(similarity), 8)
cat(sprintf("- %s: %.4f (%d / %d lines)\n", label(pages[worst]), similarity[worst],
            vapply(rows[worst], `[[`, 1L, "ours"), vapply(rows[worst], `[[`, 1L, "theirs")), sep = "")

if (nzchar(Sys.getenv("MOX_TEXT_DUMP"))) {
  dir.create(Sys.getenv("MOX_TEXT_DUMP"), showWarnings = FALSE, recursive = TRUE)
  for (k in seq_along(pages)) {
    stem <- file.path(Sys.getenv("MOX_TEXT_DUMP"), gsub("/", "_", label(pages[k])))
    writeLines(normal_lines(ours[k]), paste0(stem, ".moxdom.txt"))
    writeLines(normal_lines(theirs[k]), paste0(stem, ".chromium.txt"))
  }
}
