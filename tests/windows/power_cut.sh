#!/usr/bin/env bash
# A power cut right after the Windows program's durable file calls, under Wine:
# the drive is the test file system (tools/faultfs) as an NTFS volume keeps its
# names (--ordered-names: a file's flush commits the earlier name changes, and
# nothing else does). After the settings-like file is replaced atomically and a
# file removed with its folder flushed, the cut keeps the new file (no temporary
# file beside it) and not the removed one.
# Runs inside scripts/windows/wine-run --sh (its own mount namespace).
# Environment: ZQ3_SAFE_FILES_WRITER (safe_files_writer.exe), ZQ3_FAULTFS (the
# Linux build's zq3-faultfs).
set -euo pipefail
: "${WINEPREFIX:?}" "${ZQ3_SAFE_FILES_WRITER:?}" "${ZQ3_FAULTFS:?}"
[ -x "$ZQ3_FAULTFS" ] || { echo "zq3-faultfs is missing: $ZQ3_FAULTFS (build the Linux tree first)"; exit 1; }
dir=$(mktemp -d "${TMPDIR:-/var/tmp}/zq3-power-cut.XXXXXX")
fs_pid=
cleanup() {
  umount "$dir/mnt" 2>/dev/null || umount -l "$dir/mnt" 2>/dev/null || true
  [ -z "$fs_pid" ] || { kill "$fs_pid" 2>/dev/null || true; wait "$fs_pid" 2>/dev/null || true; }
  rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$dir/back/ZQ3" "$dir/mnt"
printf 'old' >"$dir/back/ZQ3/settings.ini"
printf 'gone' >"$dir/back/ZQ3/moved.bin"
"$ZQ3_FAULTFS" "$dir/back" "$dir/mnt" --control "$dir/ctl" --ordered-names >"$dir/faultfs.log" 2>&1 &
fs_pid=$!
for _ in $(seq 200); do "$ZQ3_FAULTFS" ctl "$dir/ctl" status >/dev/null 2>&1 && break; sleep 0.05; done
"$ZQ3_FAULTFS" ctl "$dir/ctl" status >/dev/null || fail "the test file system did not come up"
ln -sfn "$dir/mnt" "$WINEPREFIX/dosdevices/p:"

result=$(wine "$ZQ3_SAFE_FILES_WRITER" replace 'P:\ZQ3\settings.ini' new remove 'P:\ZQ3\moved.bin' 'P:\ZQ3' | tr -d '\r')
[ "$result" = ok ] || fail "the calls: $result"
wineserver -w
"$ZQ3_FAULTFS" ctl "$dir/ctl" cut >/dev/null || fail "no power cut"
umount "$dir/mnt"
wait "$fs_pid" || true
fs_pid=

problems=()
[ "$(cat "$dir/back/ZQ3/settings.ini" 2>/dev/null)" = new ] ||
  problems+=("the replaced file holds '$(cat "$dir/back/ZQ3/settings.ini" 2>/dev/null)' (its rename was not on the disk)")
[ ! -e "$dir/back/ZQ3/moved.bin" ] || problems+=("the removed file came back")
leftovers=$(find "$dir/back" -name '*.tmp')
[ -z "$leftovers" ] || problems+=("left over: $leftovers")
[ ${#problems[@]} -eq 0 ] || fail "after the cut: $(printf '%s; ' "${problems[@]}")"
echo "after the cut: the new file, no temporary file, the removed file gone"
