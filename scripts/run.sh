#!/usr/bin/env bash
# Builds the program when needed and starts it under Wine, on a virtual display when there is
# none. With image paths it runs in batch mode: the paths, relative to the folder this is
# started from or absolute, become the Windows paths that Wine maps them to, and reach the
# program as the Windows shell hands dropped files over (in double quotes only when a path
# holds a space, which is what Wine does with each argument); it cuts them and closes itself.
#   scripts/run.sh [IMAGE.bmp ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Existing paths are made absolute before anything changes the folder, and become the Windows
# paths that the prefix maps them to once Wine is set up; anything else (a switch, a path that
# does not exist) passes as it is, and the program drops it. `marks` has a 1 for each path.
arguments=()
marks=""
for argument in "$@"; do
  if [[ -e "$argument" ]]; then
    arguments+=("$(realpath "$argument")")
    marks+=1
  else
    arguments+=("$argument")
    marks+=0
  fi
done

cd "$root"
scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target tolvek >/dev/null

program="$root/build/windows/app/tolvek.exe"
# shellcheck disable=SC2016  # the code runs in the Wine environment, with its own arguments
exec scripts/wine-env.sh bash -c '
  source scripts/windows-paths.sh
  program=$1 marks=$2
  shift 2
  paths=()
  for ((i = 0; i < $#; i++)); do [[ ${marks:i:1} == 1 ]] && paths+=("${@:i+1:1}"); done
  mapfile -t converted < <(windows_paths "${paths[@]}")
  arguments=()
  j=0
  for ((i = 0; i < $#; i++)); do
    if [[ ${marks:i:1} == 1 ]]; then
      arguments+=("${converted[j]}")
      j=$((j + 1))
    else
      arguments+=("${@:i+1:1}")
    fi
  done
  exec wine "$program" "${arguments[@]}"
' run.sh "$program" "$marks" "${arguments[@]}"
