#!/usr/bin/env bash
# The release-day crowd: many players at once against one publisher's tracker and
# web seed. In one loopback-only network namespace: opentracker, nginx as the web
# seed with its total upload capped, one seeding aria2, and N players (the
# program's scripted-user build, each bound to its own address 127.0.1.i) with the
# same upload cap each; then the same crowd made of aria2 clients. Prints per
# crowd the capacity bound (N × payload / sum of upload caps), the Start to
# install-question times (min, median, 95th percentile, max), the web seed's and
# the seeder's bytes as copies of the payload, the bytes players sent each other,
# each player's peak PSS and CPU time, and whether every copy matches the payload
# byte for byte. Ends with one line per crowd size and mode; exits non-zero when a
# copy differs, a player fails or a cap did not hold. Installs what it needs and
# builds what it runs first. Not part of the tests.
#
# Usage: bench/crowd.sh [--players N[,N...]] [--modes together,halfway]
#                       [--webseed-rate B] [--seeder-rate B] [--player-rate B]
#                       [--timeout SECONDS] [--stall SECONDS] [--app FILE]
#
#   --players       crowd sizes, each run in turn (default 20; at most 200)
#   --modes         together: everyone starts within a few seconds (default);
#                   halfway: the second half starts when the first half has half
#                   of its bytes
#   --*-rate        upload caps in bytes per second: the web seed in all (default
#                   4000000), the seeder (4000000), each player (2000000)
#   --timeout S     a crowd still running after S seconds is stopped (default 600)
#   --stall S       a player that gets no data for S seconds is stopped (default 120)
#   --app FILE      another build of the scripted-user application
#
# The payload is generated once (five files, 141 MiB) into $ZQ3_DEMO_DIR/crowd.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
demo=${ZQ3_DEMO_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zq3-demo}

usage() { sed -n '15,28p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

sizes=20 modes=together webseed_rate=4000000 seeder_rate=4000000 player_rate=2000000
timeout=600 stall=120 app=''
while [ $# -gt 0 ]; do
  case $1 in
    --players) sizes=${2:?}; shift 2 ;;
    --modes) modes=${2:?}; shift 2 ;;
    --webseed-rate) webseed_rate=${2:?}; shift 2 ;;
    --seeder-rate) seeder_rate=${2:?}; shift 2 ;;
    --player-rate) player_rate=${2:?}; shift 2 ;;
    --timeout) timeout=${2:?}; shift 2 ;;
    --stall) stall=${2:?}; shift 2 ;;
    --app) app=${2:?}; shift 2 ;;
    *) usage ;;
  esac
done
sizes=${sizes//,/ } modes=${modes//,/ }
for n in $sizes; do
  if ! [[ $n =~ ^[0-9]+$ ]] || [ "$n" -lt 2 ] || [ "$n" -gt 200 ]; then usage; fi
done
for m in $modes; do case $m in together | halfway) ;; *) usage ;; esac; done
for v in "$webseed_rate" "$seeder_rate" "$player_rate" "$timeout" "$stall"; do
  [[ $v =~ ^[1-9][0-9]*$ ]] || usage
done

"$src/bench/install-bench-deps.sh"
mkdir -p "$demo/crowd"
# One run at a time: a second one would share the work folder and the swarm's state.
exec 9>"$demo/crowd/.lock"
flock -n 9 || { echo "another crowd benchmark is running (lock $demo/crowd/.lock)" >&2; exit 1; }
build=$src/build
{ cmake -S "$src" -B "$build" -G Ninja &&
  cmake --build "$build" -j "$(nproc)" --target zq3_e2e_app zq3-deploy; } >"$demo/crowd/build.log" 2>&1 ||
  { tail -n 30 "$demo/crowd/build.log" >&2; echo "the build failed; see $demo/crowd/build.log" >&2; exit 1; }

# The medium deployment (141 MiB).
# shellcheck source=bench/lib/deployment.sh
. "$src/bench/lib/deployment.sh"
make_deployment "$demo/crowd" "$build/tools/deploy/zq3-deploy" 35 35 35 30 6
payload=$demo/crowd/payload torrents=$demo/crowd/torrents
files=("${DEPLOYMENT_FILES[@]}")
total=0
for f in "${files[@]}"; do total=$((total + $(stat -c %s "$payload/$f"))); done

work=$demo/crowd/run
rm -rf "$work"
mkdir -p "$work"
export SRC=$src PAYLOAD=$payload TORRENTS=$torrents WORK=$work FILES="${files[*]}"
export APP=${app:-$build/tests/e2e/app/ZQ3Downloader} TOTAL_BYTES=$total SIZES=$sizes MODES=$modes
export PLAYER_RATE=$player_rate WEBSEED_RATE=$webseed_rate SEEDER_RATE=$seeder_rate
export RUN_TIMEOUT=$timeout STALL_TIMEOUT=$stall
echo "crowd benchmark: $total bytes in ${#files[@]} files; crowds of ${sizes// /, }; modes ${modes// /, }"
rc=0
"$src/tools/netns-run" bash "$src/bench/lib/crowd-in-namespace.sh" || rc=$?
echo
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
grep '^crowd N=' "$work/summary.txt" 2>/dev/null || true
exit "$rc"
