#!/usr/bin/env bash
# Sets up (or brings up to date) the Wine prefix named by WINEPREFIX for this project, so that
# the program looks under Wine as it looks on a Japanese Windows:
# - the dialog font "ＭＳ Ｐゴシック" and its relatives, which Wine does not ship, are replaced by
#   IPA P Gothic (fonts-ipafont-gothic), a proportional Japanese font of nearly the same
#   metrics; the fixed-pitch ones by IPA Gothic;
# - Wine's Marlett font, with which it draws the caption buttons and the up-down arrows, is
#   put into the prefix's Fonts folder (Debian ships it apart, in fonts-wine, where the prefix
#   does not look): without it the close box shows "r" and the arrows "^ v";
# - windows are unmanaged: without a window manager, managed windows wait about 2 s to map.
# The prefix records the version of this set-up; a prefix made by an older one is brought up to
# date on its next use. Runs in the Wine environment, on a display (scripts/wine-session.sh calls
# it when a session starts).
#   scripts/wine-prefix.sh
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX is not set}"

version=2
stamp="$WINEPREFIX/.tolvek-prefix-version"
[[ -f "$stamp" && "$(cat "$stamp")" == "$version" ]] && exit 0

# A registry step of a prefix just made may fail while Wine is still settling it (once, in a
# test run, with status 53 and no word): each is tried again, and one that keeps failing says so.
registry() {
  local tries status
  for ((tries = 1; ; tries++)); do
    "$@" </dev/null >/dev/null 2>&1 && return 0
    status=$?
    ((tries < 3)) || break
    sleep 1
  done
  echo "wine-prefix.sh: '$*' failed with status $status" >&2
  return "$status"
}

mkdir -p "$WINEPREFIX"
[[ -f "$WINEPREFIX/system.reg" ]] || wineboot -i >/dev/null 2>&1 || true

registry wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f

marlett=/usr/share/wine/fonts/marlett.ttf
if [[ -f "$marlett" ]]; then
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp "$marlett" "$WINEPREFIX/drive_c/windows/Fonts/marlett.ttf"
  registry wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts' \
    /v 'Marlett (TrueType)' /d marlett.ttf /f
else
  echo "wine-prefix.sh: $marlett is missing (package fonts-wine); caption buttons draw as letters" >&2
fi

# The names are Japanese, so the entries go in as a registry file in UTF-16, which regedit
# reads whatever the code page.
regfile=$(mktemp --suffix=.reg)
trap 'rm -f "$regfile"' EXIT
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
  for name in "ＭＳ Ｐゴシック" "MS PGothic" "MS UI Gothic" "ＭＳ Ｐ明朝" "MS PMincho" "Meiryo UI" "メイリオ" "Meiryo" "Yu Gothic UI"; do
    printf '"%s"="IPAPGothic"\r\n' "$name"
  done
  for name in "ＭＳ ゴシック" "MS Gothic" "ＭＳ 明朝" "MS Mincho"; do
    printf '"%s"="IPAGothic"\r\n' "$name"
  done
  printf '\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]\r\n'
  for name in "ＭＳ Ｐゴシック" "MS PGothic" "MS UI Gothic" "MS Shell Dlg" "MS Shell Dlg 2"; do
    printf '"%s"="IPAPGothic"\r\n' "$name"
  done
  # The message box, menu and caption fonts: IPA P Gothic too, as a Japanese Windows shows them
  # in its UI font.
  printf '\r\n'
} | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$regfile"
registry wine regedit /s "$(winepath -w "$regfile")"

echo "$version" >"$stamp"
