#!/usr/bin/env bash
# Draws the two pictures of the user guide with ImageMagick: the grid that each split mode
# cuts an example image into, at two screen pixels per image pixel. Regular tiles are blue,
# the tiles of the last column and row (the leftover in size mode, the remainder in block
# mode) orange; each tile shows its name's brackets, the column widths stand above the grid
# and the row heights to its left. Only numbers and names, so that both guides use them.
#   docs/guide/make_figures.sh        → docs/guide/figures/size-mode.png, block-mode.png
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/figures"
mkdir -p "$out"

scale=2
left=56 top=62 right=16 bottom=16
font=DejaVu-Sans
regular='#cfe0f5' last='#f7cf9e' line='#34495e' text='#1b2631'

# figure FILE TITLE "WIDTH ..." "HEIGHT ..." — the columns' widths and the rows' heights in
# image pixels; the last of each list is drawn as the last column or row.
figure() {
  local file=$1 title=$2
  local -a widths heights
  read -r -a widths <<<"$3"
  read -r -a heights <<<"$4"
  local gridWidth=0 gridHeight=0 w h
  for w in "${widths[@]}"; do gridWidth=$((gridWidth + w * scale)); done
  for h in "${heights[@]}"; do gridHeight=$((gridHeight + h * scale)); done
  local canvasWidth=$((left + gridWidth + right)) canvasHeight=$((top + gridHeight + bottom))
  # Texts are placed by their centres, as offsets from the canvas centre.
  local -a draw=()
  centred() {  # centred X Y SIZE TEXT
    draw+=(-pointsize "$3" -annotate "$(printf '%+d%+d' $(($1 - canvasWidth / 2)) $(($2 - canvasHeight / 2)))" "$4")
  }

  centred $((canvasWidth / 2)) 16 17 "$title"
  local rowCount=${#heights[@]} columnCount=${#widths[@]} row column x y=$top
  for ((row = 0; row < rowCount; ++row)); do
    h=$((heights[row] * scale))
    x=$left
    for ((column = 0; column < columnCount; ++column)); do
      w=$((widths[column] * scale))
      local fill=$regular
      ((row == rowCount - 1 || column == columnCount - 1)) && fill=$last
      draw+=(-fill "$fill" -stroke "$line" -strokewidth 2 -draw "rectangle $x,$y $((x + w)),$((y + h))"
        -stroke none -fill "$text")
      local name=""
      ((rowCount > 1)) && name+=$(printf '[%02d]' $((row + 1)))
      ((columnCount > 1)) && name+=$(printf '[%02d]' $((column + 1)))
      centred $((x + w / 2)) $((y + h / 2)) 14 "$name"
      ((row == 0)) && centred $((x + w / 2)) $((top - 14)) 14 "${widths[column]}"
      x=$((x + w))
    done
    centred $((left / 2)) $((y + h / 2)) 14 "${heights[row]}"
    y=$((y + h))
  done

  convert -size "${canvasWidth}x${canvasHeight}" xc:white -font "$font" -gravity center \
    "${draw[@]}" -strip -define png:exclude-chunks=date,time -define png:compression-level=9 \
    "PNG24:$out/$file"
  echo "docs/guide/figures/$file"
}

# Size mode: a 250 × 80 image cut into tiles of 100 × 30 gives 3 × 3 tiles; the last column is
# 50 wide and the last row 20 high, what is left over.
figure size-mode.png "250 × 80  →  100 × 30" "100 100 50" "30 30 20"
# Block mode: a 250 × 85 image cut into 3 × 2 blocks: 250 / 3 = 83 remainder 1 and
# 85 / 2 = 42 remainder 1, so the last column is 84 wide and the last row 43 high.
figure block-mode.png "250 × 85  →  3 × 2" "83 83 84" "42 43"
