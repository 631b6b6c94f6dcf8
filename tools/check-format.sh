#!/usr/bin/env bash
# Checks that every tracked C++ file under src/ and native/ is formatted as .clang-format says.
# Changes nothing; lists the files clang-format would change and exits non-zero if there are any.
#   tools/check-format.sh
# CLANG_FORMAT picks the binary (default clang-format). The style is written for clang-format
# 14; other versions may disagree on details.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "check-format: $clang_format not found (tools/install-deps.sh --dev installs it)" >&2
  exit 2
fi
version=$("$clang_format" --version)
case "$version" in
  *"version 14."*) ;;
  *) echo "check-format: note: the style is written for clang-format 14, this is: $version" ;;
esac

mapfile -d '' files < <(git ls-files -z -- 'src/*.cpp' 'src/*.h' 'native/*.cpp' 'native/*.h')
unformatted=()
for file in "${files[@]}"; do
  if ! "$clang_format" --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
    unformatted+=("$file")
  fi
done

if [ "${#unformatted[@]}" -gt 0 ]; then
  echo "check-format: ${#unformatted[@]} of ${#files[@]} files differ from the style; to see how:"
  for file in "${unformatted[@]}"; do
    echo "  $clang_format --style=file $file | diff $file -"
  done
  exit 1
fi
echo "check-format: all ${#files[@]} files follow the style"
