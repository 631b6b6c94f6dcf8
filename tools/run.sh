#!/usr/bin/env bash
# Sets up a fresh Debian or Ubuntu machine (run as root), installs moxdom and runs its main
# job: convert HTML pages to Markdown.
#   bash tools/run.sh                           the example page shipped with the package, printed
#   bash tools/run.sh PAGE                      one file or URL, printed
#   bash tools/run.sh -o DIR [-j N] PAGE...     files, folders (their .html and .htm files) and
#                                               URLs, one .md file each in DIR, with N workers
#                                               (default: the machine's cores)
#   options (before or after the pages):
#     --main                    only each page's main content, its boilerplate left out
#     --exclude SELECTOR        leave out the elements a CSS selector matches, with their contents
#     --base-url URL            resolve relative links and images against URL
#     --url-rewrite FUNCTION    R code of a function mapping the links' destinations to new ones
#     --keep-unsafe-urls        keep javascript: and vbscript: destinations
# Writing to a folder shows a progress bar, skips pages the same source converted before (see
# ?mox_convert for how files are named), lists the pages that failed on standard error and
# exits with status 1 if any did; the summary line comes whatever fails. Each page's parse
# stops after 60 seconds. Links and images are resolved against the page's <base href> when it
# has one; javascript: and vbscript: targets are dropped.
# MOXDOM_NO_INSTALL=1 skips the setup and uses the moxdom already installed (R_LIBS counts).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
if [ "${MOXDOM_NO_INSTALL:-0}" != 1 ]; then
  if [ "$(id -u)" = 0 ]; then
    bash "$repo/tools/install-deps.sh" > /tmp/moxdom-deps.log 2>&1 || { cat /tmp/moxdom-deps.log; exit 1; }
  fi
  R CMD INSTALL --no-test-load "$repo" > /tmp/moxdom-install.log 2>&1 || { cat /tmp/moxdom-install.log; exit 1; }
fi
exec Rscript -e 'quit(status = moxdom:::convert_command(commandArgs(trailingOnly = TRUE)))' "$@"
