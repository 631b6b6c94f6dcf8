#!/usr/bin/env bash
# Sets up a fresh Debian or Ubuntu machine (run as root), installs moxdom and runs its main
# job on the example page shipped with the package: parse it, print its statistics and its
# parse problems. Give a path to run it on another page: tools/run.sh page.html
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
if [ "$(id -u)" = 0 ]; then
  bash tools/install-deps.sh > /tmp/moxdom-deps.log 2>&1 || { cat /tmp/moxdom-deps.log; exit 1; }
fi
R CMD INSTALL --no-test-load . > /tmp/moxdom-install.log 2>&1 || { cat /tmp/moxdom-install.log; exit 1; }
page=${1:-}
Rscript -e '
  library(moxdom)
  args <- commandArgs(trailingOnly = TRUE)
  path <- if (length(args) > 0 && nzchar(args[1])) args[1] else mox_example()
  cat("moxdom on", path, "with Gumbo", mox_info()$gumbo_version, "\n")
  doc <- mox_parse(file = path)
  print(doc)
  problems <- mox_problems(doc)
  if (nrow(problems) > 0) print(problems) else cat("no parse problems\n")
' "$page"
