#!/usr/bin/env bash
# The main-content extractor against the extraction benchmark's dev pages: quality and cost.
#
#   bash bench/extract.sh [--per-page] [--explain] [--repeats N] [--growth] [--no-readability]
#
#   --per-page   also print the scorer's line for every page, worst first
#   --explain    also print what was chosen on each page (root, what chose it, skips)
#   --repeats N  timed runs of parse and extraction per page, the best kept (default 5)
#   --growth     also print how the cost grows on the extractor's pathological pages
#                (make -C native bench-extract)
#   --instructions  also count the instructions of extraction and metadata on those pages at
#                n and 2n under callgrind (valgrind): exact where a loaded machine makes
#                times noisy
#   --no-readability  leave out the side-by-side run of Readability.js
#
# Readability.js (npm @mozilla/readability on a linkedom DOM, pinned below) is run on the same
# pages as a timed reference, a black box through bench/readability.mjs, and scored the same
# way. It is installed with npm into a scratch folder outside the repository,
# $MOX_READABILITY_DIR (default ~/.cache/moxdom-bench-readability); without node and npm, or
# when the install fails, the comparison is skipped with a line that says so.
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
instructions=0
readability=1
readability_packages=(@mozilla/readability@0.6.0 linkedom@0.18.15)
readability_dir=${MOX_READABILITY_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/moxdom-bench-readability}
while [ $# -gt 0 ]; do
  case "$1" in
    --per-page) per_page=(--per-page) ;;
    --explain) explain=(--explain) ;;
    --repeats) repeats=$2; shift ;;
    --growth) growth=1 ;;
    --instructions) instructions=1 ;;
    --no-readability) readability=0 ;;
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
  "${explain[@]}" | tee "$tmp/moxdom.txt"
python3 "$dev/score.py" "$tmp/pred.json" "${per_page[@]}"

# The seconds after "NAME: " on the line of a report that starts with "parse:".
seconds_of() { sed -n "s/^parse:.* $2: \([0-9.]*\) s.*/\1/p; s/^$2: \([0-9.]*\) s.*/\1/p" "$1" | head -n 1; }
readability_ready() {
  [ -f "$readability_dir/node_modules/@mozilla/readability/package.json" ] &&
    [ -f "$readability_dir/node_modules/linkedom/package.json" ]
}
if [ "$readability" = 1 ]; then
  echo
  echo "Readability.js (${readability_packages[*]}) on the same pages:"
  if ! command -v node > /dev/null 2>&1 || ! command -v npm > /dev/null 2>&1; then
    echo "extract.sh: Readability.js comparison skipped: node and npm are needed (tools/install-deps.sh --bench)"
  elif ! readability_ready && ! { mkdir -p "$readability_dir" &&
    npm install --prefix "$readability_dir" --no-audit --no-fund --no-save --silent "${readability_packages[@]}" \
      > "$tmp/npm.log" 2>&1; }; then
    echo "extract.sh: Readability.js comparison skipped: npm could not install it into $readability_dir:"
    tail -n 5 "$tmp/npm.log"
  else
    node "$repo/bench/readability.mjs" "$readability_dir" "$tmp/pages" "$tmp/readability.json" "$repeats" |
      tee "$tmp/readability.txt"
    python3 "$dev/score.py" "$tmp/readability.json"
    # Readability's article comes with its text; moxdom's extraction is counted with the
    # writing of its main text.
    awk -v mp="$(seconds_of "$tmp/moxdom.txt" parse)" -v me="$(seconds_of "$tmp/moxdom.txt" extraction)" \
      -v mt="$(seconds_of "$tmp/moxdom.txt" "main text")" \
      -v rp="$(seconds_of "$tmp/readability.txt" parse)" -v re="$(seconds_of "$tmp/readability.txt" extraction)" \
      'BEGIN { printf "Readability.js / moxdom: extraction %.1fx as long (%.1fx with the main text written), parse %.1fx, " \
                      "parse + extraction + text %.1fx\n", re / me, re / (me + mt), rp / mp, (rp + re) / (mp + me + mt) }'
  fi
fi
if [ "$growth" = 1 ]; then
  make -s -C "$repo/native" bench-extract
fi
if [ "$instructions" = 1 ]; then
  echo "| case | n | instructions at n | at 2n | ratio |"
  echo "|---|---:|---:|---:|---:|"
  for case in "one paragraph:20000" "tiny blocks:20000" "nested:2000" "articleBody:20000"; do
    word=${case%%:*}
    n=${case##*:}
    counts=()
    for size in "$n" $((2 * n)); do
      counts+=("$(valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect='mox_extract_main*' \
        --toggle-collect='mox_extract_metadata*' "$repo/native/build/release/bench_extract" --once "$word" "$size" 2>&1 |
        sed -n 's/.*Collected : //p')")
    done
    awk -v w="$word" -v n="$n" -v a="${counts[0]}" -v b="${counts[1]}" \
      'BEGIN { printf "| %s | %d | %d | %d | %.2f |\n", w, n, a, b, b / a }'
  done
fi
