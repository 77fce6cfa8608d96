#!/usr/bin/env bash
# Installs what is missing, builds, and runs the downloader on its embedded demo
# deployment against a local swarm (tracker, web seed with the publisher's pages,
# two seeding peers), all inside one loopback-only network namespace. The swarm
# stops when the window closes.
#
# The demo payload (7.2 GB) is written once into $ZQ3_DEMO_DIR (default
# ~/.cache/zq3-demo/payload) and reused. The program runs in $ZQ3_DEMO_DIR/run, where
# it keeps its settings file and install log; downloads go where you choose.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
demo=${ZQ3_DEMO_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zq3-demo}

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: the downloader is a desktop program. Run this from a desktop session," >&2
  echo "or give it a virtual screen, for example:" >&2
  echo "  Xvfb :99 -screen 0 1366x768x24 &  DISPLAY=:99 $0" >&2
  exit 1
fi

"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"

mkdir -p "$demo/payload" "$demo/run"
echo "Demo payload: $demo/payload (7.2 GB, written once and reused; set ZQ3_DEMO_DIR to move it)"
"$here/build/tools/deploy/zq3-deploy" payload --out "$demo/payload" --scale demo

cd "$demo/run"
exec "$here/tools/netns-run" "$here/tools/swarm/swarm.sh" run \
  --state "$demo/swarm" --payload "$demo/payload" --torrents "$here/res/deployment" --peers 2 \
  -- "$here/build/ZQ3Downloader"
