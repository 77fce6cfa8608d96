#!/usr/bin/env bash
# The demo deployment's setup program is a real Windows program: started as the
# shell starts it, it shows its message box (caption "ZQ3 演示安装程序") and waits;
# closed with Enter, it ends with exit status 0.
#
# Runs inside scripts/windows/wine-run --sh. Environment: ZQ3_DEPLOY (the Linux
# build's zq3-deploy, which writes the payload).
set -euo pipefail
: "${ZQ3_DEPLOY:?}" "${WINEPREFIX:?}"
root=$(mktemp -d "${TMPDIR:-/var/tmp}/zq3-wine-demo-setup.XXXXXX")
xvfb_pid= setup=
cleanup() {
  [ -z "$setup" ] || kill "$setup" 2>/dev/null || true
  wineserver --kill >/dev/null 2>&1 || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$ZQ3_DEPLOY" payload --out "$root/payload" --scale tiny >/dev/null
Xvfb -displayfd 3 -screen 0 1024x700x24 -nolisten tcp -nolisten unix 3>"$root/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$root/display" ] && break; sleep 0.1; done
export DISPLAY=:$(tr -d '[:space:]' <"$root/display")

wine start /wait /unix "$root/payload/ZQ3_Full_Setup.exe" >/dev/null 2>&1 &
setup=$!
box=
for _ in $(seq 300); do
  box=$(xdotool search --name '^ZQ3 演示安装程序$' 2>/dev/null | head -1) && [ -n "$box" ] && break
  kill -0 "$setup" 2>/dev/null || fail "the setup program ended without its message box"
  sleep 0.1
done
[ -n "$box" ] || fail "no message box within 30 s"
sleep 1
kill -0 "$setup" 2>/dev/null || fail "the setup program did not wait for its message box"
xdotool key --window "$box" Return
status=
for _ in $(seq 100); do
  if ! kill -0 "$setup" 2>/dev/null; then wait "$setup" && status=0 || status=$?; break; fi
  sleep 0.1
done
setup=
[ "$status" = 0 ] || fail "the setup program did not end with status 0 after Enter (status: ${status:-still running})"
echo PASS
