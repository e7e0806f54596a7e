#!/usr/bin/env bash
# Starts and stops what the Windows programs of one run share: a display (the caller's when a
# server answers there, else a virtual one), one persistent wineserver for the prefix, so that each Wine process starts in
# a fraction of a second, and the prefix made ready (scripts/wine-prefix.sh). CTest runs it as
# the setup and the cleanup of the tests' "wine" fixture; scripts/wine-env.sh runs it around
# its command.
#   scripts/wine-session.sh start | stop
#
# It runs in the Wine environment (the windows test preset, or scripts/wine-env.sh), which
# names the folder that keeps the session's state: $TOLVEK_WINE_SESSION. Its file "display"
# holds the display that every program of the session uses (scripts/wine-run.sh reads it).
# Only what start started is stopped: a wineserver that was already running for the prefix,
# and the display the caller had, are left to their owners.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
: "${TOLVEK_WINE_SESSION:?not in the Wine environment: use ctest --preset windows or scripts/wine-env.sh}"
: "${WINEPREFIX:?not in the Wine environment: use ctest --preset windows or scripts/wine-env.sh}"
state=$TOLVEK_WINE_SESSION

# Waits for Xvfb to write its display number, which it does once it takes clients.
wait_for_display_number() {
  local pid=$1 tries
  for ((tries = 0; tries < 200; tries++)); do
    [[ -s "$state/display-number" ]] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "wine-session.sh: Xvfb did not start:" >&2
  cat "$state/xvfb.log" >&2
  return 1
}

# Whether an X server answers on the display within a few seconds. A closed ssh -X session
# leaves DISPLAY set with nothing behind it (refused at once); a stopped Xvfb takes the
# connection and never answers (cut off by the time limit).
display_answers() {
  timeout -k 1 3 xdpyinfo -display "$1" </dev/null >/dev/null 2>&1
}

start_display() {
  if [[ -n "${DISPLAY:-}" ]]; then
    if display_answers "$DISPLAY"; then
      echo "$DISPLAY" >"$state/display"
      return
    fi
    echo "wine-session.sh: no X server answers on DISPLAY=$DISPLAY; starting a virtual display" >&2
  fi
  # -displayfd: Xvfb takes the first free display itself, so runs side by side do not clash.
  # setsid and no inherited output: CTest waits for a test's output to close, and the server
  # outlives this setup step.
  : >"$state/display-number"
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
    3>"$state/display-number" </dev/null >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  wait_for_display_number $!
  echo ":$(tr -d '[:space:]' <"$state/display-number")" >"$state/display"
}

start() {
  stop  # whatever a run that was cut short left here
  mkdir -p "$state" "$WINEPREFIX"
  start_display
  DISPLAY=$(<"$state/display")
  export DISPLAY
  # wineserver -p fails when a server already runs for this prefix: that one is used as it is.
  if wineserver -p </dev/null >/dev/null 2>&1; then
    touch "$state/own-wineserver"
  fi
  "$root/scripts/wine-prefix.sh"
  # Starts the desktop process on this display, in this environment.
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

stop() {
  [[ -d "$state" ]] || return 0
  if [[ -f "$state/own-wineserver" ]]; then
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
  fi
  if [[ -f "$state/xvfb.pid" ]]; then
    local pid
    pid=$(<"$state/xvfb.pid")
    # Only an Xvfb: the number may belong to another process by now.
    if [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" == Xvfb ]]; then kill "$pid" 2>/dev/null || true; fi
  fi
  rm -f "$state/display" "$state/display-number" "$state/own-wineserver" "$state/xvfb.pid" "$state/xvfb.log"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *)
    echo "usage: scripts/wine-session.sh start | stop" >&2
    exit 2
    ;;
esac
