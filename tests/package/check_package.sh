#!/usr/bin/env bash
# The release package as a user gets it: CPack makes the ZIP into a folder of its own, which
# is unpacked into an empty folder; the file list, the version, the program's imports, the
# HTML guides with their links and pictures, the pages as headless Chromium lays them out
# (tests/package/check_guides.py, which leaves screenshots of them in BUILD_DIR/guide-pages),
# and the Notepad texts are checked, and the unpacked program, started under Wine in batch mode
# with the quoted path of a small BMP, must cut it next to the image and write its settings
# file beside itself. Wine comes set up by the caller (CTest's environment, or
# scripts/wine-env.sh).
#   check_package.sh CMAKE CPACK BUILD_DIR VERSION QUOTED_LAUNCHER OBJDUMP
# (CMake lists and unpacks the ZIP, so that no unzip program is needed.)
set -euo pipefail
cmake=$1 cpack=$2 build=$3 version=$4 launcher=$5 objdump=$6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# shellcheck source=scripts/windows-paths.sh
source "$(dirname "$0")/../../scripts/windows-paths.sh"

# The package, made afresh into the work folder: the build folder keeps no ZIP of this test.
name="tolvek-$version-win64"
timeout 15 "$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
}
zip="$work/cpack/$name.zip"
[[ -f "$zip" ]] || { echo "FAIL: no $name.zip; cpack made: $(ls "$work/cpack")" >&2; exit 1; }

# Every file of the package, and nothing else, inside one folder named as the ZIP.
expected="$name/CHANGES.txt
$name/LICENSE.txt
$name/README.txt
$name/docs/guide/README-en.html
$name/docs/guide/README-ja.html
$name/docs/guide/figures/block-mode.png
$name/docs/guide/figures/size-mode.png
$name/docs/screenshots/report-box.png
$name/docs/screenshots/window-block-open.png
$name/docs/screenshots/window-format-jpeg.png
$name/docs/screenshots/window-lossless.png
$name/docs/screenshots/window-size-closed.png
$name/docs/screenshots/window-size-open.png
$name/tolvek.exe"
actual=$("$cmake" -E tar tf "$zip" | grep -v '/$' | LC_ALL=C sort)
[[ "$actual" == "$expected" ]] || fail "the package holds:"$'\n'"$actual"$'\n'"instead of:"$'\n'"$expected"

mkdir "$work/unpacked"
(cd "$work/unpacked" && "$cmake" -E tar xf "$zip")
top="$work/unpacked/$name"
program="$top/tolvek.exe"
[[ -f "$program" ]] || { echo "FAIL: no tolvek.exe in the package" >&2; exit 1; }

# The program carries the package's version, and imports nothing but Windows' own DLLs.
for key in FileVersion ProductVersion; do
  value=$(strings -a -el "$program" | grep -A1 -x "$key" | sed -n 2p)
  [[ "$value" == "$version" ]] || fail "$key of tolvek.exe is '$value', the package's version is $version"
done
imports=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
[[ -n "$imports" ]] || fail "no imports read from tolvek.exe"
while read -r dll; do
  [[ -z "$dll" ]] && continue
  case "${dll,,}" in
    kernel32.dll | user32.dll | gdi32.dll | comctl32.dll | comdlg32.dll | shell32.dll | shlwapi.dll | \
      imagehlp.dll | ole32.dll | oleaut32.dll | advapi32.dll | version.dll | msvcrt.dll) ;;
    *) fail "tolvek.exe imports $dll, which is not a Windows system DLL" ;;
  esac
done <<<"$imports"

# The guides are HTML pages that a browser opens from the folder: UTF-8, said so in the page,
# a title, each with its text (not an empty page), and links to each other that resolve there.
guide="$top/docs/guide"
for language in ja en; do
  page="$guide/README-$language.html"
  [[ -f "$page" ]] || continue
  grep -qi '<meta charset="utf-8"' "$page" || fail "README-$language.html does not say that it is UTF-8"
  iconv -f UTF-8 -t UTF-8 "$page" >/dev/null 2>&1 || fail "README-$language.html is not UTF-8"
  grep -q "<html[^>]*lang=\"$language\"" "$page" || fail "README-$language.html is not marked as $language"
  grep -q '<title>tolvek' "$page" || fail "README-$language.html has no title"
  grep -q '<table' "$page" || fail "README-$language.html shows no table: the Markdown was not read as such"
  ! grep -q '](\|\.md"' "$page" || fail "README-$language.html holds Markdown links"
  while read -r target; do
    [[ -z "$target" ]] && continue
    [[ -f "$guide/$target" ]] || fail "README-$language.html links to $target, which is not in the package"
  done < <(grep -o 'href="[^":#]*"' "$page" | sed 's/^href="//; s/"$//')
done
grep -q '保存フォルダ' "$guide/README-ja.html" || fail "README-ja.html does not hold the Japanese guide"
grep -q 'Batch mode' "$guide/README-en.html" || fail "README-en.html does not hold the English guide"

# The texts at the top are for Notepad: CR LF lines only; the readme and the change list are
# UTF-8 with a byte order mark (the licence is ASCII). The readme names the guides, the
# licence and the change list that are there.
for text in README.txt CHANGES.txt LICENSE.txt; do
  file="$top/$text"
  [[ -f "$file" ]] || continue
  (($(grep -c $'\r$' "$file") == $(wc -l <"$file"))) || fail "$text has lines without CR LF"
  if [[ "$text" == LICENSE.txt ]]; then
    LC_ALL=C grep -q '[^[:print:][:space:]]' "$file" && fail "LICENSE.txt is not plain ASCII"
  else
    [[ "$(head -c 3 "$file" | od -An -tx1 | tr -d ' ')" == efbbbf ]] || fail "$text has no UTF-8 byte order mark"
    iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1 || fail "$text is not UTF-8"
  fi
done
readme="$top/README.txt"
if [[ -f "$readme" ]]; then
  for named in 'docs\guide\README-ja.html' 'docs\guide\README-en.html' LICENSE.txt CHANGES.txt; do
    grep -qF "$named" "$readme" || fail "README.txt does not name $named"
    [[ -f "$top/$(echo "$named" | tr '\\' /)" ]] || fail "README.txt names $named, which is not in the package"
  done
fi

# Each text that a user reads first says which version it is for; the change list begins with it.
for text in README.txt docs/guide/README-ja.html docs/guide/README-en.html; do
  [[ -f "$top/$text" ]] || continue
  grep -qP "(?<![0-9.])${version//./\\.}(?![0-9]|\\.[0-9])" "$top/$text" || fail "$text does not name version $version"
done
newest=$(grep -oE '^[0-9]+\.[0-9]+\.[0-9]+' "$top/CHANGES.txt" 2>/dev/null | head -1 || true)
[[ "$newest" == "$version" ]] || fail "CHANGES.txt begins with version '$newest', the package is $version"

# The guides as a browser lays them out.
python3 "$(dirname "$0")/check_guides.py" "$guide" "$build/guide-pages" || fail "the guides as Chromium lays them out"

# Every picture that a guide shows is in the package beside it, both guides show the same ones,
# and the package holds no picture that no guide shows.
pictures() { grep -o '<img src="[^"]*\.png"' "$1" | sed 's/^<img src="//; s/"$//' | LC_ALL=C sort -u; }
en=$(pictures "$guide/README-en.html") ja=$(pictures "$guide/README-ja.html")
[[ -n "$en" ]] || fail "the English guide shows no picture"
[[ "$en" == "$ja" ]] || fail "the guides show different pictures:"$'\n'"$en"$'\n'"--"$'\n'"$ja"
shown=""
while read -r picture; do
  [[ -z "$picture" ]] && continue
  if [[ -f "$guide/$picture" ]]; then
    shown+="$(realpath "$guide/$picture")"$'\n'
  else
    fail "the guide shows $picture, which is not in the package"
  fi
done <<<"$en"
packaged=$(find "$top" -name '*.png' -exec realpath {} + | LC_ALL=C sort)
[[ "$(printf '%s' "$shown" | LC_ALL=C sort)" == "$packaged" ]] ||
  fail "pictures in the package that no guide shows:"$'\n'"$(comm -13 <(printf '%s' "$shown" | LC_ALL=C sort) <(echo "$packaged"))"

# Batch mode: the image's quoted path on the command line, as the shell's "Send to" gives it.
# Without a settings file the program cuts at 100 × 100 beside the image, so a 250 × 80 image
# gives one row of three tiles, photo[01] to photo[03], and it writes those settings back.
images="$work/images"
mkdir "$images"
convert -size 250x80 gradient:'#2060c0-#f0c080' -type TrueColor BMP3:"$images/photo.bmp"
status=0
mapfile -t paths < <(windows_paths "$program" "$images/photo.bmp")
timeout 35 wine "$launcher" "${paths[0]}" "${paths[1]}" || status=$?
if ((status == 124)); then
  # The launcher was ended, but not the program that it started, which runs from the work
  # folder (a name of its own): end that too.
  for cmdline in /proc/[0-9]*/cmdline; do
    if tr '\0' ' ' 2>/dev/null <"$cmdline" | grep -qF -- "$(basename "$work")"; then
      pid=${cmdline#/proc/}
      kill "${pid%/cmdline}" 2>/dev/null || true
    fi
  done
  fail "the unpacked program did not end by itself within 35 s"
elif ((status != 0)); then
  fail "the unpacked program ended with exit code $status"
fi

tiles=$(find "$images" -mindepth 1 -printf '%f\n' | LC_ALL=C sort | tr '\n' ' ')
[[ "$tiles" == "photo.bmp photo[01].bmp photo[02].bmp photo[03].bmp " ]] ||
  fail "beside the image: $tiles"
for tile in "photo[01].bmp 100 80 +0" "photo[02].bmp 100 80 +100" "photo[03].bmp 50 80 +200"; do
  read -r file width height left <<<"$tile"
  [[ -f "$images/$file" ]] || continue
  # ImageMagick would read the brackets of the name as a frame number.
  cp "$images/$file" "$work/tile.bmp"
  size=$(identify -format '%w %h' "$work/tile.bmp" 2>&1 || true)
  [[ "$size" == "$width $height" ]] || fail "$file is $size, not $width $height"
  # Its pixels are the image's own at that place.
  convert "$images/photo.bmp" -crop "${width}x${height}${left}+0" +repage "$work/part.bmp"
  differing=$(compare -metric AE "$work/tile.bmp" "$work/part.bmp" null: 2>&1 || true)
  [[ "$differing" == 0 ]] || fail "$file differs from its part of the image in $differing pixels"
done

settings='[PARAM]\r\nDEVW=100\r\nDEVH=100\r\nDEVX=2\r\nDEVY=2\r\nMODE=0\r\nDIR=0\r\nSAVE=\r\nTYPE=0\r\nQUAL=90\r\n'
if [[ ! -f "$top/tolvek.ini" ]]; then
  fail "no tolvek.ini beside the unpacked program"
elif ! cmp -s <(printf '%b' "$settings") "$top/tolvek.ini"; then
  fail "tolvek.ini beside the program reads:"$'\n'"$(cat -A "$top/tolvek.ini")"
fi

if ((failures > 0)); then
  echo "$failures check(s) of $name.zip failed" >&2
  exit 1
fi
echo "$name.zip: $(echo "$actual" | wc -l) files; the unpacked program cut photo.bmp into 3 tiles and wrote tolvek.ini"
