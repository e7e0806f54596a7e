# shellcheck shell=bash
# Windows paths for Unix paths, as the Wine prefix in WINEPREFIX maps them (winepath -w): one
# line for each path, in order. All the paths go to one winepath call, since each call starts a
# Wine process. Sourced by the scripts that hand paths to Windows programs:
#   source scripts/windows-paths.sh
#   mapfile -t converted < <(windows_paths PATH ...)
windows_paths() {
  (($# > 0)) || return 0
  : "${WINEPREFIX:?windows_paths: WINEPREFIX is not set}"
  local absolute=() path
  for path in "$@"; do absolute+=("$(realpath -m -- "$path")"); done
  winepath -w -- "${absolute[@]}" 2>/dev/null
}
