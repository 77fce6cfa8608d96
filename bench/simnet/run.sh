#!/usr/bin/env bash
# Crowds on a simulated internet: the program's crowd and the same crowd of each
# other client, one after another, each on a fresh network of namespaces under
# one parent namespace with no link to the machine's own network (public hosts
# in 198.18.0.0/15, homes behind NAT in 100.64.0.0/10). Every player's access
# link has a one-way delay, jitter and loss (vde_switch and wirefilter) and
# download and upload caps (tc) drawn from a seeded plan, so that every client
# meets the same links; a share of the players sits behind a NAT router, half
# of those routers with miniupnpd. The publisher (opentracker, nginx as the web
# seed capped in all) and a seeder (aria2, capped) sit behind a data centre's
# link. Prints one table per crowd size, NAT share and loss; exits non-zero when
# a copy differs or a player fails. Installs what it needs and builds what it
# runs first. Not part of the tests.
#
# Usage: bench/simnet/run.sh [--players N[,N...]] [--nat S[,S...]] [--loss P[,P...]]
#                            [--seed S] [--clients K[,K...]] [--timeout SECONDS]
#                            [--stall SECONDS] [--webseed-rate B] [--seeder-rate B]
#                            [--app FILE] [--repeat R]
#
#   --players   crowd sizes (default 20; at most 250)
#   --nat       shares of the players behind NAT (default 0,0.5)
#   --loss      loss on each access link, per cent each way (default 0,1)
#   --seed      the plan's seed (default 1)
#   --clients   program, aria2, transmission, qbittorrent (default all four)
#   --timeout   a crowd still running after this is stopped (default 900)
#   --stall     a player without new data for this long is stopped (default 120)
#   --*-rate    upload caps in bytes per second: the web seed in all (default
#               4000000) and the seeder (4000000)
#   --app FILE  another build of the scripted-user application
#   --repeat R  run every crowd R times (default 1)
#
# The payload (five files, 141 MiB) is generated once into $ZQ3_DEMO_DIR/simnet.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
here=$src/bench/simnet
demo=${ZQ3_DEMO_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zq3-demo}

usage() { sed -n '15,32p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

sizes=20 nats=0,0.5 losses=0,1 seed=1 kinds=program,aria2,transmission,qbittorrent
timeout=900 stall=120 webseed_rate=4000000 seeder_rate=4000000 app='' repeat=1
while [ $# -gt 0 ]; do
  case $1 in
    --players) sizes=${2:?}; shift 2 ;;
    --nat) nats=${2:?}; shift 2 ;;
    --loss) losses=${2:?}; shift 2 ;;
    --seed) seed=${2:?}; shift 2 ;;
    --clients) kinds=${2:?}; shift 2 ;;
    --timeout) timeout=${2:?}; shift 2 ;;
    --stall) stall=${2:?}; shift 2 ;;
    --webseed-rate) webseed_rate=${2:?}; shift 2 ;;
    --seeder-rate) seeder_rate=${2:?}; shift 2 ;;
    --app) app=${2:?}; shift 2 ;;
    --repeat) repeat=${2:?}; shift 2 ;;
    *) usage ;;
  esac
done
for n in ${sizes//,/ }; do
  if ! [[ $n =~ ^[0-9]+$ ]] || [ "$n" -lt 2 ] || [ "$n" -gt 250 ]; then usage; fi
done
for s in ${nats//,/ }; do [[ $s =~ ^(0(\.[0-9]+)?|1)$ ]] || usage; done
for l in ${losses//,/ }; do [[ $l =~ ^[0-9]+(\.[0-9]+)?$ ]] || usage; done
for k in ${kinds//,/ }; do
  case $k in program | aria2 | transmission | qbittorrent) ;; *) usage ;; esac
done
for v in "$seed" "$timeout" "$stall" "$webseed_rate" "$seeder_rate" "$repeat"; do
  [[ $v =~ ^[1-9][0-9]*$ ]] || usage
done
[ "$(id -u)" -eq 0 ] || { echo "the simulated internet needs root (network namespaces, taps)" >&2; exit 1; }

"$src/bench/install-bench-deps.sh"
mkdir -p "$demo/simnet"
exec 9>"$demo/simnet/.lock"
flock -n 9 || { echo "another simulated-internet run is going (lock $demo/simnet/.lock)" >&2; exit 1; }
build=$src/build
if [ -z "$app" ]; then
  { cmake -S "$src" -B "$build" -G Ninja &&
    cmake --build "$build" -j 8 --target zq3_e2e_app zq3-deploy; } >"$demo/simnet/build.log" 2>&1 ||
    { tail -n 30 "$demo/simnet/build.log" >&2; echo "the build failed; see $demo/simnet/build.log" >&2; exit 1; }
  app=$build/tests/e2e/app/ZQ3Downloader
else
  cmake --build "$build" -j 8 --target zq3-deploy >"$demo/simnet/build.log" 2>&1
fi

# shellcheck source=bench/lib/deployment.sh
. "$src/bench/lib/deployment.sh"
DEPLOYMENT_HOST=198.18.0.1 make_deployment "$demo/simnet" "$build/tools/deploy/zq3-deploy" 35 35 35 30 6
out=$demo/simnet/results/$(date -u +%Y%m%d-%H%M%S)
mkdir -p "$out"
echo "simulated internet: crowds of ${sizes//,/, }; NAT ${nats//,/, }; loss ${losses//,/, } %;" \
  "seed $seed; clients ${kinds//,/, }; results in $out"
rc=0
python3 "$here/matrix.py" --src "$src" --app "$app" --payload "$demo/simnet/payload" \
  --torrents "$demo/simnet/torrents" --work "$demo/simnet/run" --out "$out" \
  --players "$sizes" --nat "$nats" --loss "$losses" --seed "$seed" --clients "$kinds" \
  --timeout "$timeout" --stall "$stall" --webseed-rate "$webseed_rate" \
  --seeder-rate "$seeder_rate" --repeat "$repeat" || rc=$?
exit "$rc"
