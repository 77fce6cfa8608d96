#!/usr/bin/env bash
# The fault drill. The program (the scripted-user build) downloads from the local
# swarm and, cycle after cycle, is killed (SIGKILL) at a random moment of one
# kind — the start, the download, a check, a resume-record write, a move to
# another folder, the final flush, the install question — or while the loopback
# link is cut, the web seed is stopped or the download folder's disk (a small
# tmpfs) is full; then the fault is undone and the program started again in the
# same folder, to the install question. Each cycle must end with the five files
# identical to the payload in the remembered folder, the settings file whole, no
# temporary file or stray payload copy left, no crash, no hang, and no full
# re-check where a resume record should have been used. Prints a table per kind
# of fault: cycles run and survived, what the restart read from the disk against
# what was on it, and the time from the restart to downloading again. Installs
# what it needs and builds what it runs first. Not part of the tests.
#
# Usage: bench/chaos.sh [--cycles N] [--seed S] [--first C] [--payload small|demo]
#   --cycles N   cycles to run (default 30); each kind of fault in turn
#   --seed S     seed of the random moments (default: a new one, printed); cycle C
#                of a run is repeated by --seed S --first C --cycles 1
#   --first C    number of the first cycle (default 1)
#   --payload P  small: five files, 232 MiB, generated once (default);
#                demo: the 7.2 GB demo payload (hours)
#
# Exits non-zero when a cycle failed; its plan, logs and folders are kept in the
# folder named at the end.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
demo=${ZQ3_DEMO_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zq3-demo}

usage() { sed -n '16,22p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

cycles=30 seed=$(( (SRANDOM % 900000) + 100000 )) first=1 payload_kind=small
while [ $# -gt 0 ]; do
  case $1 in
    --cycles) cycles=${2:?}; shift 2 ;;
    --seed) seed=${2:?}; shift 2 ;;
    --first) first=${2:?}; shift 2 ;;
    --payload) payload_kind=${2:?}; shift 2 ;;
    *) usage ;;
  esac
done
for v in "$cycles" "$seed" "$first"; do [[ $v =~ ^[0-9]+$ ]] || usage; done
[ "$cycles" -ge 1 ] && [ "$first" -ge 1 ] || usage
case $payload_kind in small | demo) ;; *) usage ;; esac

"$src/bench/install-bench-deps.sh"
mkdir -p "$demo/chaos"
# One drill at a time: a second one would share the work folder.
exec 9>"$demo/chaos/.lock"
flock -n 9 || { echo "another fault drill is running (lock $demo/chaos/.lock)" >&2; exit 1; }
build=$src/build
{ cmake -S "$src" -B "$build" -G Ninja &&
  cmake --build "$build" -j "$(nproc)" --target zq3_e2e_app zq3-deploy; } >"$demo/chaos/build.log" 2>&1 ||
  { tail -n 30 "$demo/chaos/build.log" >&2; echo "the build failed; see $demo/chaos/build.log" >&2; exit 1; }

# shellcheck source=bench/lib/deployment.sh
. "$src/bench/lib/deployment.sh"
if [ "$payload_kind" = small ]; then
  make_deployment "$demo/chaos" "$build/tools/deploy/zq3-deploy" 60 60 55 45 12
  payload=$demo/chaos/payload torrents=$demo/chaos/torrents
else
  payload=$demo/payload torrents=$src/res/deployment
  mkdir -p "$payload"
  "$build/tools/deploy/zq3-deploy" payload --out "$payload" --scale demo
fi
total=0
for f in "${DEPLOYMENT_FILES[@]}"; do total=$((total + $(stat -c %s "$payload/$f"))); done

work=$demo/chaos/run
rm -rf "$work"
mkdir -p "$work"
export SRC=$src PAYLOAD=$payload TORRENTS=$torrents WORK=$work RESULTS=$work/results.tsv
export APP=$build/tests/e2e/app/ZQ3Downloader TOTAL_BYTES=$total SEED=$seed FIRST=$first CYCLES=$cycles
export FILES="${DEPLOYMENT_FILES[*]}"
: >"$RESULTS"
echo "fault drill: seed $seed, cycles $first..$((first + cycles - 1)), $total bytes in 5 files;" \
  "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
started=$EPOCHSECONDS
rc=0
# Its own mount namespace too: the small disks are mounted there and go with it.
QT_QPA_PLATFORM=offscreen "$src/tools/netns-run" \
  unshare --mount --propagation private bash "$src/bench/lib/chaos-in-namespace.sh" || rc=$?
# shellcheck source=bench/lib/chaos-table.sh
. "$src/bench/lib/chaos-table.sh"
echo
chaos_table "$RESULTS"
echo "seed $seed; $(( (EPOCHSECONDS - started) / 60 )) min $(( (EPOCHSECONDS - started) % 60 )) s"
if grep -qv $'\tok\t' "$RESULTS" || [ ! -s "$RESULTS" ]; then
  echo "failed cycles (plan, logs and folders in $work/failed):"
  awk -F'\t' '$3 != "ok" { printf "  cycle %s (%s, %s): %s\n", $1, $2, $4, $8 }' "$RESULTS"
  rc=1
fi
exit "$rc"
