#!/usr/bin/env bash
# Download speed of the program against the machine's limit and another client.
# In one loopback-only network namespace and against one local swarm (tracker,
# nginx web seed, seeding peers), it runs in turn: the floor (curl fetching the
# five files over plain HTTP from the same nginx), the program (Start to the
# install question), aria2 as a client, and the floor again. Every run is checked
# byte for byte against the payload and bounded in time. Prints each time and the
# program's ratios to the faster floor and to aria2. Installs what it needs and
# builds the project first. Not part of the tests.
#
# Usage: bench/download_speed.sh [--seeders N] [--seeder aria2|qbittorrent|transmission]
#                                [--webseed on|off] [--tcp-only] [--timeout SECONDS]
#                                [--stall SECONDS] [--payload DIR --torrents DIR] [--app FILE]
#                                [--windows] [--disk hdd|usb]
#
#   --seeders N     seeding peers in the swarm (default 2; 20 for a wide swarm)
#   --seeder KIND   what the peers are (default aria2). qbittorrent and
#                   transmission run on their defaults (TCP and uTP) with the web
#                   seed off, and the program runs a second time against the same
#                   seeders on TCP only, to show what uTP costs.
#   --webseed       the torrents' web seed on or off (default: on for aria2 peers,
#                   off for the others)
#   --tcp-only      only the swarm with its seeders on TCP only
#   --timeout S     a run that takes longer is stopped and reported (default 1200)
#   --stall S       a run that gets no data for S seconds is stopped (default 120)
#   --payload DIR --torrents DIR
#                   another deployment (default: the demo payload, written once
#                   into $ZQ3_DEMO_DIR/payload, and the embedded metainfo files)
#   --app FILE      another build of the scripted-user application (default:
#                   build/tests/e2e/app/ZQ3Downloader), to compare two versions
#   --windows       also the Windows build of it under Wine, right after the
#                   program, against the same swarm (scripts/build-windows.sh
#                   builds it), with the peak working set and commit Wine reports
#                   for it (bench/wine_memory.c); for information, as Wine is not
#                   Windows
#   --disk MODEL    every run downloads onto the test file system's disk model
#                   (tools/faultfs: hdd, 8 ms a seek, 120 MB/s; usb, 20 MB/s) and
#                   ends only when its data is on that disk (curl and aria2: their
#                   files flushed; the program: the install question and then the
#                   disk's cache written out)
#
# Needs about 2 × 7.2 GB of disk (the payload and one downloaded copy at a time).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
demo=${ZQ3_DEMO_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zq3-demo}

usage() { sed -n '11,36p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

seeders=2 seeder=aria2 webseed='' tcp_only=0 timeout=1200 stall=120 payload='' torrents='' app='' windows=0 disk=''
while [ $# -gt 0 ]; do
  case $1 in
    --seeders) seeders=${2:?}; shift 2 ;;
    --seeder) seeder=${2:?}; shift 2 ;;
    --webseed) webseed=${2:?}; shift 2 ;;
    --tcp-only) tcp_only=1; shift ;;
    --timeout) timeout=${2:?}; shift 2 ;;
    --stall) stall=${2:?}; shift 2 ;;
    --payload) payload=${2:?}; shift 2 ;;
    --torrents) torrents=${2:?}; shift 2 ;;
    --app) app=${2:?}; shift 2 ;;
    --windows) windows=1; shift ;;
    --disk) disk=${2:?}; shift 2 ;;
    *) usage ;;
  esac
done
case $seeder in aria2 | qbittorrent | transmission) ;; *) usage ;; esac
case $disk in '' | hdd | usb) ;; *) usage ;; esac
[ -n "$webseed" ] || { [ "$seeder" = aria2 ] && webseed=on || webseed=off; }
case $webseed in on) webseed=1 ;; off) webseed=0 ;; *) usage ;; esac
[[ $seeders =~ ^[0-9]+$ && $timeout =~ ^[0-9]+$ && $stall =~ ^[0-9]+$ ]] || usage
{ [ -z "$payload" ] && [ -z "$torrents" ]; } || { [ -n "$payload" ] && [ -n "$torrents" ]; } || usage

"$src/bench/install-bench-deps.sh"
mkdir -p "$demo"
"$src/scripts/build.sh" >"$demo/bench-build.log" 2>&1 ||
  { tail -n 30 "$demo/bench-build.log" >&2; echo "the build failed; see $demo/bench-build.log" >&2; exit 1; }
if [ "$windows" = 1 ]; then
  "$src/scripts/build-windows.sh" >>"$demo/bench-build.log" 2>&1 ||
    { tail -n 30 "$demo/bench-build.log" >&2; echo "the Windows build failed; see $demo/bench-build.log" >&2; exit 1; }
fi
app_torrents=$torrents
if [ -z "$payload" ]; then
  payload=$demo/payload
  torrents=$src/res/deployment
  mkdir -p "$payload"
  "$src/build/tools/deploy/zq3-deploy" payload --out "$payload" --scale demo
fi
payload=$(cd "$payload" && pwd)
torrents=$(cd "$torrents" && pwd)

work=$demo/bench
rm -rf "$work"
mkdir -p "$work"
# shellcheck source=tools/swarm/lib/torrents.sh
. "$src/tools/swarm/lib/torrents.sh"
total=0 nfiles=0
while read -r size _; do
  total=$((total + size))
  nfiles=$((nfiles + 1))
done < <(list_torrents "$torrents" | while read -r t; do torrent_files "$t"; done)

tcp_compare=0
[ "$seeder" = aria2 ] || [ "$tcp_only" = 1 ] || tcp_compare=1
swarm_desc="tracker, web seed $([ "$webseed" = 1 ] && echo on || echo off), $seeders $seeder seeder(s)"
[ "$tcp_only" = 0 ] || swarm_desc+=" on TCP only"
[ -z "$disk" ] || swarm_desc+="; onto the $disk disk model"

# The swarm's folder outlives the run: Transmission peers keep their verified
# resume data there.
export SRC=$src PAYLOAD=$payload TORRENTS=$torrents WORK=$work RESULTS=$work/results.tsv
export SWARM_STATE=$demo/bench-swarm
export APP=${app:-$src/build/tests/e2e/app/ZQ3Downloader} TOTAL_BYTES=$total
export RUN_TIMEOUT=$timeout STALL_TIMEOUT=$stall SEEDER=$seeder SEEDERS=$seeders
export WEBSEED=$webseed TCP_ONLY=$tcp_only TCP_COMPARE=$tcp_compare APP_TORRENTS=$app_torrents
export WINDOWS_APP= WINE_MEMORY=
if [ "$windows" = 1 ]; then
  WINDOWS_APP=$src/build-windows/tests/e2e/app/ZQ3Downloader.exe
  # Beside the Windows program, what Windows (here Wine) reports of its memory.
  WINE_MEMORY=$demo/wine_memory.exe
  x86_64-w64-mingw32-gcc -O2 -Wall -municode -o "$WINE_MEMORY" "$src/bench/wine_memory.c" -lpsapi
fi
: >"$RESULTS"
echo "download benchmark: $total bytes in $nfiles files; swarm: $swarm_desc"
export DISK_MODEL=$disk FAULTFS=$src/build/tools/faultfs/zq3-faultfs
rc=0
# A disk model is a mount of the test file system, in mounts of the run's own.
mounts=()
[ -z "$disk" ] || mounts=(unshare --mount --propagation private)
QT_QPA_PLATFORM=offscreen "$src/tools/netns-run" "${mounts[@]}" bash "$src/bench/lib/in-namespace.sh" || rc=$?

# shellcheck source=bench/lib/summary.sh
. "$src/bench/lib/summary.sh"
print_summary "$RESULTS" "$total" "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores; swarm: $swarm_desc"
grep -qv $'\tok\t' "$RESULTS" && rc=1
exit "$rc"
