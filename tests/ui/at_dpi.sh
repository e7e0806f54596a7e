#!/usr/bin/env bash
# Runs the window's layout, text-room and capture tests, and a batch of files dropped on the
# window, at a display setting of DPI dots per inch: Wine's LogPixels in the test prefix is set for the run and put back afterwards (a
# program reads it when it starts, so the tests run alone).
#   tests/ui/at_dpi.sh DPI UI_TESTS_EXE [FILTER]
# FILTER (a GoogleTest filter) runs other tests than those of the layout.
set -euo pipefail
dpi=$1
tests=$2
filter=${3:-'TextRoom.*:DialogLayoutTest.*:WindowCaptureTest.*:DisplayScale.*:MainDialogTest.SeveralFilesDroppedAreCutAsABatchAndTheWindowStaysOpen'}
key='HKCU\Control Panel\Desktop'
restore() { wine reg add "$key" /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1 || true; }
trap restore EXIT
wine reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
TOLVEK_DPI=$dpi wine "$tests" --gtest_brief=1 --gtest_filter="$filter"
