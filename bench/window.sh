#!/usr/bin/env bash
# The window at rest: the time from exec to the first frame, and the CPU time the
# program uses while its window stands open with nothing clicked. Runs the real
# program (build/ZQ3Downloader) under a fresh Xvfb in a loopback-only network
# namespace, with the local swarm's web server for its links page. Installs what
# it needs and builds the project first. Not part of the tests.
#
# Usage: bench/window.sh [--launches N] [--idle SECONDS]   (defaults 5 and 60)
#
# First frame: bench/first_frame.c grabs the screen every 2 ms (MIT-SHM) from
# just before the exec, and takes the first grab in which at least half of the
# window's 700 x 492 pixels differ from the empty screen and carry 32 or more
# distinct colours, so a plain background fill does not count.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
demo=${ZQ3_DEMO_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zq3-demo}
launches=5 idle=60
while [ $# -gt 0 ]; do
  case $1 in
    --launches) launches=${2:?}; shift 2 ;;
    --idle) idle=${2:?}; shift 2 ;;
    *) sed -n '8p' "$0" | sed 's/^# //' >&2; exit 2 ;;
  esac
done
[[ $launches =~ ^[1-9][0-9]*$ && $idle =~ ^[1-9][0-9]*$ ]] || { echo "bad number" >&2; exit 2; }

"$src/bench/install-bench-deps.sh"
mkdir -p "$demo"
"$src/scripts/build.sh" >"$demo/bench-build.log" 2>&1 ||
  { tail -n 30 "$demo/bench-build.log" >&2; echo "the build failed; see $demo/bench-build.log" >&2; exit 1; }
work=$demo/bench-window
rm -rf "$work"
mkdir -p "$work"
cc -O2 -Wall -o "$work/first_frame" "$src/bench/first_frame.c" -lX11 -lXext

export SRC=$src WORK=$work APP=$src/build/ZQ3Downloader FIRST_FRAME=$work/first_frame
export LAUNCHES=$launches IDLE_SECONDS=$idle
echo "window benchmark: $APP, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
exec "$src/tools/netns-run" bash "$src/bench/lib/window-in-namespace.sh"
