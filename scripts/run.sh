#!/usr/bin/env bash
# Builds the program when needed and starts it under Wine, on a virtual display when there is
# none. With image paths it runs in batch mode: the paths, relative to the folder this is
# started from or absolute, become the Windows paths that Wine maps them to, and reach the
# program as the Windows shell hands dropped files over (in double quotes only when a path
# holds a space, which is what Wine does with each argument); it cuts them and closes itself.
#   scripts/run.sh [IMAGE.bmp ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Unix paths become Windows paths before anything changes the folder; anything else (a
# switch, a path that does not exist) passes as it is, and the program drops it.
arguments=()
for argument in "$@"; do
  if [[ -e "$argument" ]]; then
    # shellcheck disable=SC1003  # tr reads the two backslashes as one
    argument="Z:$(realpath "$argument" | tr / '\\')"
  fi
  arguments+=("$argument")
done

cd "$root"
scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target tolvek >/dev/null

program="$root/build/windows/app/tolvek.exe"
exec scripts/wine-env.sh wine "$program" "${arguments[@]}"
