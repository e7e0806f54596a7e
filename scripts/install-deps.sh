#!/usr/bin/env bash
# Installs with apt-get whatever this project needs to build, run and test that the machine
# lacks. Through sudo when not run as root.
set -euo pipefail

packages=(
  cmake ninja-build g++ googletest python3
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 xvfb xauth fonts-ipafont-gothic fonts-wine
  imagemagick python3-pil python3-matplotlib locales
  pandoc
  chromium
  x11-utils
  clang libclang-rt-14-dev
)

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)

# Wine maps code page 932 file names to the Unix locale's: without a generated Japanese UTF-8
# locale it cannot create a file whose name holds a double-byte character.
ensure_japanese_locale() {
  locale -a 2>/dev/null | grep -qiE '^ja_JP\.utf-?8$' && return 0
  "${as_root[@]}" localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
}

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  "${as_root[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
ensure_japanese_locale
