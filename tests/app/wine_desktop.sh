#!/usr/bin/env bash
# Runs a Windows test of the windows under Wine on a screen of its own: a private
# X server (Xvfb, reached only through its abstract socket, which belongs to the
# test's network namespace), and with --openbox a window manager on it, as a
# player's desktop has one:
#   wine_desktop.sh [--openbox] TEST.exe [ARG...]
# Runs inside scripts/windows/wine-run --sh; everything it starts ends with it.
set -euo pipefail
: "${WINEPREFIX:?}"
wm=
if [ "${1:-}" = --openbox ]; then wm=openbox; shift; fi
dir=$(mktemp -d "${TMPDIR:-/var/tmp}/zq3-wine-desktop.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

Xvfb :72 -screen 0 1024x768x24 -nolisten tcp -nolisten unix >"$dir/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=:72
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { cat "$dir/xvfb.log"; echo "Xvfb did not start"; exit 1; }
if [ -n "$wm" ]; then
  openbox --sm-disable --startup "touch $dir/openbox-ready" >"$dir/openbox.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -f "$dir/openbox-ready" ] && break; sleep 0.1; done
  [ -f "$dir/openbox-ready" ] || { cat "$dir/openbox.log"; echo "openbox did not start"; exit 1; }
fi
wine "$@"
