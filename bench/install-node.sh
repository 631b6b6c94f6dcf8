#!/usr/bin/env bash
# Installs the comparison tools of the benchmarks into bench/node_modules (not committed), at
# the versions pinned by package-lock.json: css-select on parse5 (selection) and turndown with
# its GFM plugin on domino (Markdown). Needs node and npm (tools/install-deps.sh --bench).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
# Nothing to do when every dependency of package.json resolves already.
if node -e 'for (const name of Object.keys(require("./package.json").dependencies)) require.resolve(name + "/package.json")' \
  2> /dev/null; then
  exit 0
fi
npm ci --no-audit --no-fund --silent > /dev/null
