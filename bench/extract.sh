#!/usr/bin/env bash
# The main-content extractor against the extraction benchmark's dev pages: quality and cost.
#
#   bash bench/extract.sh [--per-page] [--explain] [--repeats N] [--growth]
#
#   --per-page   also print the scorer's line for every page, worst first
#   --explain    also print what was chosen on each page (root, what chose it, skips)
#   --repeats N  timed runs of parse and extraction per page, the best kept (default 5)
#   --growth     also print how the cost grows on the extractor's pathological pages
#                (make -C native bench-extract)
#
# The pages are read from $MOX_SHARED_DIR/extraction-dev (default ../shared beside the
# repository): html/*.html.gz, decompressed into a temporary directory here and never copied
# into the repository, scored by its score.py against its ground-truth.json. Prints F1,
# precision and recall, and the time of extraction against the time of the parse it follows.
# Informative only; nothing is asserted.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
shared=${MOX_SHARED_DIR:-$repo/../shared}
dev="$shared/extraction-dev"
per_page=()
explain=()
repeats=5
growth=0
while [ $# -gt 0 ]; do
  case "$1" in
    --per-page) per_page=(--per-page) ;;
    --explain) explain=(--explain) ;;
    --repeats) repeats=$2; shift ;;
    --growth) growth=1 ;;
    *) echo "extract.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
if [ ! -f "$dev/score.py" ] || ! ls "$dev"/html/*.html.gz > /dev/null 2>&1; then
  echo "extract.sh: no pages: $dev/html/*.html.gz and $dev/score.py are needed" >&2
  exit 2
fi

make -s -C "$repo/native" -j2 "$repo/native/build/release/bench_extract"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/pages"
for page in "$dev"/html/*.html.gz; do
  gzip -dc "$page" > "$tmp/pages/$(basename "$page" .gz)"
done

"$repo/native/build/release/bench_extract" --pages "$tmp/pages" --out "$tmp/pred.json" --repeats "$repeats" \
  "${explain[@]}"
python3 "$dev/score.py" "$tmp/pred.json" "${per_page[@]}"
if [ "$growth" = 1 ]; then
  make -s -C "$repo/native" bench-extract
fi
