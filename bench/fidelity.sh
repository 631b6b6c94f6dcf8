#!/usr/bin/env bash
# The Markdown fidelity check (not part of the test suite): HTML -> Markdown -> HTML again with
# a CommonMark renderer (r-cran-commonmark, with the pipe-table and strikethrough extensions and
# nothing else), then bench/fidelity.js compares the result with the input page by page.
#
#   bash bench/fidelity.sh [--lib DIR] [--tools "moxdom pandoc turndown"] [SET...]
#
# A SET is "fixtures" (bench/fidelity/*.html) or "corpus" (every page of bench/corpus but the
# scaling copies); both by default. Needs moxdom installed (into DIR with --lib), pandoc,
# r-cran-commonmark and node; the turndown modules come from bench/install-node.sh. Results go
# to bench/out/fidelity/SET/ (summary.md, pages.tsv); converters not run this time are compared
# from their output of an earlier run when it is there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lib=""
tools="moxdom pandoc turndown"
sets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --lib) lib=$2; shift ;;
    --tools) tools=$2; shift ;;
    *) sets+=("$1") ;;
  esac
  shift
done
[ ${#sets[@]} -gt 0 ] || sets=(fixtures corpus)
[ -n "$lib" ] && export R_LIBS="$lib${R_LIBS:+:$R_LIBS}"
bash "$here/install-node.sh"

for set in "${sets[@]}"; do
  out="$here/out/fidelity/$set"
  mkdir -p "$out"
  list="$out/pages.txt"
  case "$set" in
    fixtures) { find "$here/fidelity" -name '*.html' | LC_ALL=C sort; echo "$here/../inst/examples/example.html"; } > "$list" ;;
    corpus) find -L "$here/corpus" -name '*.html' -not -path '*/scaling/*' | LC_ALL=C sort > "$list" ;;
    *) echo "fidelity.sh: unknown set $set" >&2; exit 2 ;;
  esac
  echo "== $set: $(wc -l < "$list") pages"
  for tool in $tools; do
    rm -rf "${out:?}/$tool"
    mkdir -p "$out/$tool"
    case "$tool" in
      moxdom)
        Rscript -e '
          library(moxdom)
          args <- commandArgs(trailingOnly = TRUE)
          pages <- readLines(args[1])
          for (i in seq_along(pages)) {
            md <- tryCatch(mox_markdown(mox_parse(file = pages[i])), error = function(e) {
              message("moxdom failed on ", pages[i], ": ", conditionMessage(e)); NULL })
            if (!is.null(md)) writeLines(md, file.path(args[2], paste0(i, ".md")), useBytes = TRUE)
          }' "$list" "$out/moxdom" ;;
      pandoc)
        n=0
        while IFS= read -r page; do
          n=$((n + 1))
          pandoc -f html -t gfm "$page" -o "$out/pandoc/$n.md" || echo "pandoc failed on $page" >&2
        done < "$list" ;;
      turndown) node "$here/turndown.js" convert "$list" "$out/turndown" ;;
      *) echo "fidelity.sh: unknown tool $tool" >&2; exit 2 ;;
    esac
  done
  # shellcheck disable=SC2086
  Rscript -e '
    for (dir in commandArgs(trailingOnly = TRUE)) {
      for (md in list.files(dir, "[.]md$", full.names = TRUE)) {
        text <- paste(readLines(md, encoding = "UTF-8", warn = FALSE), collapse = "\n")
        html <- commonmark::markdown_html(text, extensions = c("table", "strikethrough"))
        writeLines(enc2utf8(html), sub("[.]md$", ".html", md), useBytes = TRUE)
      }
    }' $(for tool in $tools; do printf '%s ' "$out/$tool"; done)
  # Every converter whose output is there is compared, including those of an earlier run.
  compared=$(for tool in moxdom pandoc turndown; do [ -d "$out/$tool" ] && printf '%s ' "$tool"; done)
  # shellcheck disable=SC2086
  node "$here/fidelity.js" "$list" "$out" $compared
done
