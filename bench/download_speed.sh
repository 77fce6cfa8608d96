#!/usr/bin/env bash
# Times the whole demo download: the real engine (the scripted-user build of the
# application) fetches the 7.2 GB demo payload from the local swarm (tracker, web
# seed and two aria2 peers) in a loopback-only namespace, from Start to the install
# question. Prints the seconds and the rate. Needs about 15 GB of free disk.
# Usage: bench/download_speed.sh [WORK_DIR]   (default ~/.cache/zq3-demo)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-${ZQ3_DEMO_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zq3-demo}}
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" >/dev/null
"$here/build/tools/deploy/zq3-deploy" payload --out "$work/payload" --scale demo

target=$work/bench-download
rm -rf "$target" "$work/bench-run" && mkdir -p "$target" "$work/bench-run"
cd "$work/bench-run"
export QT_QPA_PLATFORM=offscreen
# The application reports each change of the window on stdout; the clock runs from
# "启动成功" (Start done) to the install question, which it answers No, then closes.
"$here/tools/netns-run" "$here/tools/swarm/swarm.sh" run \
  --state "$work/bench-swarm" --payload "$work/payload" --torrents "$here/res/deployment" --peers 2 \
  -- bash -c '
    start=
    coproc app { "$0" --folder "$1" --start --install no; }
    while IFS= read -r -t 600 line <&"${app[0]}"; do
      case "$line" in
        TIP$'"'"'\t'"'"'启动成功) start=$(date +%s.%N) ;;
        Q$'"'"'\t'"'"'安装提示*)
          end=$(date +%s.%N)
          awk -v s="$start" -v e="$end" "BEGIN { t = e - s; printf \"download: %.1f s, %.0f MB/s\n\", t, 7199160286 / t / 1e6 }"
          echo close >&"${app[1]}"
          break ;;
      esac
    done
    wait' "$here/build/tests/e2e/app/ZQ3Downloader" "$target"
for f in "$target"/*; do
  cmp -s "$f" "$work/payload/$(basename "$f")" || { echo "mismatch: $f" >&2; exit 1; }
done
echo "all five files identical"
rm -rf "$target"
