#!/usr/bin/env bash
# Runs the full-disk test of the real program on a small tmpfs that it mounts for the test and
# unmounts after. Needs the right to mount (root); exits 77 (skipped) without it.
#   with_full_disk.sh PROGRAM_TESTS.exe TOLVEK.exe
set -u
disk=$(mktemp -d)
if ! mount -t tmpfs -o size=200k tmpfs "$disk" 2>/dev/null; then
  rmdir "$disk"
  echo "cannot mount a file system here: skipped"
  exit 77
fi
trap 'umount "$disk"; rmdir "$disk"' EXIT
mkdir "$disk/tiles"
TOLVEK_FULL_DISK="Z:$(echo "$disk/tiles" | tr / '\\')" wine "$1" --tolvek="$2" \
  --gtest_filter='LoadTest.AFullDiskLeavesNoPartialTile' --gtest_brief=1
