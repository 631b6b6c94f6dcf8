#!/usr/bin/env bash
# Sets up a fresh Debian or Ubuntu machine (run as root) and runs the whole test suite:
# the testthat suite, R CMD check, the parse tests under valgrind, the sanitizer build of the
# engines over the html5lib inputs, the benchmark corpus and the pathological inputs, bounded
# fuzzing and the formatting check.
# Ends with one line "N passed, N failed" summed over every stage; exits non-zero on a failure.
#   MOX_FUZZ_SECONDS  seconds per fuzz target (default 60)
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo" || exit 1

if [ "$(id -u)" = 0 ]; then
  bash tools/install-deps.sh --dev --corpus || { echo "setup failed"; echo "0 passed, 1 failed"; exit 1; }
else
  echo "not root: using the packages already installed"
fi
if [ -z "${MOX_SHARED_DIR:-}" ] && [ -d "$repo/../shared" ]; then
  MOX_SHARED_DIR=$(cd "$repo/../shared" && pwd)
  export MOX_SHARED_DIR
fi

passed=0
failed=0
# Runs one stage, shows its output, and adds the counts of its last "N passed, N failed" line;
# a stage that fails without such a line counts as one failure.
stage() {
  local name=$1
  shift
  echo "=== $name"
  local log
  log=$(mktemp)
  "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  local counts
  counts=$(grep -E '[0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1)
  rm -f "$log"
  if [ -n "$counts" ]; then
    local p f
    p=$(echo "$counts" | grep -oE '[0-9]+ passed' | grep -oE '[0-9]+')
    f=$(echo "$counts" | grep -oE '[0-9]+ failed' | grep -oE '[0-9]+')
    passed=$((passed + p))
    failed=$((failed + f))
    if [ "$status" != 0 ] && [ "$f" = 0 ]; then failed=$((failed + 1)); fi
  elif [ "$status" = 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
}

if R CMD INSTALL --no-test-load . > /tmp/moxdom-install.log 2>&1; then
  stage "testthat" Rscript tools/run-tests.R
  stage "R CMD check" bash tools/check-package.sh
  stage "valgrind" bash tools/valgrind-tests.sh
else
  cat /tmp/moxdom-install.log
  echo "R CMD INSTALL failed"
  failed=$((failed + 1))
fi
# The sanitizer driver also parses every page of the benchmark corpus.
stage "benchmark corpus" bash bench/corpus.sh
stage "native sanitizer tests" bash tools/native-tests.sh
stage "fuzzing" bash tools/fuzz.sh "${MOX_FUZZ_SECONDS:-60}"
stage "formatting" bash tools/check-format.sh

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
