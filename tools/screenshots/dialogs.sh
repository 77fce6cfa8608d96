#!/usr/bin/env bash
# Pictures of the settings dialog and the connection dialog with real content:
# a virtual X server (Xvfb, 1366x768), a local swarm (tracker, nginx web seed, two
# aria2 peers, slowed down so that the peers stay connected) serving the tiny test
# deployment, and zq3_dialog_shots downloading from it and opening the dialogs.
# Everything runs in a loopback-only network namespace.
#
#   tools/screenshots/dialogs.sh [BUILD_DIR [OUT_DIR]]
#
# BUILD_DIR defaults to build/ in the checkout, OUT_DIR to BUILD_DIR/screenshots.
# Writes settings-dialog.png, connection-dialog.png and connection-dialog-selected.png
# there. The screen is white, so that the cut corners show.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=${2:-$build/screenshots}

# Into a namespace of our own first: the program creates a BitTorrent session.
if [ "${ZQ3_SHOTS_NETNS:-}" != 1 ]; then
  ZQ3_SHOTS_NETNS=1 exec "$root/tools/netns-run" "${BASH_SOURCE[0]}" "$build" "$out"
fi

shots=$build/tools/screenshots/zq3_dialog_shots
deploy=$build/tools/deploy/zq3-deploy
for tool in "$shots" "$deploy"; do
  [ -x "$tool" ] || { echo "missing $tool: build the project first" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is missing (package xvfb)" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=''
cleanup() {
  "$root/tools/swarm/swarm.sh" stop --state "$work/swarm" >/dev/null 2>&1 || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$deploy" payload --out "$work/payload" --scale tiny
"$deploy" metainfo --out "$work/torrents" --scale tiny

# Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1366x768x24 -wr -nolisten tcp -nolisten unix 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
display=:$(tr -d '[:space:]' <"$work/display")

"$root/tools/swarm/swarm.sh" start --state "$work/swarm" --payload "$work/payload" \
  --torrents "$work/torrents" --peers 2 --rate 1500

mkdir -p "$out"
DISPLAY=$display QT_QPA_PLATFORM=xcb "$shots" --torrents "$work/torrents" --run "$work/run" --out "$out"
