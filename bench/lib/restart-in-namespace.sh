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

# start_app NAME CWD DATA TARGET: the program in the background, Start pressed,
# No to the install question; sets PID, OUT and the fd W of its stdin.
start_app() {
  local name=$1 cwd=$2 data=$3 target=$4 fifo=$WORK/$1.in
  OUT=$WORK/$name.out
  rm -f "$fifo"
  mkfifo "$fifo"
  exec {W}<>"$fifo"
  (cd "$cwd" && XDG_DATA_HOME=$data exec "$APP" --folder "$target" --start --install no) \
    <"$fifo" > >(stamp >"$OUT") 2>"$WORK/$name.err" &
  PID=$!
}

# end_app HOW: SIGKILL, or the Close button (the window needs about two seconds).
end_app() {
  local i
  if [ "$1" = close ]; then
    echo close >&"$W"
    for ((i = 0; i < 150; i++)); do kill -0 "$PID" 2>/dev/null || break; sleep 0.1; done
  fi
  kill -KILL "$PID" 2>/dev/null || true
  wait "$PID" 2>/dev/null || true
  exec {W}>&-
}

# wait_for PATTERN SECONDS: until a line of the program's output matches.
wait_for() {
  local i
  for ((i = 0; i < $2 * 20; i++)); do
    grep -q "$1" "$OUT" 2>/dev/null && return 0
    kill -0 "$PID" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

read_bytes() { awk '$1 == "read_bytes:" { print $2 }' "/proc/$1/io" 2>/dev/null; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }

for run in $RUNS; do
  target=$(fresh_target "$run") cwd=$WORK/cwd-$run data=$WORK/data-$run
  rm -rf "$cwd" "$data"
  mkdir -p "$cwd" "$data"
  say "$run: downloading until $(mb "$AT_BYTES") MB are on the disk"
  start_app "$run-1" "$cwd" "$data" "$target"
  start=$(now)
  until [ "$(allocated "$target")" -ge "$AT_BYTES" ]; do
    if ! kill -0 "$PID" 2>/dev/null || over "$start" "$(now)" 1200; then
      end_app kill
      record "$run" failed "$(elapsed "$start" "$(now)")" "did not get there; see $WORK/$run-1.out"
      continue 2
    fi
    sleep 0.1
  done
  end_app "${run%-no-records}"
  if [ "$run" = kill-no-records ]; then rm -rf "$data" && mkdir -p "$data"; fi
  sync
  for f in "${FILES[@]}"; do
    [ -f "$target/$f" ] && dd if="$target/$f" iflag=nocache count=0 status=none
  done
  on_disk=$(allocated "$target")

  say "$run: started again"
  launch=$(now)
  start_app "$run-2" "$cwd" "$data" "$target"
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
