#!/usr/bin/env bash
# The benchmark: one command from a clean machine to bench/results.md.
#
#   bash bench/run.sh [--resample] [--worktree] [--repeats N]
#
#   --resample   choose the corpus sample afresh from the installed documentation packages
#                (rewrites bench/corpus-sample.txt) instead of using the committed list
#   --worktree   benchmark the working tree as it is; by default the last commit (git archive
#                HEAD) is built, so half-finished edits in the tree do not leak into the numbers
#   --repeats N  timed passes per measurement (default 7); medians are reported
#
# Run as root on a fresh machine: it then installs what it needs with
# tools/install-deps.sh --bench. Intermediate files go to bench/out/ (not committed).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
out="$here/out"
resample=0
worktree=0
repeats=7
# A timed pass over a group smaller than this parses the group several times, so that short
# groups are measured over more than a few milliseconds.
min_bytes=2000000

while [ $# -gt 0 ]; do
  case "$1" in
    --resample) resample=1 ;;
    --worktree) worktree=1 ;;
    --repeats) repeats=$2; shift ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

started=$(date +%s)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
rm -f "$out"/*.tsv "$out"/*.txt "$out"/*.md "$out"/cg.*
commands="$out/commands.txt"
: > "$commands"
# Runs a command and records it, with paths relative to the repository, for results.md.
run() {
  printf '%s\n' "$*" | sed "s|$repo/||g; s|$tmp/|\$TMP/|g" >> "$commands"
  "$@"
}
step() { printf '\n== %s (%ss)\n' "$1" "$(( $(date +%s) - started ))"; }

# ---- dependencies ----
step "dependencies"
needed="r-base-dev pkg-config libgumbo-dev r-cran-xml2 r-cran-rvest cppreference-doc-en-html python3.11-doc postgresql-doc-15 valgrind"
missing=""
for p in $needed; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
gumbo_ok=1
dpkg --compare-versions "$(pkg-config --modversion gumbo 2>/dev/null || echo 0)" ge 0.13 || gumbo_ok=0
if [ -n "$missing" ] || [ "$gumbo_ok" = 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    bash "$repo/tools/install-deps.sh" --bench
  else
    echo "run.sh: missing:$missing (Gumbo 0.13: $gumbo_ok); run as root or: sudo tools/install-deps.sh --bench" >&2
    exit 1
  fi
else
  echo "all present"
fi

# ---- the package, the bare parser program and the native harness ----
step "building"
mkdir -p "$tmp/src" "$tmp/lib"
if [ "$worktree" = 1 ]; then
  tar -C "$repo" --exclude=./.git --exclude=./bench/corpus --exclude=./bench/out -cf - . | tar -C "$tmp/src" -xf -
  source_desc="working tree of $(git -C "$repo" rev-parse --short HEAD)$(git -C "$repo" diff --quiet HEAD -- src R || echo ' with uncommitted changes in src/ or R/')"
else
  git -C "$repo" archive --format=tar HEAD | tar -C "$tmp/src" -xf -
  source_desc="commit $(git -C "$repo" rev-parse --short HEAD)"
fi
run R CMD INSTALL --no-test-load --library="$tmp/lib" "$tmp/src" > "$out/install.log" 2>&1 || {
  tail -n 30 "$out/install.log" >&2
  exit 1
}
cflags=$(R CMD config CFLAGS)
cxxflags=$(R CMD config CXXFLAGS)
# shellcheck disable=SC2086
run cc -std=gnu11 $cflags -o "$out/bare_gumbo" "$here/bare_gumbo.c" $(pkg-config --cflags --libs gumbo)
# shellcheck disable=SC2086
run cc -std=gnu11 $cflags -fPIC -shared -DBARE_GUMBO_FOR_R $(R CMD config --cppflags) -o "$out/bare_gumbo_r.so" \
  "$here/bare_gumbo.c" $(pkg-config --cflags --libs gumbo)
# shellcheck disable=SC2086
run c++ -std=gnu++17 $cxxflags -I"$tmp/src/src/doc" $(pkg-config --cflags gumbo) -o "$out/mox_native" \
  "$here/mox_native.cpp" "$tmp"/src/src/doc/*.cpp $(pkg-config --libs gumbo)

# ---- corpus ----
step "corpus"
if [ "$resample" = 1 ]; then run bash "$here/corpus.sh" --resample; else run bash "$here/corpus.sh"; fi
manifest="$out/manifest.tsv"
grep -v $'^scale-' "$manifest" > "$out/manifest-corpus.tsv"

# ---- timings ----
# Each repeat runs every program once, in alternating order, so that a change in the machine's
# load during the run (other work on a shared machine) falls on all of them alike instead of on
# whichever program happened to run then. Every program warms up with an untimed pass first.
step "timings: $repeats repeats of bare Gumbo, then of moxdom and xml2 from R"
time_bare() {
  "$out/bare_gumbo" "$manifest" 1 "$min_bytes" | awk -v r="$1" 'BEGIN { FS = OFS = "\t" } $1 == "time" { $3 = r } { print }' >> "$out/bare.tsv"
}
time_r() {
  Rscript "$here/bench.R" "$manifest" 1 "$min_bytes" "$tmp/lib" "$out/r-$1.tsv" "$1" "$out/bare_gumbo_r.so"
  cat "$out/r-$1.tsv" >> "$out/r.tsv"
  rm -f "$out/r-$1.tsv"
}
{
  echo "for r in 1..$repeats, in this order for odd r and the reverse for even r:"
  echo "  bench/out/bare_gumbo bench/out/manifest.tsv 1 $min_bytes"
  echo "  Rscript bench/bench.R bench/out/manifest.tsv 1 $min_bytes \$TMP/lib bench/out/r-\$r.tsv \$r bench/out/bare_gumbo_r.so"
} >> "$commands"
for r in $(seq "$repeats"); do
  printf '  repeat %s\n' "$r"
  if [ $((r % 2)) = 1 ]; then
    time_bare "$r"; time_r "$r"
  else
    time_r "$r"; time_bare "$r"
  fi
done

# The three modes of the native harness take turns within one process, pass by pass.
step "native harness: bare, ledger, mox ($repeats passes each)"
run "$out/mox_native" "$out/manifest-corpus.tsv" bare,ledger,mox "$repeats" > "$out/native.tsv"
run "$out/mox_native" "$out/manifest-corpus.tsv" memory 0 > "$out/memory.tsv"

# ---- pathological inputs and selections: measured by native/'s own targets when they exist ----
# native_bench NAME TARGET: the table TARGET prints goes to $out/NAME.md.
native_bench() {
  local name=$1 target=$2
  if [ -f "$repo/native/Makefile" ] && grep -q "^$target:" "$repo/native/Makefile"; then
    if run timeout 420 make -s --no-print-directory -C "$repo/native" "$target" > "$out/$name.md" 2> "$out/$name.err"; then
      echo "ok"
    else
      echo "make -C native $target failed (status $?); see bench/out/$name.err" | tee "$out/$name.failed"
    fi
  else
    echo "native/Makefile has no $target target" | tee "$out/$name.missing"
  fi
}
step "pathological inputs"
native_bench pathological bench-pathological
step "pathological selections"
native_bench pathological-select bench-select

# ---- where the time goes: instruction counts and cache misses ----
step "callgrind profile (cppreference sample)"
if command -v valgrind > /dev/null; then
  for m in bare mox; do
    run valgrind --tool=callgrind --cache-sim=yes --callgrind-out-file="$out/cg.$m.out" \
      "$out/mox_native" "$out/manifest-corpus.tsv" "$m" 0 cppreference > /dev/null 2> "$out/cg.$m.log"
    callgrind_annotate --auto=no --threshold=100 "$out/cg.$m.out" > "$out/cg.$m.self.txt" 2> /dev/null
    callgrind_annotate --auto=no --inclusive=yes --tree=calling --threshold=100 "$out/cg.$m.out" > "$out/cg.$m.tree.txt" 2> /dev/null
  done
else
  echo "valgrind is not installed; no profile"
fi

# ---- the report ----
step "report"
{
  printf 'date\t%s\n' "$(date -u '+%Y-%m-%d %H:%M UTC')"
  printf 'source\t%s\n' "$source_desc"
  printf 'nproc\t%s\n' "$(nproc)"
  printf 'cpu\t%s\n' "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
  printf 'memory\t%s\n' "$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
  printf 'kernel\t%s\n' "$(uname -r)"
  printf 'load\t%s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
  printf 'r\t%s\n' "$(R --version | head -n 1)"
  printf 'gumbo\t%s (libgumbo3 %s)\n' "$(pkg-config --modversion gumbo)" "$(dpkg-query -W -f='${Version}' libgumbo3 2>/dev/null || echo '?')"
  printf 'xml2\t%s\n' "$(Rscript -e 'cat(format(packageVersion("xml2")), "with libxml2", format(xml2:::libxml2_version()))')"
  printf 'compilers\t%s; %s\n' "$(cc --version | head -n 1)" "$(c++ --version | head -n 1)"
  printf 'cflags\t%s\n' "$cflags"
  printf 'repeats\t%s\n' "$repeats"
  printf 'min_bytes\t%s\n' "$min_bytes"
  printf 'args\t%s\n' "$([ "$resample" = 1 ] && printf -- '--resample ')$([ "$worktree" = 1 ] && printf -- '--worktree ')--repeats $repeats"
  printf 'seconds\t%s\n' "$(( $(date +%s) - started ))"
} > "$out/meta.tsv"
# Sections whose heading says "(outside bench/run.sh)" come from the standalone scripts and are
# written by hand; they are kept, each with its subsections, and put back after the new ones.
kept="$tmp/kept.md"
awk '/^#+ / {
       level = index($0, " ") - 1
       if (keeping && level <= keep_level) keeping = 0
       if (!keeping && index($0, "(outside bench/run.sh)")) { keeping = 1; keep_level = level }
     }
     keeping { print }' "$here/results.md" > "$kept" 2> /dev/null || : > "$kept"
Rscript "$here/report.R" "$out" "$here/results.md"
run Rscript "$here/select.R" "$out/manifest-corpus.tsv" "$tmp/lib" "$repeats" "$out" >> "$here/results.md"
Rscript "$here/markdown.R" "$out/manifest-corpus.tsv" "$tmp/lib" "$out" >> "$here/results.md"
Rscript "$here/output.R" "$out/manifest-corpus.tsv" "$(( repeats < 3 ? repeats : 3 ))" "$tmp/lib" "$here/results.md"
if [ -s "$kept" ]; then
  printf '\n' >> "$here/results.md"
  cat "$kept" >> "$here/results.md"
fi
echo "wrote bench/results.md in $(( $(date +%s) - started )) s"
