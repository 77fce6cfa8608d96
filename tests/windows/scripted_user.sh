#!/usr/bin/env bash
# The Windows program under Wine, as a player on a Chinese Windows uses it,
# against the local swarm (tracker, web seed, one aria2 peer), on a real X server:
#   1. Start, folder D:\游戏\ZQ3\ in the browser: the five files arrive identical;
#      ZQ3Downloader.ini in the current folder holds the folder in GBK with CR LF;
#      Yes to install writes the two log lines and the shell (ShellExecuteW) starts
#      the downloaded setup program, a small real Windows program whose marker
#      shows it ran; the success page was requested.
#   2. A second copy started while the first runs says "不能重复开启下载器!" and
#      ends; the first keeps running.
#   3. A folder on a full drive and one on a read-only drive get their messages,
#      and nothing is downloaded there.
#   4. The desktop's services reach the system: the computer is kept awake while
#      the download runs (SetThreadExecutionState), the taskbar button shows the
#      progress (ITaskbarList3) and flashes (FlashWindowEx) for a question while
#      the window is minimised, and only then. Wine implements these calls as
#      stubs that log themselves, so the calls are read from Wine's own log.
#
# Runs inside scripts/windows/wine-run --sh (one Windows session, loopback only),
# started by CTest in the Windows build. Environment:
#   ZQ3_SOURCE_DIR   the source tree
#   ZQ3_E2E_APP      the scripted-user build (ZQ3Downloader.exe, tests/e2e/harness.cpp)
#   ZQ3_PROBE        the start-up probe (ZQ3Downloader.exe, tests/app/probe.cpp)
#   ZQ3_SETUP        the stand-in setup program (tests/windows/setup_marker.cpp)
#   ZQ3_DEPLOY       the Linux build's zq3-deploy (makes the test deployment)
set -euo pipefail
: "${ZQ3_SOURCE_DIR:?}" "${ZQ3_E2E_APP:?}" "${ZQ3_PROBE:?}" "${ZQ3_SETUP:?}" "${ZQ3_DEPLOY:?}" "${WINEPREFIX:?}"
[ -x "$ZQ3_DEPLOY" ] || { echo "zq3-deploy is missing: $ZQ3_DEPLOY (build the Linux tree first)"; exit 1; }

root=$(mktemp -d "${TMPDIR:-/var/tmp}/zq3-wine-e2e.XXXXXX")
swarm=$ZQ3_SOURCE_DIR/tools/swarm/swarm.sh
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  "$swarm" stop --state "$root/swarm" >/dev/null 2>&1 || true
  umount "$root/full" "$root/ro" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "$root"/*.out; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done
  exit 1
}
step() { echo "== $*"; }
winpath() { printf 'Z:%s' "$1" | tr '/' '\\'; }

# waits_for FILE PATTERN SECONDS: true once a line of FILE matches PATTERN.
waits_for() {
  local n=0
  while [ $n -lt $(($3 * 10)) ]; do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
    n=$((n + 1))
  done
  return 1
}

step "the test deployment: tiny payload, the real setup program, metainfo from the files"
"$ZQ3_DEPLOY" payload --out "$root/payload" --scale tiny >/dev/null
cp "$ZQ3_SETUP" "$root/payload/ZQ3_Full_Setup.exe"
"$ZQ3_DEPLOY" metainfo --payload "$root/payload" --tracker http://127.0.0.1:6969/announce \
  --webseed http://127.0.0.1:8080/ --out "$root/torrents" --threads 1 >/dev/null
"$swarm" start --state "$root/swarm" --payload "$root/payload" --torrents "$root/torrents" --peers 1 >/dev/null

step "a real X server"
Xvfb :71 -screen 0 1280x800x24 -nolisten tcp -nolisten unix >"$root/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=:71
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start"

step "the player's drives: D: a disk, F: full, R: read-only"
mkdir -p "$root/d" "$root/full" "$root/ro/ZQ3"
mount -t tmpfs -o size=16k zq3-full "$root/full"
mount --bind "$root/ro" "$root/ro" && mount -o remount,bind,ro "$root/ro"
ln -sfn "$root/d" "$WINEPREFIX/dosdevices/d:"
ln -sfn "$root/full" "$WINEPREFIX/dosdevices/f:"
ln -sfn "$root/ro" "$WINEPREFIX/dosdevices/r:"
torrents=$(winpath "$root/torrents")

# run_app NAME PATTERN SECONDS ARGS...: the scripted user in D:\ until a line
# matches PATTERN, then it is closed; with PATTERN "-" until it ends by itself.
# app_commands="S CMD;S CMD..." gives it commands (harness.cpp), each S seconds
# after the one before; wine_log is Wine's log setting for the run.
run_app() {
  local name=$1 pattern=$2 bound=$3
  shift 3
  local out=$root/$name.out
  rm -f "$root/$name.in" && mkfifo "$root/$name.in"
  (cd "$root/d" && WINEDEBUG=${wine_log:--all} exec wine "$ZQ3_E2E_APP" --torrents "$torrents" "$@" \
     <"$root/$name.in" >"$out" 2>"$root/$name.err") &
  local pid=$! n=0
  exec 7>"$root/$name.in"
  if [ -n "${app_commands:-}" ]; then
    (IFS=';'; for c in $app_commands; do sleep "${c%% *}"; echo "${c#* }"; done) >&7 &
  fi
  if [ "$pattern" = - ]; then
    while kill -0 $pid 2>/dev/null && [ $n -lt $((bound * 10)) ]; do sleep 0.1; n=$((n + 1)); done
  else
    if ! waits_for "$out" "$pattern" "$bound"; then
      exec 7>&-
      kill $pid 2>/dev/null || true
      fail "$name: no line like '$pattern' within $bound s"
    fi
    echo close >&7
    bound=30
  fi
  exec 7>&-
  for _ in $(seq $((bound * 10))); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then
    kill $pid 2>/dev/null || true
    fail "$name: did not end within $bound s"
  fi
  tr -d '\r' <"$out" >"$out.lf" && mv "$out.lf" "$out"
}

step "1. download to D:\\游戏\\ZQ3\\ and install"
wine_log=warn+ntdll,fixme+explorerframe run_app download - 600 --folder 'D:\游戏\ZQ3\' --start --install yes --launch system
grep -q '^Q	安装提示	下载已经完成，是否立即安装？' "$root/download.out" || fail "no install question"
folder=$root/d/游戏/ZQ3
for f in ZQ3_Full_Setup-1.bin ZQ3_Full_Setup-2.bin ZQ3_Full_Setup-3.bin ZQ3_Full_Setup-4.bin ZQ3_Full_Setup.exe; do
  cmp -s "$root/payload/$f" "$folder/$f" || fail "$f is not identical"
done
expected_ini=$(printf '[DOWNLOADER]\r\nLAST_SAVE_PATH=D:\\\xd3\xce\xcf\xb7\\ZQ3\\\r\n' | od -An -tx1)
[ "$(od -An -tx1 <"$root/d/ZQ3Downloader.ini")" = "$expected_ini" ] ||
  fail "ZQ3Downloader.ini: $(od -c "$root/d/ZQ3Downloader.ini")"
waits_for "$folder/setup-ran.txt" '^program=' 30 || fail "the setup program did not run"
grep -qx 'program=D:\\游戏\\ZQ3\\ZQ3_Full_Setup.exe' "$folder/setup-ran.txt" ||
  fail "the setup program ran from elsewhere: $(cat "$folder/setup-ran.txt")"
expected_log=$(printf '====> Install command: \r\nD:\\\xd3\xce\xcf\xb7\\ZQ3\\ZQ3_Full_Setup.exe\r\n' | od -An -tx1)
[ "$(od -An -tx1 <"$root/d/ZQ3Downloader.log")" = "$expected_log" ] ||
  fail "ZQ3Downloader.log: $(od -c "$root/d/ZQ3Downloader.log")"
grep -q '^GET /download/downloader_success.html 200 "open url session"' "$root/swarm/nginx/access.log" ||
  fail "the success page was not requested"
echo "five files identical; settings file in GBK with CR LF; two log lines; setup program started by the shell"

step "2. a second copy while the first runs"
(cd "$root/d" && exec wine "$ZQ3_PROBE" --stay >"$root/first.out" 2>/dev/null) &
first=$!
waits_for "$root/first.out" '^WINDOW' 60 || fail "the first copy did not open its window"
(cd "$root/d" && timeout 60 wine "$ZQ3_PROBE" 2>/dev/null) | tr -d '\r' >"$root/second.out"
grep -qx "QUESTION	ZQ3Downloader	不能重复开启下载器!	48" "$root/second.out" || fail "the second copy did not refuse"
grep -qx ENDED "$root/second.out" || fail "the second copy did not end"
kill -0 $first 2>/dev/null || fail "the first copy ended"
kill $first
wait $first 2>/dev/null || true
echo "the second copy said 不能重复开启下载器! and ended; the first kept running"

step "3. a full drive and a read-only drive"
# No to the remembered folder (D:\游戏\ZQ3\), then the drive's folder in the browser.
run_app full '当前磁盘空间不足' 120 --continue no --folder 'F:\ZQ3\' --start
grep -q '^Q	ZQ3Downloader	需要.*GB空间，当前磁盘空间不足，请保存到其他盘！' "$root/full.out" || fail "no message for the full drive"
[ -z "$(ls -A "$root/full")" ] || fail "something was written to the full drive: $(ls -A "$root/full")"
# Wine reports a write to a read-only mount as a refused access, not as a
# write-protected disk: the folder's message names the permission then.
run_app readonly '无法使用保存路径' 120 --continue no --folder 'R:\ZQ3\' --start
grep -Eq '^Q	ZQ3Downloader	无法使用保存路径“R:\\ZQ3\\”：(该文件夹所在的磁盘是只读的|没有写入该文件夹的权限)。' \
  "$root/readonly.out" || fail "no message for the read-only drive"
[ -z "$(ls -A "$root/ro/ZQ3")" ] || fail "something was written to the read-only drive"
echo "each drive got its message"

step "4. the desktop's services"
# From the download of step 1: awake (ES_CONTINUOUS | ES_SYSTEM_REQUIRED) while
# it ran, then let go (ES_CONTINUOUS); the taskbar's progress.
grep -a 'NtSetThreadExecutionState (0x80000001' "$root/download.err" >/dev/null || fail "not kept awake while downloading"
grep -a 'NtSetThreadExecutionState (0x80000000' "$root/download.err" >/dev/null || fail "kept awake after the download"
grep -a 'taskbar_list_SetProgressValue.*ullTotal 64' "$root/download.err" >/dev/null || fail "no progress on the taskbar"
# A question while the window is in front: no flashing; minimised: flashing.
# (The folder remembered in step 1 makes Save Path ask to continue there.)
flashes() { grep -ac 'NtUserFlashWindowEx' "$root/$1.err" || true; }
app_commands="6 front;2 savepath" wine_log=trace+win run_app infront '^Q	ZQ3Downloader	上次下载保存路径' 60
[ "$(flashes infront)" = 0 ] || fail "the taskbar button flashed while the window was in front"
app_commands="6 minimize;2 savepath" wine_log=trace+win run_app away '^Q	ZQ3Downloader	上次下载保存路径' 60
[ "$(flashes away)" -ge 1 ] || fail "the taskbar button did not flash for a question while minimised"
echo "kept awake while downloading, progress on the taskbar, flashing only while away"
echo "PASS"
