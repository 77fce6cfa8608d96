#!/usr/bin/env bash
# The Windows program on its embedded demo deployment, under Wine: builds it
# (scripts/build-windows.sh), writes the 7.2 GB demo payload once (as
# scripts/demo.sh does), starts the local swarm and runs the program from its
# portable package folder, as a player who unpacked the zip would, all inside one
# loopback-only network namespace. The swarm stops when the window closes.
#
# Drive D: is $ZQ3_DEMO_DIR/windows-d (choose D:\ or a folder in it in the folder
# browser; C:, with the user's own folders, is kept in $ZQ3_DEMO_DIR/windows-c
# from run to run, over the Wine prefix made once). The program's
# current folder, where it keeps ZQ3Downloader.ini and ZQ3Downloader.log, is
# $ZQ3_DEMO_DIR/windows-run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
demo=${ZQ3_DEMO_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zq3-demo}
build=${ZQ3_WINDOWS_BUILD_DIR:-$here/build-windows}

if [ -z "${DISPLAY:-}" ]; then
  echo "No display: the downloader is a desktop program. Give Wine an X server, for example:" >&2
  echo "  Xvfb :99 -screen 0 1366x768x24 &  DISPLAY=:99 $0" >&2
  exit 1
fi

"$here/scripts/build-windows.sh"
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build" -G Ninja >/dev/null
cmake --build "$here/build" --target zq3-deploy >/dev/null

mkdir -p "$demo/payload" "$demo/windows-d" "$demo/windows-run"
echo "Demo payload: $demo/payload (7.2 GB, written once and reused; set ZQ3_DEMO_DIR to move it)"
"$here/build/tools/deploy/zq3-deploy" payload --out "$demo/payload" --scale demo

program=$build/packages/ZQ3Downloader/ZQ3Downloader.exe
cd "$demo/windows-run"
export ZQ3_WINE_DRIVES="d:$demo/windows-d" ZQ3_WINE_KEEP="$demo/windows-c"
exec "$here/tools/netns-run" "$here/tools/swarm/swarm.sh" run \
  --state "$demo/swarm" --payload "$demo/payload" --torrents "$here/res/deployment" --peers 2 \
  -- "$here/scripts/windows/wine-run" "$program"
