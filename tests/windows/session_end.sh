#!/usr/bin/env bash
# The Windows session ends (logoff) while the download runs: the program, told as
# Windows tells it (WM_QUERYENDSESSION, WM_ENDSESSION, then the end of the
# process; tests/windows/end_session.cpp), writes the resume record of the
# torrent under way and ends by itself, so that no torrent is left marked as
# writing in %LOCALAPPDATA%\ZQ3Downloader and the next start reads nothing again.
# The swarm sends slowly, so that the download is still running then.
#
# Runs inside scripts/windows/wine-run --sh (one Windows session, loopback only),
# started by CTest in the Windows build. Environment:
#   ZQ3_SOURCE_DIR   the source tree
#   ZQ3_E2E_APP      the scripted-user build (ZQ3Downloader.exe, tests/e2e/harness.cpp)
#   ZQ3_END_SESSION  the session's end for one program (end_session.exe)
#   ZQ3_DEPLOY       the Linux build's zq3-deploy (makes the test deployment)
set -euo pipefail
: "${ZQ3_SOURCE_DIR:?}" "${ZQ3_E2E_APP:?}" "${ZQ3_END_SESSION:?}" "${ZQ3_DEPLOY:?}" "${WINEPREFIX:?}"
[ -x "$ZQ3_DEPLOY" ] || { echo "zq3-deploy is missing: $ZQ3_DEPLOY (build the Linux tree first)"; exit 1; }

root=$(mktemp -d "${TMPDIR:-/var/tmp}/zq3-wine-session.XXXXXX")
swarm=$ZQ3_SOURCE_DIR/tools/swarm/swarm.sh
xvfb_pid=''
app_pid=''
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  "$swarm" stop --state "$root/swarm" >/dev/null 2>&1 || true
  rm -rf "$root"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "$root"/*.out; do [ -f "$f" ] && { echo "--- $f"; tr -d '\r' <"$f"; }; done
  echo "--- records"; ls -la --time-style=+%T.%N "$records" 2>&1 || true
  exit 1
}
# waits_for SECONDS COMMAND...: true once COMMAND succeeds.
waits_for() {
  local n=0 bound=$(($1 * 10))
  shift
  while [ $n -lt $bound ]; do
    "$@" 2>/dev/null && return 0
    sleep 0.1
    n=$((n + 1))
  done
  return 1
}
markers() { ls "$records"/*.writing 2>/dev/null; }

"$ZQ3_DEPLOY" payload --out "$root/payload" --scale tiny >/dev/null
"$ZQ3_DEPLOY" metainfo --payload "$root/payload" --tracker http://127.0.0.1:6969/announce \
  --webseed http://127.0.0.1:8080/ --out "$root/torrents" --threads 1 >/dev/null
"$swarm" start --state "$root/swarm" --payload "$root/payload" --torrents "$root/torrents" \
  --peers 1 --rate 16384 >/dev/null

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -nolisten unix 3>"$root/display" \
  >"$root/xvfb.log" 2>&1 &
xvfb_pid=$!
waits_for 10 test -s "$root/display" || fail "Xvfb did not start"
DISPLAY=:$(tr -d '[:space:]' <"$root/display")
export DISPLAY

mkdir -p "$root/d"
ln -sfn "$root/d" "$WINEPREFIX/dosdevices/d:"
records=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/ZQ3Downloader
torrents=$(printf 'Z:%s' "$root/torrents" | tr '/' '\\')
(cd "$root/d" && exec wine "$ZQ3_E2E_APP" --torrents "$torrents" --folder 'D:\会话\' --start \
   </dev/null >"$root/app.out" 2>"$root/app.err") &
app_pid=$!

# Under way: a torrent that has written data since its last record, marked as writing.
waits_for 120 grep -aq $'^PROGRESS\t[1-9]' "$root/app.out" || fail "the download did not start"
markers >/dev/null || fail "no torrent is marked as writing while the download runs"
grep -aq $'^STATE\t1' "$root/app.out" || fail "not downloading"
before=$(date +%s)

wine "$ZQ3_END_SESSION" 'ZQ3官方下载器' logoff >"$root/end_session.out" 2>&1 ||
  fail "the session could not be ended"
waits_for 30 bash -c "! kill -0 $app_pid" || fail "the program still runs after the session's end"
app_pid=
tr -d '\r' <"$root/end_session.out"

grep -q '^ended itself' "$root/end_session.out" ||
  fail "the program did not end by itself within the session's end"
if markers >/dev/null; then fail "torrents are still marked as writing: $(markers)"; fi
# The record of the torrent under way was written at the session's end.
written=0
for f in "$records"/*.resume; do
  [ "$(stat -c %Y "$f")" -ge "$before" ] && written=1
done
[ "$written" = 1 ] || fail "no record was written at the session's end"
grep -aq $'^PROGRESS\t100' "$root/app.out" && fail "the download finished before the session ended"
echo "PASS: the session ended during the download; the program wrote its records and ended itself"
