#!/usr/bin/env bash
# The restart benchmark's runs, inside one loopback-only network namespace
# (started by bench/restart.sh through tools/netns-run). One swarm (tracker, web
# seed, two aria2 seeders) serves them all. Each run: download until AT_BYTES are
# on the disk, end the program, drop its files from the page cache, start it
# again in the same folder and time it back to downloading.
# Environment: SRC, PAYLOAD, TORRENTS, WORK, RESULTS, APP, SWARM_STATE, AT_BYTES,
# RUNS (kill, close, kill-no-records).
set -euo pipefail
lib=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib/runs.sh
. "$lib/runs.sh"
# shellcheck source=bench/lib/program.sh
. "$lib/program.sh"
# shellcheck source=bench/lib/app-control.sh
. "$lib/app-control.sh"
# shellcheck source=tools/swarm/lib/torrents.sh
. "$SRC/tools/swarm/lib/torrents.sh"
mapfile -t TORRENT_FILES < <(list_torrents "$TORRENTS")
FILES=()
for t in "${TORRENT_FILES[@]}"; do
  while read -r _ path; do FILES+=("$path"); done < <(torrent_files "$t")
done
export TOTAL_BYTES=0
swarm=$SRC/tools/swarm/swarm.sh
trap '"$swarm" stop --state "$SWARM_STATE" >/dev/null 2>&1 || true' EXIT
"$swarm" start --state "$SWARM_STATE" --payload "$PAYLOAD" --torrents "$TORRENTS" --peers 2
warm_payload

for run in $RUNS; do
  target=$(fresh_target "$run") cwd=$WORK/cwd-$run data=$WORK/data-$run
  rm -rf "$cwd" "$data"
  mkdir -p "$cwd" "$data"
  say "$run: downloading until $(mb "$AT_BYTES") MB are on the disk"
  start_app "$run-1" "$cwd" "$data" --folder "$target" --start --install no
  start=$(now)
  until [ "$(allocated "$target")" -ge "$AT_BYTES" ]; do
    if ! kill -0 "$PID" 2>/dev/null || over "$start" "$(now)" 1200; then
      end_app kill
      record "$run" failed "$(elapsed "$start" "$(now)")" "did not get there; see $WORK/$run-1.out"
      continue 2
    fi
    sleep 0.1
  done
  # The sources wait while the program ends: a Close takes two seconds, in which
  # a fast swarm finished the rest of the download.
  "$swarm" hold --state "$SWARM_STATE" >/dev/null
  end_app "${run%-no-records}"
  "$swarm" release --state "$SWARM_STATE" >/dev/null
  if [ "$run" = kill-no-records ]; then rm -rf "$data" && mkdir -p "$data"; fi
  drop_from_cache "$target" "${FILES[@]}"
  on_disk=$(allocated "$target")

  say "$run: started again"
  launch=$(now)
  start_app "$run-2" "$cwd" "$data" --folder "$target" --start --install no
  if ! wait_for $'\tSTATUS\t下载状态：下载中$' 600; then
    end_app kill
    record "$run" failed "$(elapsed "$launch" "$(now)")" "never downloading again; see $OUT"
    continue
  fi
  back=$(elapsed "$launch" "$(line_time "$OUT" $'\tSTATUS\t下载状态：下载中$')")
  read=$(read_bytes "$PID")
  checked=no
  grep -q $'\tSTATUS\t下载状态：校验中$' "$OUT" && checked=yes
  note="downloading again ${back} s after the start, read $(mb "${read:-0}") MB of $(mb "$on_disk") MB on the disk, checking shown: $checked"
  if [ "$run" = kill-no-records ]; then
    end_app kill
    rm -rf "$target"
    record "$run" ok "$back" "$note"
  elif wait_for $'\tQ\t安装提示\t' 1200; then
    end_app close
    result=$(check_and_remove "$target")
    [ "$result" = ok ] || note+="; $result"
    record "$run" "${result%%:*}" "$back" "$note"
  else
    end_app kill
    rm -rf "$target"
    record "$run" failed "$back" "$note; no install question"
  fi
  say "$run: $note"
done
