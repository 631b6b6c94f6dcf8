#!/usr/bin/env bash
# Runs the R tests that parse or select under valgrind and fails on any invalid read or write, any use of
# uninitialised memory in moxdom or the parser, or any definite leak.
#   tools/valgrind-tests.sh [testthat filter]
set -uo pipefail
cd "$(dirname "$0")/.."
filter=${1:-"parse|freeze|reports|navigation|dump|select"}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
R -d "valgrind --leak-check=full --show-leak-kinds=definite --track-origins=yes --log-file=$log" \
  --vanilla --slave -f tools/run-tests.R --args "$filter"
tests_status=$?
fault=0
if grep -E "Invalid (read|write|free)|Mismatched free|uninitialised" "$log" >/dev/null; then
  echo "valgrind: memory errors:"
  grep -E -A12 "Invalid (read|write|free)|Mismatched free|uninitialised" "$log" | head -80
  fault=1
fi
definite=$(sed -n 's/.*definitely lost: \([0-9,]*\) bytes.*/\1/p' "$log" | tr -d , | tail -n 1)
if [ -n "$definite" ] && [ "$definite" != 0 ]; then
  echo "valgrind: $definite bytes definitely lost:"
  grep -B2 -A20 "definitely lost in" "$log" | head -80
  fault=1
fi
grep -E "ERROR SUMMARY|definitely lost|indirectly lost" "$log" | tail -n 3
if [ "$tests_status" != 0 ] || [ "$fault" != 0 ]; then
  echo "valgrind: 0 passed, 1 failed"
  exit 1
fi
echo "valgrind: 1 passed, 0 failed"
