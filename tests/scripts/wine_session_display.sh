#!/usr/bin/env bash
# Which display a Wine session takes (scripts/wine-session.sh start): the caller's DISPLAY when
# an X server answers there; otherwise a virtual one of its own, also when DISPLAY names a
# display that is gone (nothing listens there, as after a closed ssh -X session) or one whose
# server is stopped (it takes the connection and never answers). Each case starts a session of
# its own (a state folder of its own, in the Wine environment of the caller) within a time
# limit, runs a Windows program on the session's display and stops the session again.
#   wine_session_display.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
: "${WINEPREFIX:?not in the Wine environment: use ctest --preset windows or scripts/wine-env.sh}"

work=$(mktemp -d)
servers=()
cleanup() {
  local pid
  for pid in "${servers[@]}"; do
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# An Xvfb of this test on the first free display; sets `server` (its pid) and `display`.
start_server() {
  local number=$work/number-$RANDOM tries
  : >"$number"
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$number" </dev/null >/dev/null 2>&1 &
  server=$!
  servers+=("$server")
  for ((tries = 0; tries < 200; tries++)); do
    [[ -s "$number" ]] && break
    sleep 0.05
  done
  [[ -s "$number" ]] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
  display=":$(tr -d '[:space:]' <"$number")"
}

# A display number with no server, no socket and no lock file.
free_display() {
  local n
  for ((n = 90; n < 200; n++)); do
    if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]] && ! timeout 2 xdpyinfo -display ":$n" >/dev/null 2>&1; then
      echo ":$n"
      return
    fi
  done
  echo "FAIL: no free display number" >&2
  exit 1
}

start_server
live=$display
start_server
kill -STOP "$server"
stopped=$display
gone=$(free_display)

# case, the caller's DISPLAY, whether the session must use it
cases="answering $live yes
gone $gone no
stopped $stopped no"

while read -r name caller use; do
  state=$work/session-$name
  status=0
  TOLVEK_WINE_SESSION=$state DISPLAY=$caller timeout 90 bash "$root/scripts/wine-session.sh" start \
    >"$work/$name.log" 2>&1 || status=$?
  if ((status != 0)); then
    fail "$name display ($caller): the session did not start (status $status):"$'\n'"$(cat "$work/$name.log")"
    continue
  fi
  taken=$(cat "$state/display" 2>/dev/null || true)
  if [[ "$use" == yes ]]; then
    [[ "$taken" == "$caller" ]] || fail "$name display ($caller): the session took '$taken' instead"
    [[ ! -f "$state/xvfb.pid" ]] || fail "$name display ($caller): the session started a display of its own"
  else
    [[ -n "$taken" && "$taken" != "$caller" ]] || fail "$name display ($caller): the session took '$taken'"
    timeout 5 xdpyinfo -display "$taken" >/dev/null 2>&1 || fail "$name display ($caller): no server answers on '$taken'"
  fi
  # A Windows program runs on the session's display and ends.
  DISPLAY=$taken timeout 60 wine cmd /c exit </dev/null >/dev/null 2>&1 ||
    fail "$name display ($caller): wine cmd did not run on '$taken'"
  own=$(cat "$state/xvfb.pid" 2>/dev/null || true)
  TOLVEK_WINE_SESSION=$state bash "$root/scripts/wine-session.sh" stop
  if [[ -n "$own" ]]; then
    for ((tries = 0; tries < 100; tries++)); do
      kill -0 "$own" 2>/dev/null || break
      sleep 0.05
    done
    ! kill -0 "$own" 2>/dev/null || fail "$name display: the session's Xvfb runs on after stop"
  fi
done <<<"$cases"

# The caller's servers are left to their owner.
kill -0 "${servers[0]}" 2>/dev/null || fail "the caller's display was stopped by the session"

if ((failures > 0)); then exit 1; fi
echo "sessions started on the caller's display when it answered, on their own when it was gone or stopped"
