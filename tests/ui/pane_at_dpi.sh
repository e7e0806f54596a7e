#!/usr/bin/env bash
# Runs the picture pane's tests on the real window at a display setting of DPI dots per inch:
# their sources are made first (tests/ui/pane_fixtures.py), then tests/ui/at_dpi.sh runs the
# PicturePane tests with TOLVEK_PANE_FIXTURES naming them.
#   tests/ui/pane_at_dpi.sh DPI UI_TESTS_EXE PYTHON3
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dpi=$1
tests=$2
python=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$python" "$here/pane_fixtures.py" "$work"
source "$here/../../scripts/windows-paths.sh"
TOLVEK_PANE_FIXTURES=$(windows_paths "$work")
export TOLVEK_PANE_FIXTURES
bash "$here/at_dpi.sh" "$dpi" "$tests" 'PicturePaneTest.*'
