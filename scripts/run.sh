#!/usr/bin/env bash
# Builds the program when needed and starts it under Wine, on a virtual display when there is
# none. With image paths it runs in batch mode: each path goes to the program in double quotes,
# as the shell's "Send to" would hand it over, and the program cuts them and closes itself.
#   scripts/run.sh [IMAGE.bmp ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target tolvek quoted_launcher >/dev/null

program="$root/build/windows/app/tolvek.exe"
launcher="$root/build/windows/scripts/quoted_launcher.exe"
arguments=()
for argument in "$@"; do
  # Unix paths become the Windows paths that Wine maps them to; anything else passes as it is.
  if [[ -e "$argument" ]]; then
    argument="Z:$(realpath "$argument" | tr / '\\')"
  fi
  arguments+=("$argument")
done

if [[ ${#arguments[@]} -eq 0 ]]; then
  exec scripts/wine-env.sh wine "$program"
fi
exec scripts/wine-env.sh wine "$launcher" "Z:$(echo "$program" | tr / '\\')" "${arguments[@]}"
