#!/usr/bin/env bash
# Builds the engines under src/ without R, with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs the native test driver (native/test_driver.cpp). Needs clang and its sanitizer
# runtimes: tools/install-deps.sh --dev.
#   tools/native-tests.sh [--no-build]
# The html5lib tests are read from $MOX_SHARED_DIR/html5lib-tests (default: ../shared next to
# the repository), the benchmark's pages from bench/corpus (bash bench/corpus.sh builds it),
# each skipped with a note when missing. The last line of output is
# "N passed, N failed"; the exit status is non-zero on any failure.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
shared=${MOX_SHARED_DIR:-$repo/../shared}

build=1
for arg in "$@"; do
  case "$arg" in
    --no-build) build=0 ;;
    *) echo "native-tests: unknown option $arg" >&2; exit 2 ;;
  esac
done

if [ "$build" = 1 ]; then
  make -s -C "$repo/native" -j2 asan
fi

# Leaks are checked by the driver itself before its summary, and again at exit. A refused
# allocation must come back as null so that the engines' out-of-memory paths run instead of
# the sanitizer stopping the process.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

exec "$repo/native/build/asan/test_driver" \
  --html5lib "$shared/html5lib-tests" \
  --corpus "$repo/bench/corpus" \
  --regressions "$repo/native/fuzz/regressions"
