#!/usr/bin/env bash
# Makes the Wine prefix $WINEPREFIX ready for this project's programs, once per prefix. Runs in
# the Wine environment, on a display (scripts/wine-session.sh calls it when a session starts).
#   scripts/wine-prefix.sh
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX is not set}"

set_up_prefix() {
  wineboot -i >/dev/null 2>&1 || true
  # Without a window manager, managed windows make every window wait about 2 s to map.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
}

mkdir -p "$WINEPREFIX"
if [[ ! -f "$WINEPREFIX/.tolvek-ready" ]]; then
  set_up_prefix </dev/null
  touch "$WINEPREFIX/.tolvek-ready"
fi
