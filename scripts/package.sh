#!/usr/bin/env bash
# Makes the release package: builds the Windows preset and lets CPack put the program, a readme,
# the list of changes, its user guide (Japanese and English) and the licence into
# build/windows/tolvek-<version>-win64.zip.
# The version is the one of project() in CMakeLists.txt.
#   scripts/package.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target tolvek
cd build/windows
cpack -G ZIP
