#!/usr/bin/env bash
# A restart in the middle of the download. The program (the scripted-user build)
# downloads the demo payload from the local swarm until a given amount is on the
# disk, is ended (SIGKILL, or the Close button), the downloaded files are dropped
# from the page cache, and it is started again in the same folder. Prints the time
# from its start to "下载中" again and what it read from the disk meanwhile
# (/proc/PID/io read_bytes) against what is on the disk; the restarted run goes
# on to the install question and is checked byte for byte. "no records" restarts
# the same way without the resume records, for comparison (a full check). Installs
# what it needs and builds the project first. Not part of the tests.
#
# Usage: bench/restart.sh [--at GB] [--runs LIST]
#   --at GB     how much is on the disk when the program is ended (default 6.3)
#   --runs LIST comma-separated, in order, from: kill, close, kill-no-records
#               (default: all three)
#
# Needs about 2 × 7.2 GB of disk (the payload and one downloaded copy at a time).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
demo=${ZQ3_DEMO_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zq3-demo}

usage() { sed -n '12,15p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

at=6.3 runs=kill,close,kill-no-records
while [ $# -gt 0 ]; do
  case $1 in
    --at) at=${2:?}; shift 2 ;;
    --runs) runs=${2:?}; shift 2 ;;
    *) usage ;;
  esac
done
[[ $at =~ ^[0-9]+(\.[0-9]+)?$ ]] || usage
for r in ${runs//,/ }; do case $r in kill | close | kill-no-records) ;; *) usage ;; esac; done

"$src/bench/install-bench-deps.sh"
mkdir -p "$demo"
"$src/scripts/build.sh" >"$demo/bench-build.log" 2>&1 ||
  { tail -n 30 "$demo/bench-build.log" >&2; echo "the build failed; see $demo/bench-build.log" >&2; exit 1; }
payload=$demo/payload
mkdir -p "$payload"
"$src/build/tools/deploy/zq3-deploy" payload --out "$payload" --scale demo

work=$demo/bench-restart
rm -rf "$work"
mkdir -p "$work"
export SRC=$src PAYLOAD=$payload TORRENTS=$src/res/deployment WORK=$work RESULTS=$work/results.tsv
export APP=$src/build/tests/e2e/app/ZQ3Downloader SWARM_STATE=$demo/bench-restart-swarm
AT_BYTES=$(awk -v g="$at" 'BEGIN { printf "%.0f", g * 1e9 }')
export AT_BYTES RUNS=${runs//,/ }
: >"$RESULTS"
echo "restart benchmark: ended at $at GB on the disk; $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
rc=0
QT_QPA_PLATFORM=offscreen "$src/tools/netns-run" bash "$src/bench/lib/restart-in-namespace.sh" || rc=$?
printf '%-16s %-8s %s\n' run result figures
while IFS=$'\t' read -r name status _ note; do
  printf '%-16s %-8s %s\n' "$name" "$status" "$note"
done <"$RESULTS"
grep -qv $'\tok\t' "$RESULTS" && rc=1
exit "$rc"
