#!/usr/bin/env bash
# Installs with apt-get whatever this project needs to build, run and test that the machine
# lacks. Through sudo when not run as root.
set -euo pipefail

packages=(
  cmake ninja-build g++ googletest python3
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 xvfb xauth fonts-ipafont-gothic fonts-wine
  imagemagick libvips-tools python3-pil python3-matplotlib locales
  pandoc
  chromium
  x11-utils
  clang libclang-rt-14-dev
  libspng-dev zlib1g-dev libz-mingw-w64-dev dpkg-dev debian-keyring
  libjpeg62-turbo-dev libexif-dev nasm
  libjpeg-turbo-progs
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

# The Windows build links libspng, libjpeg-turbo and libexif statically, and Debian has no MinGW
# package of them: each is built from Debian's own source package of the version the native
# build uses (cmake/spng.cmake, cmake/jpeg.cmake, cmake/exif.cmake). The sources come with
# `apt-get source` through a deb-src list of our own under build/deps/apt, made from the
# machine's own Debian sources (same mirrors, suites and keyrings), so the machine's apt set-up
# is never changed; apt checks the signed index and the package's hashes, and dpkg-source
# checks the .dsc when it unpacks it.
root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/build/deps"
apt_options=(
  -o "Dir::Etc::SourceList=/dev/null"
  -o "Dir::Etc::SourceParts=$deps/apt/sources.list.d"
  -o "Dir::State::Lists=$deps/apt/lists"
  -o "Dir::Cache=$deps/apt/cache"
  -o "APT::Sandbox::User=root"
)
apt_lists_fresh=no

# fetch_source SOURCE_PACKAGE DEV_PACKAGE FILE: unpacks SOURCE_PACKAGE, in the version
# DEV_PACKAGE was built from, into build/deps/SOURCE_PACKAGE-UPSTREAM_VERSION, unless FILE
# (a path inside that folder) is already there.
fetch_source() {
  local source=$1 dev=$2 probe=$3
  local version upstream
  version=$(dpkg-query -W -f='${source:Version}' "$dev")
  upstream=${version#*:}
  upstream=${upstream%-*}
  [[ -f "$deps/$source-$upstream/$probe" ]] && return 0
  if [[ $apt_lists_fresh == no ]]; then
    mkdir -p "$deps/apt/lists/partial" "$deps/apt/cache/archives/partial" "$deps/apt/sources.list.d"
    python3 "$root/scripts/deb_src_list.py" "$deps/apt/sources.list.d/debian-src.sources"
    apt-get "${apt_options[@]}" update -q
    apt_lists_fresh=yes
  fi
  echo "Fetching the source package of $source $version"
  (cd "$deps" && apt-get "${apt_options[@]}" source -q --download-only "$source=$version")
  rm -rf "${deps:?}/$source-$upstream"
  (cd "$deps" && dpkg-source --require-valid-signature -x "${source}_${version#*:}.dsc" "$source-$upstream")
}
fetch_source libspng libspng-dev spng/spng.c
fetch_source libjpeg-turbo libjpeg62-turbo-dev jpeglib.h
fetch_source libexif libexif-dev libexif/exif-data.c
