#!/usr/bin/env bash
# Builds the benchmark corpus from Debian's documentation packages.
#   bench/corpus.sh             copy the pages named in bench/corpus-sample.txt into bench/corpus/
#   bench/corpus.sh --resample  choose the sample afresh from the installed packages first
# Also writes bench/out/manifest.tsv (group, absolute path), which both timing programs read.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
sample="$here/corpus-sample.txt"
corpus="$here/corpus"
out="$here/out"

# source name, Debian package, document root, k: every k-th page of the sorted list is taken.
# The k values aim at roughly 3-4 MB of pages per source, about 15 MB with the largest pages.
sources=(
  "cppreference cppreference-doc-en-html /usr/share/cppreference/doc/html 40"
  "python python3.11-doc /usr/share/doc/python3.11/html 12"
  "postgresql postgresql-doc-15 /usr/share/doc/postgresql-doc-15/html 5"
)
# The page repeated 1, 2, 4 and 8 times to see how time grows with input size.
scaling_source=cppreference

root_of() {
  local s
  for s in "${sources[@]}"; do
    set -- $s
    if [ "$1" = "$want" ]; then echo "$3"; return; fi
  done
  echo "corpus: unknown source $want" >&2
  exit 1
}

# "size<TAB>path" for each path in the list file $2 (relative to $1), in sort order. Compressed
# pages count decompressed: that is what the parser is given.
sizes() {
  local root=$1 list=$2 rel
  {
    { grep -v '\.gz$' "$list" || true; } | (cd "$root" && xargs -r -d '\n' stat -c '%s	%n')
    { grep '\.gz$' "$list" || true; } | while IFS= read -r rel; do
      printf '%s\t%s\n' "$(gzip -dc "$root/$rel" | wc -c)" "$rel"
    done
  } | LC_ALL=C sort -t "$(printf '\t')" -k2,2
}

resample() {
  local tmp s name pkg root k version largest
  tmp=$(mktemp)
  {
    echo "# Benchmark corpus sample: source, role, path relative to the source's document root."
    echo "# Written by bench/corpus.sh --resample; the rule is described in bench/README.md."
    echo "# Pages are the package's regular *.html and *.html.gz files under the root, sorted"
    echo "# bytewise (LC_ALL=C); 'sample' rows are entries 1, 1+k, 1+2k, ... of that list,"
    echo "# 'largest' is the source's largest page (decompressed size), 'scaling' the page"
    echo "# concatenated 1, 2, 4 and 8 times."
    for s in "${sources[@]}"; do
      set -- $s
      name=$1 pkg=$2 root=$3 k=$4
      version=$(dpkg-query -W -f='${Version}' "$pkg")
      echo "# $name: $pkg $version, root $root, k = $k"
    done
    for s in "${sources[@]}"; do
      set -- $s
      name=$1 pkg=$2 root=$3 k=$4
      dpkg -L "$pkg" | grep -E "^$root/.*\.html(\.gz)?$" | while IFS= read -r f; do
        if [ -f "$f" ] && [ ! -L "$f" ]; then echo "${f#"$root"/}"; fi
      done | LC_ALL=C sort > "$tmp.list"
      if [ ! -s "$tmp.list" ]; then
        echo "corpus: no pages found for $pkg under $root (is it installed?)" >&2
        exit 1
      fi
      # Ties in size go to the first path in sort order, so the choice is stable.
      largest=$(sizes "$root" "$tmp.list" | awk -F '\t' '$1 > best { best = $1; page = $2 } END { print page }')
      printf '%s\tlargest\t%s\n' "$name" "$largest"
      [ "$name" = "$scaling_source" ] && printf '%s\tscaling\t%s\n' "$name" "$largest"
      awk -v k="$k" -v skip="$largest" '(NR - 1) % k == 0 && $0 != skip' "$tmp.list" |
        sed "s|^|$name\tsample\t|"
    done
  } > "$tmp.out"
  mv "$tmp.out" "$sample"
  rm -f "$tmp" "$tmp.list"
}

if [ "${1:-}" = "--resample" ] || [ ! -f "$sample" ]; then
  resample
fi

rm -rf "$corpus"
mkdir -p "$corpus" "$out"
manifest="$out/manifest.tsv"
: > "$manifest"
missing=0
while IFS=$'\t' read -r name role rel; do
  case "$name" in '#'*|'') continue ;; esac
  want=$name
  root=$(root_of) || exit 1
  src="$root/$rel"
  if [ ! -f "$src" ]; then
    echo "corpus: $src is missing; the installed package differs from the one sampled." >&2
    missing=1
    continue
  fi
  dest="$corpus/$name/${rel%.gz}"
  mkdir -p "$(dirname "$dest")"
  case "$rel" in
    *.gz) gzip -dc "$src" > "$dest" ;;
    *) cp "$src" "$dest" ;;
  esac
  case "$role" in
    sample) printf '%s\t%s\n' "$name" "$dest" >> "$manifest" ;;
    largest) printf 'largest\t%s\n' "$dest" >> "$manifest" ;;
    scaling)
      for n in 1 2 4 8; do
        cat_dest="$corpus/scaling/x$n.html"
        mkdir -p "$corpus/scaling"
        : > "$cat_dest"
        for _ in $(seq "$n"); do cat "$dest" >> "$cat_dest"; done
        printf 'scale-x%s\t%s\n' "$n" "$cat_dest" >> "$manifest"
      done
      ;;
  esac
done < "$sample"
if [ "$missing" = 1 ]; then
  echo "corpus: run bench/run.sh --resample to choose a new sample from the installed packages." >&2
  exit 1
fi
# Each group's files together, as the timing programs expect; the order within a group is kept.
LC_ALL=C sort -s -t "$(printf '\t')" -k1,1 "$manifest" > "$manifest.tmp" && mv "$manifest.tmp" "$manifest"
echo "corpus: $(grep -c . "$manifest") files, $(du -sb "$corpus" | cut -f1) bytes in $corpus"
