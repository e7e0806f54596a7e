#!/usr/bin/env bash
# Runs the full-disk tests of the real program on small tmpfs file systems that it mounts for
# the test and unmounts after: one for the tiles, one that holds the program itself (and so
# its settings file; room for the program, which the test then fills). Needs the right to mount (root); exits 77 (skipped) without it.
#   with_full_disk.sh PROGRAM_TESTS.exe TOLVEK.exe
set -u
disk=$(mktemp -d)
programs=$(mktemp -d)
if ! mount -t tmpfs -o size=200k tmpfs "$disk" 2>/dev/null; then
  rmdir "$disk" "$programs"
  echo "cannot mount a file system here: skipped"
  exit 77
fi
if ! mount -t tmpfs -o size=8m tmpfs "$programs" 2>/dev/null; then
  umount "$disk"
  rmdir "$disk" "$programs"
  echo "cannot mount a second file system here: skipped"
  exit 77
fi
trap 'umount "$disk"; umount "$programs"; rmdir "$disk" "$programs"' EXIT
mkdir "$disk/tiles"
# shellcheck source=scripts/windows-paths.sh
source "$(dirname "$0")/../../scripts/windows-paths.sh"
mapfile -t paths < <(windows_paths "$disk/tiles" "$programs")
TOLVEK_FULL_DISK=${paths[0]} TOLVEK_FULL_PROGRAM_DISK=${paths[1]} \
  wine "$1" --tolvek="$2" \
  --gtest_filter='LoadTest.AFullDiskLeavesNoPartialTile:SettingsSave.AFullDiskKeepsTheOldSettingsFile' \
  --gtest_brief=1
