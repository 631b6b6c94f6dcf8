#!/usr/bin/env bash
# Builds the libFuzzer targets (native/fuzz/fuzz_*.cpp) and runs each for a while.
#   tools/fuzz.sh [seconds-per-target]      default 60
# A target with a dictionary of tokens (native/fuzz/<target>.dict) runs with it, and one with
# seeds of its own (native/fuzz/seeds/<target>/) starts from them too. The shared seed corpus
# is written at run time from the html5lib tree-construction inputs
# ($MOX_SHARED_DIR/html5lib-tests, default ../shared next to the repository) into a temporary
# directory; without them the targets start from an empty corpus. A crash, leak, timeout or
# sanitizer report fails the target, and the input that caused it is copied into
# native/fuzz/regressions/<target>/, where tools/native-tests.sh replays it from then on.
# The last line of output is "N passed, N failed", one count per target.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
shared=${MOX_SHARED_DIR:-$repo/../shared}
seconds=${1:-60}
case "$seconds" in
  '' | *[!0-9]*) echo "fuzz: seconds per target must be a whole number, not '$seconds'" >&2; exit 2 ;;
esac

make -s -C "$repo/native" -j2 fuzz
build="$repo/native/build"
read -r -a targets <<< "$(make -s -C "$repo/native" list-fuzz-targets)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seeds="$work/seeds"
mkdir -p "$seeds"
if [ -d "$shared/html5lib-tests/tree-construction" ]; then
  count=$("$build/release/seed_corpus" "$shared/html5lib-tests" "$seeds")
  echo "fuzz: $count seeds from $shared/html5lib-tests"
else
  echo "fuzz: seed corpus: skipped: no $shared/html5lib-tests/tree-construction; starting from an empty corpus"
fi

# Out-of-memory inside the engines must be their own status, not a sanitizer stop; libFuzzer
# still reports a single allocation over the RSS limit.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

passed=0
failed=0
for target in "${targets[@]}"; do
  corpus="$work/corpus-$target"
  artifacts="$work/artifacts-$target"
  log="$work/$target.log"
  mkdir -p "$corpus" "$artifacts"
  cp -R "$seeds/." "$corpus/"
  # Inputs laid out for one target (its own bytes before the document) are seeds of its own.
  if [ -d "$repo/native/fuzz/seeds/$target" ]; then
    cp -R "$repo/native/fuzz/seeds/$target/." "$corpus/"
  fi
  # A target's dictionary of tokens, when it has one, is native/fuzz/<target>.dict.
  dictionary=()
  if [ -f "$repo/native/fuzz/$target.dict" ]; then
    dictionary=(-dict="$repo/native/fuzz/$target.dict")
  fi
  # Past the timeout a single input counts as a hang: bad input must never stall a parse.
  status=0
  "$build/fuzz/fuzz_$target" "${dictionary[@]}" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 \
    -detect_leaks=1 -timeout=60 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" > "$log" 2>&1 || status=$?
  stats=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}' || true)
  if [ "$status" = 0 ] && [ -z "$(ls -A "$artifacts")" ]; then
    passed=$((passed + 1))
    echo "fuzz: $target passed: ${stats:-?} runs in ${seconds} s"
  else
    failed=$((failed + 1))
    regressions="$repo/native/fuzz/regressions/$target"
    mkdir -p "$regressions"
    for artifact in "$artifacts"/*; do
      [ -e "$artifact" ] || continue
      cp "$artifact" "$regressions/"
      echo "fuzz: $target: saved $regressions/$(basename "$artifact")"
    done
    echo "fuzz: $target FAILED (exit status $status); the end of its log:"
    tail -n 40 "$log" | sed 's/^/  /'
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
