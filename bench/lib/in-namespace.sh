#!/usr/bin/env bash
# The download benchmark's runs, inside one loopback-only network namespace
# (started by bench/download_speed.sh through tools/netns-run). One swarm serves
# them all: the curl floor, the program, aria2 as a client, and the floor again.
# For qBittorrent and Transmission seeders, the program runs a second time
# against the same seeders restarted on TCP only, before the second floor.
# Environment: see bench/lib/runs.sh, plus SRC, SWARM_STATE, SEEDER, SEEDERS,
# WEBSEED (0/1), TCP_COMPARE (0/1), TCP_ONLY (0/1), WINDOWS_APP (the Windows
# build under Wine, run right after the program; empty: none), DISK_MODEL (hdd,
# usb: the downloads go onto the test file system's disk model, FAULTFS;
# empty: the machine's disk).
set -euo pipefail
lib=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib/runs.sh
. "$lib/runs.sh"
# shellcheck source=bench/lib/program.sh
. "$lib/program.sh"

swarm=$SRC/tools/swarm/swarm.sh
state=$SWARM_STATE
# shellcheck source=tools/swarm/lib/torrents.sh
. "$SRC/tools/swarm/lib/torrents.sh"
# The metainfo files in order, and the payload file each one names.
mapfile -t TORRENT_FILES < <(list_torrents "$TORRENTS")
FILES=()
for t in "${TORRENT_FILES[@]}"; do
  while read -r _ path; do FILES+=("$path"); done < <(torrent_files "$t")
done

swarm_start() { # swarm_start [--tcp-only]
  local args=(--state "$state" --payload "$PAYLOAD" --torrents "$TORRENTS"
    --peers "$SEEDERS" --seeder "$SEEDER" --mirror "$@")
  [ "$WEBSEED" = 1 ] || args+=(--no-webseed)
  "$swarm" start "${args[@]}"
}
disk_end() {
  [ -z "${DISK_ROOT:-}" ] || umount "$DISK_ROOT" 2>/dev/null || umount -l "$DISK_ROOT" 2>/dev/null || true
  [ -z "${DISK_PID:-}" ] || wait "$DISK_PID" 2>/dev/null || true
}
trap '"$swarm" stop --state "$state" >/dev/null 2>&1 || true; disk_end' EXIT
if [ -n "${DISK_MODEL:-}" ]; then
  # Backed by the machine's disk (the payload is too big for memory), modelled
  # by the file system; nothing kept apart for power cuts.
  mkdir -p "$WORK/disk-back" "$WORK/disk"
  DISK_CTL=$WORK/disk.ctl
  "$FAULTFS" "$WORK/disk-back" "$WORK/disk" --control "$DISK_CTL" --plain --disk "$DISK_MODEL" \
    </dev/null >"$WORK/faultfs.log" 2>&1 &
  DISK_PID=$!
  for ((i = 0; i < 200; i++)); do "$FAULTFS" ctl "$DISK_CTL" status >/dev/null 2>&1 && break; sleep 0.05; done
  DISK_ROOT=$WORK/disk
  export DISK_CTL DISK_ROOT
fi

tcp=()
[ "$TCP_ONLY" = 0 ] || tcp=(--tcp-only)
swarm_start "${tcp[@]}"
warm_payload
run_floor floor-1
run_program program
[ -z "${WINDOWS_APP:-}" ] || run_program program-windows
run_aria2 aria2
if [ "$TCP_COMPARE" = 1 ]; then
  "$swarm" stop --state "$state"
  swarm_start --tcp-only
  run_program program-tcp
fi
run_floor floor-2
