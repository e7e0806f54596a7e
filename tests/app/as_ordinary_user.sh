#!/usr/bin/env bash
# Runs a test program as an ordinary user, so that folder permissions hold for it: root may
# write into a read-only folder. As root, the user tolvek-tester is made when missing (a system
# user without a home) and the program runs through runuser with a temporary folder of its own;
# as any other user the program runs as it is. Exit code 77 (skipped) when neither can be done.
# TOLVEK_AS_ORDINARY_USER=1 tells the program that a permission it cannot see enforced is a fault.
#   as_ordinary_user.sh PROGRAM [ARGS...]
set -euo pipefail
user=tolvek-tester

if [[ $(id -u) -ne 0 ]]; then
  TOLVEK_AS_ORDINARY_USER=1 exec "$@"
fi
if ! id "$user" >/dev/null 2>&1; then
  if ! useradd --system --no-create-home --shell /usr/sbin/nologin "$user" 2>/dev/null; then
    echo "SKIP: running as root and the user $user cannot be made" >&2
    exit 77
  fi
fi
if ! command -v runuser >/dev/null || ! runuser -u "$user" -- test -x "$1"; then
  echo "SKIP: $user cannot run $1 (runuser missing, or the build folder is closed to others)" >&2
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chown "$user" "$work"
cd "$work"
runuser -u "$user" -- env TMPDIR="$work" TOLVEK_AS_ORDINARY_USER=1 "$@"
