# The timed runs of the download benchmark: the plain HTTP floor (curl), the
# program (the scripted-user build of the application) and aria2 as a client.
# Each run downloads the five payload files into a fresh folder, is bounded in
# time (a total limit and a limit on time without progress), is checked byte for
# byte against the payload and its folder is deleted afterwards. Each appends one
# line to $RESULTS:  NAME <tab> STATUS <tab> SECONDS <tab> NOTE
# (STATUS: ok, mismatch, timeout, stalled, failed). Sourced, not run.
# Needs: PAYLOAD, TORRENTS (folders), FILES (the five names in order), TOTAL_BYTES,
# WORK (scratch folder), RESULTS, APP, RUN_TIMEOUT, STALL_TIMEOUT.
# shellcheck shell=bash

say() { echo "bench: $*" >&2; }

now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

# allocated DIR: bytes the files in DIR occupy on disk (grows as data arrives,
# also for sparse files).
allocated() { du -s --block-size=1 "$1" 2>/dev/null | cut -f1; }

# fresh_target NAME: an empty download folder for a run (on the disk model when
# there is one); dirty pages of the last run are gone with its files, so the
# sync is short and every run starts alike.
fresh_target() {
  local t=${DISK_ROOT:-$WORK}/download-$1
  rm -rf "$t"
  mkdir -p "$t"
  sync
  echo "$t"
}

# warm_payload: reads the payload once, so that every run (and every seeder)
# finds it in the page cache instead of the first run paying for the disk.
warm_payload() {
  local start f
  start=$(now)
  for f in "${FILES[@]}"; do cat "$PAYLOAD/$f" >/dev/null; done
  say "payload read into the page cache in $(elapsed "$start" "$(now)") s"
}

# check_and_remove TARGET: every payload file is there and identical; prints
# "ok" or what differs. The folder is deleted in any case.
check_and_remove() {
  local target=$1 f verdict=ok
  for f in "${FILES[@]}"; do
    if ! cmp -s "$PAYLOAD/$f" "$target/$f"; then
      verdict="mismatch: $f"
      break
    fi
  done
  rm -rf "$target"
  echo "$verdict"
}

# watch PID TARGET START: waits for PID while it makes progress; kills it (its
# process group) when RUN_TIMEOUT passes or nothing arrives for STALL_TIMEOUT
# seconds. Prints "finished", "timeout" or "stalled".
watch() {
  local pid=$1 target=$2 start=$3 last_bytes=0 last_change bytes t
  last_change=$(now)
  while kill -0 "$pid" 2>/dev/null; do
    sleep 0.5
    t=$(now)
    bytes=$(allocated "$target")
    if [ "${bytes:-0}" != "$last_bytes" ]; then
      last_bytes=${bytes:-0}
      last_change=$t
    fi
    if awk -v a="$start" -v b="$t" -v l="$RUN_TIMEOUT" 'BEGIN { exit !(b - a > l) }'; then
      kill -KILL "$pid" 2>/dev/null
      echo timeout
      return
    fi
    if awk -v a="$last_change" -v b="$t" -v l="$STALL_TIMEOUT" 'BEGIN { exit !(b - a > l) }'; then
      kill -KILL "$pid" 2>/dev/null
      echo stalled
      return
    fi
  done
  echo finished
}

record() { printf '%s\t%s\t%s\t%s\n' "$@" >>"$RESULTS"; }

# settle_disk TARGET: on a disk model, the run's files are flushed and the
# disk's cache of writes is written out (bounded): the run ends with its data on
# the disk. Nothing without one.
settle_disk() {
  [ -n "${DISK_CTL:-}" ] || return 0
  local i
  sync -- "$1"/* 2>/dev/null || true
  for ((i = 0; i < 6000; i++)); do
    "$FAULTFS" ctl "$DISK_CTL" report 2>/dev/null | grep -q '^disk .* waiting 0$' && return 0
    sleep 0.1
  done
}

# how_far TARGET: "N of M bytes", for a run that did not finish.
how_far() { echo "$(allocated "$1") of $TOTAL_BYTES bytes on disk"; }

# run_floor NAME: curl fetches the five files one after another from the web
# server's mirror of the payload (no rate limit, the same nginx as the web seed).
run_floor() {
  local name=$1 target start
  target=$(fresh_target "$name")
  say "$name: curl, five files from http://127.0.0.1:8080/mirror/"
  start=$(now)
  (
    for f in "${FILES[@]}"; do
      curl -sf -o "$target/$f" "http://127.0.0.1:8080/mirror/$f" || exit 1
    done
    settle_disk "$target"
  ) &
  await_run "$name" "$target" "$start" $!
}

# run_aria2 NAME: aria2 downloads the five torrents as a client on 127.0.0.250,
# one torrent at a time like the program, and quits when all are complete.
run_aria2() {
  local name=$1 target start
  target=$(fresh_target "$name")
  say "$name: aria2c as the client"
  start=$(now)
  (
    aria2c --no-conf=true --interface=127.0.0.250 --listen-port=6999 \
      --enable-dht=false --enable-dht6=false --bt-enable-lpd=false --disable-ipv6=true \
      --async-dns=false --seed-time=0 --max-concurrent-downloads=1 \
      --file-allocation=none --summary-interval=0 --console-log-level=warn \
      --dir="$target" "${TORRENT_FILES[@]}" >"$WORK/$name.log" 2>&1 || exit
    settle_disk "$target"
  ) &
  await_run "$name" "$target" "$start" $!
}

# await_run NAME TARGET START PID: watches a run in the background, waits for
# it, then checks and records it.
await_run() {
  local name=$1 target=$2 start=$3 pid=$4 verdict rc=0
  verdict=$(watch "$pid" "$target" "$start")
  wait "$pid" 2>/dev/null || rc=$?
  finish_run "$name" "$target" "$start" "$(now)" "$verdict" "$rc" ""
}

# finish_run NAME TARGET START END VERDICT RC NOTE: checks and records a run.
finish_run() {
  local name=$1 target=$2 start=$3 end=$4 verdict=$5 rc=$6 note=$7 secs check
  secs=$(elapsed "$start" "$end")
  case $verdict in
    timeout | stalled)
      note="${note:+$note; }$(how_far "$target")"
      rm -rf "$target"
      record "$name" "$verdict" "$secs" "$note" ;;
    *)
      if [ "$rc" != 0 ]; then
        rm -rf "$target"
        record "$name" failed "$secs" "${note:+$note; }exit status $rc"
        return
      fi
      check=$(check_and_remove "$target")
      if [ "$check" = ok ]; then
        record "$name" ok "$secs" "$note"
      else
        record "$name" mismatch "$secs" "${note:+$note; }$check"
      fi ;;
  esac
  say "$name: $(tail -n 1 "$RESULTS" | cut -f2-3 | tr '\t' ' ') s"
}
