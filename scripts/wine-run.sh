#!/usr/bin/env bash
# Runs a command on the display of the Wine session in $TOLVEK_WINE_SESSION
# (scripts/wine-session.sh). CTest starts every Windows program through it (the emulator in
# cmake/mingw-w64-x86_64.cmake), and each test that is a script calling Wine starts with it.
#   scripts/wine-run.sh COMMAND [ARGS...]
if [[ -n "${TOLVEK_WINE_SESSION:-}" && -s "$TOLVEK_WINE_SESSION/display" ]]; then
  DISPLAY=$(<"$TOLVEK_WINE_SESSION/display")
  export DISPLAY
fi
exec "$@"
