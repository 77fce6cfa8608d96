#!/usr/bin/env bash
# The fault drill. The program (the scripted-user build) downloads from the local
# swarm onto three disks of the test file system (tools/faultfs: the current
# and the user's data folder, the save folder, the folder a move goes to), and
# cycle after cycle one fault strikes at a moment drawn from the seeded
# generator, one kind per cycle in turn:
#   kill kinds: SIGKILL at the start, in the download, in a check (the records
#     lost), at a resume record's write, in a move to another folder, at the
#     final flush, at the install question, with the loopback link down, with
#     the web seed stopped, on a full disk; nothing handed to the system is lost;
#   power kinds: the power goes (what was not synced is lost, on every disk) at
#     a payload write, at a step of a record's write, at the final flush, in a
#     move, after the completion, after the install question;
#   disk kinds: a read error in a finished file, a write error while
#     downloading, a full disk, each while the program runs.
# After a kill or a power cut the disks are mounted again on what survived and
# the program starts as after a reboot, to the install question; after a disk
# fault the fault is undone and Continue pressed. A cycle passes when the
# install question comes only with the five files identical, the files are
# identical in the remembered folder at the end, the settings file is whole and
# its folder there, nothing is left over (temporary files, payload copies in the
# other folder), the program neither crashed nor hung, a failing disk got its
# message, and a restart fetched again at most a piece per file of what the
# records on the disk claimed and read again at most the files no record spoke
# for (and a piece per file). Prints per kind the cycles run, survived and
# missed (the program ran past the moment), what the restarts fetched and read
# again, and the time to downloading again. Installs what it needs and builds
# what it runs first. Not part of the tests.
# With --windows the Windows program (the same scripted-user build, made by
# scripts/build-windows.sh) runs under Wine, in one Wine session that every cut
# ends with the program: its current folder, its Local AppData (drive L:, the
# records), the save folder (D:) and the move's folder (E:) each on a disk of
# their own; the power kinds by default, the same checks.
#
# Usage: bench/chaos.sh [--cycles N] [--seed S] [--first C] [--kinds LIST] [--payload small|demo]
#                       [--windows]
#   --cycles N   cycles to run (default 30); the kinds in turn
#   --seed S     seed of the random moments (default: a new one, printed); cycle C
#                of a run is repeated by --seed S --first C --cycles 1 (with the same --kinds)
#   --first C    number of the first cycle (default 1)
#   --kinds L    all (default; power with --windows), kill, power, disk, or a comma
#                list of them and kind names
#   --payload P  small: five files, 232 MiB, generated once (default);
#                demo: the 7.2 GB demo payload (hours)
#   --cycle-limit S  seconds after which a cycle counts as stuck (default 600)
#   --windows    the Windows program under Wine
#
# Exits non-zero when a cycle failed; its plan, logs and folders are kept in the
# folder named at the end. Whatever happens, every process it started ends with it.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
demo=${ZQ3_DEMO_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zq3-demo}

usage() { sed -n '/^# Usage:/,/^#   --windows/p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

KILL_KINDS=(start download check record move flush question link-cut webseed-stop disk-full)
POWER_KINDS=(power-download power-record power-flush power-move power-completion power-question)
DISK_KINDS=(read-error write-error full-disk)

cycles=30 seed=$(( (SRANDOM % 900000) + 100000 )) first=1 payload_kind=small kinds_arg='' limit=600
windows=
while [ $# -gt 0 ]; do
  case $1 in
    --cycles) cycles=${2:?}; shift 2 ;;
    --seed) seed=${2:?}; shift 2 ;;
    --first) first=${2:?}; shift 2 ;;
    --kinds) kinds_arg=${2:?}; shift 2 ;;
    --payload) payload_kind=${2:?}; shift 2 ;;
    --cycle-limit) limit=${2:?}; shift 2 ;;
    --windows) windows=1; shift ;;
    *) usage ;;
  esac
done
for v in "$cycles" "$seed" "$first" "$limit"; do [[ $v =~ ^[0-9]+$ ]] || usage; done
[ "$cycles" -ge 1 ] && [ "$first" -ge 1 ] || usage
case $payload_kind in small | demo) ;; *) usage ;; esac
[ -n "$kinds_arg" ] || kinds_arg=$([ -n "$windows" ] && echo power || echo all)
kinds=()
IFS=, read -r -a wanted <<<"$kinds_arg"
for k in "${wanted[@]}"; do
  case $k in
    all) kinds+=("${KILL_KINDS[@]}" "${POWER_KINDS[@]}" "${DISK_KINDS[@]}") ;;
    kill) kinds+=("${KILL_KINDS[@]}") ;;
    power) kinds+=("${POWER_KINDS[@]}") ;;
    disk) kinds+=("${DISK_KINDS[@]}") ;;
    *) [[ " ${KILL_KINDS[*]} ${POWER_KINDS[*]} ${DISK_KINDS[*]} " == *" $k "* ]] || usage
       kinds+=("$k") ;;
  esac
done

"$src/bench/install-bench-deps.sh"
mkdir -p "$demo/chaos"
# One drill at a time: a second one would share the work folder.
exec 9>"$demo/chaos/.lock"
flock -n 9 || { echo "another fault drill is running (lock $demo/chaos/.lock)" >&2; exit 1; }
build=$src/build
{ cmake -S "$src" -B "$build" -G Ninja &&
  cmake --build "$build" -j "$(nproc)" --target zq3_e2e_app zq3-deploy zq3-faultfs; } >"$demo/chaos/build.log" 2>&1 ||
  { tail -n 30 "$demo/chaos/build.log" >&2; echo "the build failed; see $demo/chaos/build.log" >&2; exit 1; }
app=$build/tests/e2e/app/ZQ3Downloader
if [ -n "$windows" ]; then
  ZQ3_JOBS=${ZQ3_JOBS:-8} "$src/scripts/build-windows.sh" >>"$demo/chaos/build.log" 2>&1 ||
    { tail -n 30 "$demo/chaos/build.log" >&2; echo "the Windows build failed; see $demo/chaos/build.log" >&2; exit 1; }
  app=$src/build-windows/tests/e2e/app/ZQ3Downloader.exe
fi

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

work=$demo/chaos/run${windows:+-windows}
rm -rf "$work"
mkdir -p "$work"
export SRC=$src PAYLOAD=$payload TORRENTS=$torrents WORK=$work RESULTS=$work/results.tsv
export APP=$app WINDOWS=$windows FAULTFS=$build/tools/faultfs/zq3-faultfs
export TOTAL_BYTES=$total SEED=$seed FIRST=$first CYCLES=$cycles CYCLE_LIMIT=$limit
export FILES="${DEPLOYMENT_FILES[*]}" KINDS="${kinds[*]}"
: >"$RESULTS"
echo "fault drill${windows:+ of the Windows program under Wine}: seed $seed, cycles $first..$((first + cycles - 1)), kinds $kinds_arg," \
  "$total bytes in 5 files; $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
started=$EPOCHSECONDS
rc=0
# Its own mounts (the disks go with them) and its own processes: when the
# script inside ends, however it ends, the kernel ends everything it started,
# so that nothing is left running or holding this command's output open.
# Under Wine, one Wine session of its own inside them (scripts/windows/wine-run).
runner=(bash)
[ -z "$windows" ] || runner=("$src/scripts/windows/wine-run" --sh)
# Signalled itself (a kill of this script rather than of its terminal's
# group), it takes the namespace with it: unshare, which ignores TERM while it
# waits, is killed, and passes its end on to the namespace's first process.
QT_QPA_PLATFORM=offscreen "$src/tools/netns-run" \
  unshare --mount --propagation private --pid --fork --mount-proc --kill-child=KILL \
  "${runner[@]}" "$src/bench/lib/chaos-in-namespace.sh" </dev/null &
inner=$!
trap 'kill -KILL "$inner" 2>/dev/null; wait "$inner" 2>/dev/null; exit 143' TERM INT HUP
wait "$inner" || rc=$?
trap - TERM INT HUP
# shellcheck source=bench/lib/chaos-table.sh
. "$src/bench/lib/chaos-table.sh"
echo
chaos_table "$RESULTS"
echo "seed $seed; $(( (EPOCHSECONDS - started) / 60 )) min $(( (EPOCHSECONDS - started) % 60 )) s"
if grep -q $'\tfailed\t' "$RESULTS" || [ "$(wc -l <"$RESULTS")" -lt "$cycles" ]; then
  echo "failed cycles (plan, logs and folders in $work/failed):"
  awk -F'\t' '$3 == "failed" { printf "  cycle %s (%s, %s): %s\n", $1, $2, $4, $9 }' "$RESULTS"
  [ "$(wc -l <"$RESULTS")" -ge "$cycles" ] || echo "  only $(wc -l <"$RESULTS") of $cycles cycles have a verdict"
  rc=1
fi
exit "$rc"
