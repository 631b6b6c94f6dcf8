#!/usr/bin/env bash
# Sets up a fresh Debian or Ubuntu machine (run as root), installs moxdom and runs its main
# job: convert an HTML page to Markdown and print it. With no argument it converts the example
# page shipped with the package; given a path, it converts that file:
#   bash tools/run.sh [page.html]
# Links and images are resolved against the page's <base href> when it has one; javascript:
# and vbscript: link targets are dropped.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
page=${1:-}
if [ -n "$page" ]; then
  [ -r "$page" ] || { echo "run.sh: cannot read $page" >&2; exit 2; }
  page=$(cd "$(dirname "$page")" && pwd)/$(basename "$page")
fi
cd "$repo"
if [ "$(id -u)" = 0 ]; then
  bash tools/install-deps.sh > /tmp/moxdom-deps.log 2>&1 || { cat /tmp/moxdom-deps.log; exit 1; }
fi
R CMD INSTALL --no-test-load . > /tmp/moxdom-install.log 2>&1 || { cat /tmp/moxdom-install.log; exit 1; }
Rscript -e '
  library(moxdom)
  args <- commandArgs(trailingOnly = TRUE)
  path <- if (length(args) > 0 && nzchar(args[1])) args[1] else mox_example()
  doc <- mox_parse(file = path)
  cat(mox_markdown(doc), "\n", sep = "")
' "$page"
