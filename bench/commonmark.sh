#!/usr/bin/env bash
# The CommonMark round trip (not part of the test suite): every CommonMark example
# (npm commonmark-spec) is taken as HTML, converted to Markdown by moxdom and by pandoc
# (`-t gfm`), rendered back by the cmark program, and compared with the example's HTML
# (bench/commonmark.js says how); a tool not run this time is compared from its earlier run.
# Needs moxdom installed (into DIR with --lib), pandoc, cmark
# and node (tools/install-deps.sh --dev --bench); results in bench/out/commonmark/.
#
#   bash bench/commonmark.sh [--lib DIR] [--tools "moxdom pandoc"]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tools="moxdom pandoc"
while [ $# -gt 0 ]; do
  case "$1" in
    --lib) export R_LIBS="$2${R_LIBS:+:$R_LIBS}"; shift ;;
    --tools) tools=$2; shift ;;
    *) echo "commonmark.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
bash "$here/install-node.sh"
out="$here/out/commonmark"
count=$(node "$here/commonmark.js" write "$out")
for tool in $tools; do
  rm -rf "${out:?}/$tool"
  mkdir -p "$out/$tool"
  case "$tool" in
    moxdom)
      Rscript -e '
        library(moxdom)
        args <- commandArgs(trailingOnly = TRUE)
        for (i in seq_len(as.integer(args[2]))) {
          html <- paste(readLines(file.path(args[1], paste0(i, ".html")), warn = FALSE), collapse = "\n")
          writeLines(mox_markdown(mox_parse(html)), file.path(args[1], "moxdom", paste0(i, ".md")), useBytes = TRUE)
        }' "$out" "$count" ;;
    pandoc)
      for i in $(seq 1 "$count"); do pandoc -f html -t gfm "$out/$i.html" -o "$out/pandoc/$i.md"; done ;;
    *) echo "commonmark.sh: unknown tool $tool" >&2; exit 2 ;;
  esac
  for i in $(seq 1 "$count"); do cmark "$out/$tool/$i.md" > "$out/$tool/$i.out.html"; done
done
# shellcheck disable=SC2086
node "$here/commonmark.js" compare "$out" $(cd "$out" && ls -d moxdom pandoc 2> /dev/null)
