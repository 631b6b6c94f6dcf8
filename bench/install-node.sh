#!/usr/bin/env bash
# Installs the Markdown comparison tools into bench/node_modules (not committed): turndown with
# its GFM plugin, and the DOM parser it runs on under node. Needs node and npm (Debian's nodejs
# and npm packages; tools/install-deps.sh --bench installs them).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
if [ -d node_modules/turndown ] && [ -d node_modules/turndown-plugin-gfm ] && [ -d node_modules/@mixmark-io/domino ]; then
  exit 0
fi
npm install --no-audit --no-fund --no-save --silent > /dev/null
