#!/usr/bin/env bash
# Builds the source package (the vignette included, which needs knitr, rmarkdown and pandoc) and
# runs R CMD check on it; passes when the check has no error and no warning (notes are listed for
# the reader).
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
if ! R CMD build "$repo" > build.log 2>&1; then
  cat build.log
  echo "R CMD check: 0 passed, 1 failed"
  exit 1
fi
_R_CHECK_FORCE_SUGGESTS_=false R CMD check --no-manual moxdom_*.tar.gz > check.log 2>&1
status_line=$(grep -E '^Status:' check.log | tail -n 1)
grep -E -A8 '(WARNING|ERROR|NOTE)$' check.log | head -60
echo "$status_line"
case "$status_line" in
  *ERROR* | *WARNING* | "")
    tail -n 40 check.log
    for f in moxdom.Rcheck/tests/*.Rout.fail; do [ -f "$f" ] && tail -n 40 "$f"; done
    echo "R CMD check: 0 passed, 1 failed"
    exit 1
    ;;
esac
echo "R CMD check: 1 passed, 0 failed"
