#!/usr/bin/env bash
# Runs a test under Wine with a small drive S: (a 300 KiB file system, the size
# the move test's row names), which a Windows program cannot make itself:
#   small_drive.sh TEST.exe [ARG...]
# Runs inside scripts/windows/wine-run --sh (its own mount namespace, where the
# file system is mounted and goes away with the run). The test finds the drive
# in ZQ3_TEST_SMALL_DRIVE.
set -euo pipefail
: "${WINEPREFIX:?}"
dir=$(mktemp -d "${TMPDIR:-/var/tmp}/zq3-small-drive.XXXXXX")
cleanup() {
  umount "$dir" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
mount -t tmpfs -o size=300k zq3-small-drive "$dir"
ln -sfn "$dir" "$WINEPREFIX/dosdevices/s:"
ZQ3_TEST_SMALL_DRIVE='S:\' wine "$@"
