#!/usr/bin/env bash
# Runs a command with Wine set up for this project: the project's own prefix, code page 932,
# a virtual display when there is none, and one persistent wineserver for the whole command,
# so that each Windows program starts in a fraction of a second.
#   scripts/wine-env.sh COMMAND [ARGS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

export WINEPREFIX="${WINEPREFIX:-$root/build/windows/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer windows
# Wine takes the ANSI code page from the locale, and only LC_ALL overrides what the machine
# has; it is given to the programs alone, as bash would complain of a locale not generated here.
export LANG=ja_JP.UTF-8
in_japanese=(env LC_ALL=ja_JP.UTF-8)

if [[ -z "${DISPLAY:-}" && "${TOLVEK_IN_XVFB:-}" != 1 ]]; then
  TOLVEK_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

mkdir -p "$WINEPREFIX"
# A server that is already running for this prefix (another command's) is used as it is, and
# left for that command to end.
if wineserver -p 2>/dev/null; then
  trap 'wineserver -k 2>/dev/null || true' EXIT
fi
"${in_japanese[@]}" "$root/scripts/wine-prefix.sh"  # made, or brought up to date, once
"${in_japanese[@]}" wine cmd /c exit >/dev/null 2>&1 || true  # starts the desktop process on this display

"${in_japanese[@]}" "$@"
