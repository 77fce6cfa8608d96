#!/usr/bin/env bash
# Runs a Windows test of the windows under Wine on a screen of its own: a private
# X server (Xvfb, reached only through its abstract socket, which belongs to the
# test's network namespace), with a window manager on it (openbox) when
# ZQ3_OPENBOX names one, as a player's desktop has one:
#   wine_desktop.sh TEST.exe [ARG...]
# The test can have real clicks given through the X server, which a Windows
# program cannot give itself: it writes "X Y" into ZQ3_CLICK_DIR\click, and
# ZQ3_CLICK_DIR\clicked appears once the click has been given (xdotool).
# Runs inside scripts/windows/wine-run --sh; everything it starts ends with it.
set -euo pipefail
: "${WINEPREFIX:?}"
dir=$(mktemp -d "${TMPDIR:-/var/tmp}/zq3-wine-desktop.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

# A display number that no other server holds (Xvfb picks it by its lock file).
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -nolisten unix 3>"$dir/display" \
  >"$dir/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
[ -s "$dir/display" ] || { cat "$dir/xvfb.log"; echo "Xvfb did not start"; exit 1; }
DISPLAY=:$(tr -d '[:space:]' <"$dir/display")
export DISPLAY
xdpyinfo >/dev/null 2>&1 || { cat "$dir/xvfb.log"; echo "Xvfb does not answer"; exit 1; }
if [ -n "${ZQ3_OPENBOX:-}" ]; then
  [ -x "$ZQ3_OPENBOX" ] || { echo "openbox is missing: ./scripts/install-deps.sh installs it"; exit 1; }
  "$ZQ3_OPENBOX" --sm-disable --startup "touch $dir/openbox-ready" >"$dir/openbox.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -f "$dir/openbox-ready" ] && break; sleep 0.1; done
  [ -f "$dir/openbox-ready" ] || { cat "$dir/openbox.log"; echo "openbox did not start"; exit 1; }
fi

mkdir "$dir/click"
(
  while :; do
    if [ -f "$dir/click/click" ]; then
      read -r x y <"$dir/click/click"
      rm -f "$dir/click/click"
      xdotool mousemove "$x" "$y" sleep 0.2 click 1
      touch "$dir/click/clicked"
    fi
    sleep 0.05
  done
) &
pids+=($!)
ZQ3_CLICK_DIR=$(printf 'Z:%s' "$dir/click" | tr '/' '\\') wine "$@"
