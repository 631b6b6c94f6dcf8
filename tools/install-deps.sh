#!/usr/bin/env bash
# Installs what building and testing moxdom needs on Debian or Ubuntu; run as root.
#   tools/install-deps.sh          R, testthat, rvest, pkg-config and Gumbo 0.13 or newer
#   tools/install-deps.sh --dev    also clang and its sanitizer runtimes (native builds, fuzzing)
#   tools/install-deps.sh --corpus the documentation packages the benchmark corpus is taken from
#   tools/install-deps.sh --bench  those, and what the benchmark compares with and profiles by
#                                  (node's modules: bench/install-node.sh)
set -euo pipefail

want_dev=0
want_bench=0
want_corpus=0
for arg in "$@"; do
  case "$arg" in
    --dev) want_dev=1 ;;
    --bench) want_bench=1 want_corpus=1 ;;
    --corpus) want_corpus=1 ;;
    *) echo "install-deps: unknown option $arg" >&2; exit 2 ;;
  esac
done

if [ "$(id -u)" != 0 ]; then
  echo "install-deps: run as root (it calls apt-get and dpkg)" >&2
  exit 2
fi

export DEBIAN_FRONTEND=noninteractive
apt_install() {
  apt-get install -y --no-install-recommends "$@"
}

# One update per run; a second call of the script in the same hour skips it.
stamp=/var/lib/apt/periodic/moxdom-update-stamp
if [ ! -f "$stamp" ] || [ -n "$(find "$stamp" -mmin +60 2>/dev/null)" ]; then
  apt-get update -q
  mkdir -p "$(dirname "$stamp")" && touch "$stamp"
fi

packages="r-base-dev r-cran-testthat pkg-config libgumbo-dev ca-certificates"
# Reading URLs; the tests serve pages from a loopback web server in a background R process.
packages="$packages r-cran-curl r-cran-httpuv r-cran-callr r-cran-promises r-cran-later"
# The text and table tests compare with rvest.
packages="$packages r-cran-rvest"
# Batch conversion: its progress bar and its parallel workers; the vignette's builders.
packages="$packages r-cran-cli r-cran-future r-cran-knitr r-cran-rmarkdown pandoc"
# The batch tests run a conversion through a local batchtools backend as on a cluster.
packages="$packages r-cran-future.batchtools"
# Guessing the encoding of undeclared legacy pages (ICU's detector; windows-1252 without it).
packages="$packages r-cran-stringi"
[ "$want_dev" = 1 ] && packages="$packages clang libclang-rt-14-dev clang-format valgrind"
# The Markdown round trip reads the converter's output back with the cmark program.
[ "$want_dev" = 1 ] && packages="$packages cmark"
[ "$want_corpus" = 1 ] && packages="$packages cppreference-doc-en-html python3.11-doc postgresql-doc-15"
[ "$want_bench" = 1 ] && packages="$packages r-cran-xml2 hyperfine valgrind"
# The benchmarks' comparison tools come from npm (bench/package.json); the machine image's node
# (20 or newer, which css-select 7 needs) is kept, Debian's only fills a gap.
[ "$want_bench" = 1 ] && packages="$packages r-cran-rvest pandoc r-cran-commonmark"
[ "$want_bench" = 1 ] && ! command -v node > /dev/null && packages="$packages nodejs npm"
# shellcheck disable=SC2086
apt_install $packages

gumbo_version=$(pkg-config --modversion gumbo 2>/dev/null || echo 0)
if dpkg --compare-versions "$gumbo_version" lt 0.13; then
  # Debian bookworm ships Gumbo 0.10.1; 0.13 fixes conformance faults and an integer overflow in
  # numeric character references. Take trixie's two binary packages with a throwaway apt
  # configuration: nothing is added to the machine's own apt sources.
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/lists/partial" "$tmp/cache/archives/partial" "$tmp/debs"
  mirror=$(sed -n 's/^URIs: *\(http[^ ]*debian\)\/\{0,1\}$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
  [ -n "$mirror" ] || mirror=http://deb.debian.org/debian
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" > "$tmp/sources.list"
  apt_opts=(
    -o "Dir::Etc::SourceList=$tmp/sources.list"
    -o "Dir::Etc::SourceParts=$tmp/none"
    -o "Dir::State::Lists=$tmp/lists"
    -o "Dir::Cache=$tmp/cache"
    -o "Dir::Cache::Archives=$tmp/cache/archives"
    -o "APT::Get::List-Cleanup=false"
  )
  apt-get "${apt_opts[@]}" update -q
  (cd "$tmp/debs" && apt-get "${apt_opts[@]}" download libgumbo3 libgumbo-dev)
  dpkg -i "$tmp"/debs/*.deb
  gumbo_version=$(pkg-config --modversion gumbo)
  if dpkg --compare-versions "$gumbo_version" lt 0.13; then
    echo "install-deps: Gumbo is still $gumbo_version after installing trixie's packages" >&2
    exit 1
  fi
fi
echo "install-deps: R $(R --version | head -n 1 | cut -d' ' -f3), Gumbo $gumbo_version"
