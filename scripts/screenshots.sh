#!/usr/bin/env bash
# Makes the screenshots in docs/screenshots: builds the program and the screenshot driver,
# makes a sample photo with ImageMagick, and lets the driver (scripts/screenshots/) take the
# program under Wine through its main states — the image loaded through the program's own open
# dialog, both modes with the settings panel closed and open, JPEG tiles chosen in the panel,
# the report box of a run, and the same picture as a JPEG with the picture pane's marks.
#   scripts/screenshots.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# A Wine prefix of its own, so that this runs beside the tests, which hold theirs with one
# persistent wineserver (its first use sets it up, which takes a little while).
export WINEPREFIX="${WINEPREFIX:-$root/build/windows/wineprefix-screenshots}"

scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target tolvek screenshot_driver >/dev/null

program="$root/build/windows/app/tolvek.exe"
driver="$root/build/windows/scripts/screenshot_driver.exe"
out="$root/docs/screenshots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A sample photo: a soft evening sky over a plasma-cloud landscape, 640 × 480, 24 bits.
convert -size 640x240 gradient:'#3a6fb0-#f3c98b' \
  \( -size 640x240 -seed 7 plasma:'#5d8c4a-#2f5130' -blur 0x1 \) -append \
  -type TrueColor BMP3:"$work/photo.bmp"
# The same picture as a camera's JPEG (4:2:0, 16 × 16 blocks), for the picture pane's marks.
convert "$work/photo.bmp" -sampling-factor 2x2 -quality 92 "$work/photo.jpg"

# The program runs from its own copy in C:\tolvek (so the path it shows is short), which the
# driver makes and empties again.
mkdir -p "$work/captures"
# shellcheck disable=SC2016  # the code runs in the Wine environment, with its own arguments
scripts/wine-env.sh bash -c '
  source scripts/windows-paths.sh
  driver=$1
  shift
  mapfile -t paths < <(windows_paths "$@")
  wine "$driver" "${paths[0]}" "${paths[1]}" "C:\tolvek" "${paths[2]}" "${paths[3]}"
' screenshots.sh "$driver" "$program" "$work/photo.bmp" "$work/captures" "$work/photo.jpg"

mkdir -p "$out"
for name in window-size-closed window-size-open window-block-open window-format-jpeg window-block-closed report-box \
  window-lossless; do
  # No time stamps or other text chunks, so that an unchanged window gives an unchanged file.
  convert "$work/captures/$name.bmp" -strip -define png:exclude-chunks=date,time \
    -define png:compression-level=9 "PNG24:$out/$name.png"
  echo "docs/screenshots/$name.png"
done
