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
# The first run installs what is needed and the package; later runs reinstall only when the
# package's sources changed since the installed copy was built (a fingerprint of them is kept in
# the installed package). MOXDOM_NO_INSTALL=1 skips the setup altogether and uses the moxdom
# already installed (R_LIBS counts).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
stamp_name=moxdom-source-fingerprint

# A fingerprint of everything an install is built from (build products left out).
source_fingerprint() {
  (cd "$repo" && find DESCRIPTION NAMESPACE configure R src inst man -type f \
    ! -name '*.o' ! -name '*.so' ! -name '*.dll' ! -path src/Makevars -print0 2>/dev/null |
    LC_ALL=C sort -z | xargs -0 sha1sum | sha1sum | cut -d' ' -f1)
}

# Where moxdom is installed, or nothing.
installed_package() {
  Rscript -e 'cat(find.package("moxdom", quiet = TRUE))' 2>/dev/null || true
}

if [ "${MOXDOM_NO_INSTALL:-0}" != 1 ]; then
  fingerprint=$(source_fingerprint)
  installed=$(installed_package)
  if [ -z "$installed" ] || [ "$(cat "$installed/$stamp_name" 2>/dev/null)" != "$fingerprint" ]; then
    if [ "$(id -u)" = 0 ]; then
      bash "$repo/tools/install-deps.sh" > /tmp/moxdom-deps.log 2>&1 || { cat /tmp/moxdom-deps.log; exit 1; }
    fi
    # Installed from the built source package, so that the built vignettes are installed too;
    # without what building them needs, from the source tree.
    build=$(mktemp -d)
    trap 'rm -rf "$build"' EXIT
    if (cd "$build" && R CMD build "$repo" > /tmp/moxdom-build.log 2>&1); then
      package=$(ls "$build"/moxdom_*.tar.gz)
    else
      echo "run.sh: building the vignettes failed (see /tmp/moxdom-build.log); installing without them" >&2
      package=$repo
    fi
    R CMD INSTALL --no-test-load "$package" > /tmp/moxdom-install.log 2>&1 || { cat /tmp/moxdom-install.log; exit 1; }
    installed=$(installed_package)
    echo "$fingerprint" > "$installed/$stamp_name"
  fi
fi
exec Rscript -e 'quit(status = moxdom:::convert_command(commandArgs(trailingOnly = TRUE)))' "$@"
