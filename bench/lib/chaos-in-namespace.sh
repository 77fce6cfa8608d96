#!/usr/bin/env bash
# The fault drill's cycles, inside one loopback-only network namespace with a
# private mount namespace (started by bench/chaos.sh). One swarm (tracker, web
# seed, two aria2 seeders) serves them all. Each cycle has its own folders (the
# program's current folder with the settings file, its user data folder with
# the resume records, the download folder and the folder a move goes to), one
# kind of fault at a moment drawn from the seeded generator, the restart to the
# install question and the checks. One line per cycle in RESULTS:
#   CYCLE KIND STATUS MOMENT BACK_SECONDS READ_BYTES ON_DISK_BYTES NOTE
# Environment: SRC, PAYLOAD, TORRENTS, WORK, RESULTS, APP, TOTAL_BYTES, FILES,
# SEED, FIRST, CYCLES.
set -euo pipefail
lib=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib/runs.sh
. "$lib/runs.sh"
# shellcheck source=bench/lib/program.sh
. "$lib/program.sh"
# shellcheck source=bench/lib/app-control.sh
. "$lib/app-control.sh"
read -r -a FILES <<<"$FILES"
# shellcheck source=tools/swarm/lib/torrents.sh
. "$SRC/tools/swarm/lib/torrents.sh"
# The info-hash of each payload file's torrent, in the order of FILES.
mapfile -t HASHES < <(for t in $(list_torrents "$TORRENTS"); do info_hash "$t"; done)
KINDS=(start download check record move flush question link-cut webseed-stop disk-full)
ROOT=$WORK
swarm=$SRC/tools/swarm/swarm.sh
state=$ROOT/swarm
cleanup() {
  ip link set lo up 2>/dev/null || true
  "$swarm" stop --state "$state" >/dev/null 2>&1 || true
}
trap cleanup EXIT
"$swarm" start --state "$state" --payload "$PAYLOAD" --torrents "$TORRENTS" --peers 2 >/dev/null
warm_payload

# rand N: R is a number from 0 to N-1, from the generator seeded for the cycle.
# Called in this shell only: a subshell would draw from a copy.
rand() { R=$(( (RANDOM * 32768 + RANDOM) % $1 )); }

# progress: the last percentage the program showed.
progress() { awk -F'\t' '$2 == "PROGRESS" { p = $3 } END { print p + 0 }' "$OUT" 2>/dev/null; }

# wait_progress N SECONDS: until the progress bar shows N % (or the question).
wait_progress() {
  local i
  for ((i = 0; i < $2 * 20; i++)); do
    [ "$(progress)" -ge "$1" ] 2>/dev/null && return 0
    grep -q $'\tQ\t安装提示\t' "$OUT" && return 0
    kill -0 "$PID" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# webseed hold|release: the web server stops sending, or goes on.
webseed() { "$swarm" "$1" --state "$state" --webseed 2>/dev/null || true; }

# sleep_ms N
sleep_ms() { sleep "$(awk -v m="$1" 'BEGIN { printf "%.3f", m / 1000 }')"; }

file_size() { stat -c %s "$1" 2>/dev/null || echo 0; }
file_blocks() { stat -c %b "$1" 2>/dev/null || echo 0; }

# on_disk FOLDER...: bytes the payload files occupy in the folders.
on_disk() {
  local n=0 d f
  for d in "$@"; do
    for f in "${FILES[@]}"; do n=$((n + $(file_blocks "$d/$f") * 512)); done
  done
  echo "$n"
}

# unrecorded FOLDER: bytes of payload files in FOLDER whose torrent has no resume
# record yet (killed before its first one): a restart checks them, rightly.
unrecorded() {
  local n=0 i
  for i in "${!FILES[@]}"; do
    [ -f "$DATA/ZQ3Downloader/${HASHES[i]}.resume" ] || n=$((n + $(file_blocks "$1/${FILES[i]}") * 512))
  done
  echo "$n"
}

# small_disk FOLDER: a tmpfs at FOLDER with room for the payload and a little more.
small_disk() {
  mkdir -p "$1"
  mount -t tmpfs -o size=$((TOTAL_BYTES + (16 << 20))) zq3-chaos "$1"
}

# fill_disk FOLDER FREE: once the download runs (the folder's space was checked),
# a filler file takes all but FREE bytes of the small disk (freed by free_disk).
fill_disk() {
  local avail
  wait_for $'\tTIP\t启动成功$' 60 || return 0
  FILLER=$1/.filler
  mkdir -p "$FILLER"
  avail=$(df --output=avail -B1 "$1" | tail -n 1)
  [ "$avail" -le "$2" ] || fallocate -l $((avail - $2)) "$FILLER/fill"
}
free_disk() { [ -z "${FILLER:-}" ] || rm -rf "$FILLER"; FILLER=''; }

# kill_on_record_write DATA N: kills the program when its N-th resume record is
# being written (the atomic replacement's temporary file is made).
kill_on_record_write() {
  local dir=$1/ZQ3Downloader n=$2 i f seen=0
  for ((i = 0; i < 600; i++)); do [ -d "$dir" ] && break; sleep 0.05; done
  coproc WATCH { exec inotifywait -m -q -e create --format %f "$dir"; }
  local watcher=$WATCH_PID
  while kill -0 "$PID" 2>/dev/null; do
    if IFS= read -r -t 0.5 f <&"${WATCH[0]}"; then
      case $f in *.resume.*.tmp) seen=$((seen + 1)) ;; *) continue ;; esac
      if [ "$seen" -ge "$n" ]; then kill -KILL "$PID"; break; fi
    fi
  done
  kill "$watcher" 2>/dev/null || true
  wait "$watcher" 2>/dev/null || true
  MOMENT+=" (seen $seen)"
}

# fault KIND: the first run, until the program is killed. Sets MOMENT.
fault() {
  local kind=$1 i r0 r
  case $kind in
    start)
      rand 2000; MOMENT="${R} ms after launch"
      sleep_ms "$R" ;;
    download)
      rand 90; MOMENT="at $((R + 5)) %"
      wait_progress $((R + 5)) 60 || MOMENT+=" (not reached)" ;;
    check)
      # The records are lost and the files dropped from the cache: the restart checks.
      rand 60; wait_progress $((R + 20)) 60 || true
      end_app kill
      rm -rf "$DATA"
      drop_from_cache "$TARGET" "${FILES[@]}"
      start_app run-1b "$CWD" "$DATA" --torrents "$TORRENTS" --folder "$TARGET" --start --install no
      r0=''
      for ((i = 0; i < 400; i++)); do
        r=$(read_bytes "$PID") || true
        if [ -n "$r0" ] && [ -n "$r" ] && [ "$r" -gt $((r0 + (1 << 20))) ]; then break; fi
        [ -n "$r0" ] || r0=$r
        sleep 0.02
      done
      rand 400; MOMENT="$(mb "${r:-0}") MB into the check, then ${R} ms"
      sleep_ms "$R" ;;
    record)
      rand 8; MOMENT="record write $((R + 1))"
      kill_on_record_write "$DATA" $((R + 1)) ;;
    move)
      rand 800; MOMENT="${R} ms into the move"
      if wait_for $'\tTIP\t正在把已下载的文件移到' 60; then sleep_ms "$R"; else MOMENT+=" (no move)"; fi ;;
    flush)
      local exe=$TARGET/${FILES[4]} size
      size=$(file_size "$PAYLOAD/${FILES[4]}")
      rand 150; MOMENT="${R} ms after the last file is whole"
      for ((i = 0; i < 6000; i++)); do
        [ $(($(file_blocks "$exe") * 512)) -ge "$size" ] && break
        kill -0 "$PID" 2>/dev/null || break
        sleep 0.01
      done
      sleep_ms "$R" ;;
    question)
      rand 1000; MOMENT="${R} ms after the install question"
      wait_for $'\tQ\t安装提示\t' 60 || MOMENT+=" (no question)"
      sleep_ms "$R" ;;
    link-cut)
      rand 60; MOMENT="link down at $((R + 10)) %"
      wait_progress $((R + 10)) 60 || true
      ip link set lo down
      rand 4000; MOMENT+=" for $((R + 1000)) ms"
      sleep_ms $((R + 1000)) ;;
    webseed-stop)
      rand 60; MOMENT="web seed stopped at $((R + 10)) %"
      wait_progress $((R + 10)) 60 || true
      webseed hold
      rand 4000; MOMENT+=", killed $((R + 1000)) ms later"
      sleep_ms $((R + 1000)) ;;
    disk-full)
      rand 2000; MOMENT="${R} ms after the disk-full question"
      wait_for $'\tQ\t.*下载出错' 60 || MOMENT+=" (no question)"
      sleep_ms "$R" ;;
  esac
  end_app kill
}

# settings_folder CWD: the remembered folder, when the settings file is whole.
settings_folder() {
  local f=$1/ZQ3Downloader.ini
  [ -f "$f" ] || return 1
  # Two CR LF lines, nothing else.
  [ "$(head -n 1 "$f")" = $'[DOWNLOADER]\r' ] && [ "$(wc -l <"$f")" = 2 ] || return 1
  [ "$(tail -c 2 "$f" | od -An -tx1 | tr -d ' \n')" = 0d0a ] || return 1
  sed -n '2s/^LAST_SAVE_PATH=\(.*\)\r$/\1/p' "$f" | grep .
}

# verify: the checks at the end of a cycle; prints what is wrong, or nothing.
verify() {
  local folder f problems=() other
  if ! folder=$(settings_folder "$CWD"); then
    problems+=("settings file broken: $(head -c 200 "$CWD/ZQ3Downloader.ini" 2>/dev/null | tr '\r\n' '  ')")
  else
    folder=${folder%/}
    for f in "${FILES[@]}"; do
      cmp -s "$PAYLOAD/$f" "$folder/$f" || { problems+=("$f not identical in the remembered $folder"); break; }
    done
    for other in "$TARGET" "$OTHER"; do
      [ "$other" != "$folder" ] || continue
      for f in "${FILES[@]}"; do
        [ ! -e "$other/$f" ] || problems+=("stray copy $other/$f")
      done
    done
  fi
  while IFS= read -r f; do problems+=("left over: $f"); done < <(
    find "$CWD" "$DATA" "$TARGET" "$OTHER" -name '*.tmp' 2>/dev/null)
  [ ${#problems[@]} -eq 0 ] || printf '%s; ' "${problems[@]}"
}

cycle() {
  local c=$1 kind dir back='' read='' disk unchecked note='' status=ok launch t rc=0
  RANDOM=$((SEED * 1000 + c))
  kind=${KINDS[(c - 1) % ${#KINDS[@]}]}
  dir=$ROOT/cycle-$c
  rm -rf "$dir"
  mkdir -p "$dir/cwd"
  WORK=$dir CWD=$dir/cwd DATA=$dir/data TARGET=$dir/下载 OTHER=$dir/移到这里 FILLER=''
  mkdir -p "$DATA"
  local args=(--torrents "$TORRENTS" --folder "$TARGET" --start --install no)
  case $kind in
    move | disk-full)
      small_disk "$TARGET"
      [ "$kind" = disk-full ] || args+=(--error-folder "$OTHER") ;;
    *) mkdir -p "$TARGET" ;;
  esac
  start_app run-1 "$CWD" "$DATA" "${args[@]}"
  if [ "$kind" = move ] || [ "$kind" = disk-full ]; then
    rand 70
    fill_disk "$TARGET" $((TOTAL_BYTES * (R + 15) / 100))
  fi
  fault "$kind"
  # Undone before the restart: the link, the web seed (for the restart's first
  # seconds in half the cycles), the full disk.
  ip link set lo up
  if [ "$kind" = webseed-stop ]; then
    rand 2
    if [ "$R" = 0 ]; then webseed release; fi
  fi
  free_disk
  drop_from_cache "$TARGET" "${FILES[@]}"
  drop_from_cache "$OTHER" "${FILES[@]}"
  disk=$(on_disk "$TARGET" "$OTHER")
  unchecked=$(( $(unrecorded "$TARGET") + $(unrecorded "$OTHER") ))
  say "cycle $c ($kind): killed $MOMENT; $(mb "$disk") MB on the disk; started again"

  launch=$(now)
  start_app run-2 "$CWD" "$DATA" --torrents "$TORRENTS" --folder "$TARGET" --start --install no
  [ "$kind" != webseed-stop ] || (sleep 3; webseed release) &
  if wait_for $'\tSTATUS\t下载状态：下载\(中\|完成\)$' 60; then
    t=$(line_time "$OUT" $'\tSTATUS\t下载状态：下载(中|完成)$')
    back=$(elapsed "$launch" "$t")
    read=$(read_bytes "$PID")
    if [ "$kind" != check ] && { grep -q $'\tSTATUS\t下载状态：校验中$' "$OUT" ||
      [ "${read:-0}" -gt $((unchecked + disk / 10 + (16 << 20))) ]; }; then
      status=failed note="full re-check: read $(mb "${read:-0}") of $(mb "$disk") MB ($(mb "$unchecked") MB without a record); "
    fi
  else
    status=failed note="never downloading again; "
  fi
  if [ "$status" = ok ] || [ -n "$back" ]; then
    if wait_for $'\tQ\t安装提示\t' 300; then
      echo close >&"$W"
      for ((t = 0; t < 150; t++)); do kill -0 "$PID" 2>/dev/null || break; sleep 0.1; done
      if kill -0 "$PID" 2>/dev/null; then note+="did not close; "; status=failed; fi
      kill -KILL "$PID" 2>/dev/null || true
      wait "$PID" 2>/dev/null || rc=$?
      [ "$rc" = 0 ] || [ "$status" != ok ] || { status=failed note+="exit status $rc; "; }
      exec {W}>&-
    else
      kill -0 "$PID" 2>/dev/null && note+="no install question (hang); " || note+="ended without the install question (crash); "
      status=failed
      end_app kill
    fi
  else
    end_app kill
  fi
  wait 2>/dev/null || true
  local problems
  problems=$(verify)
  [ -z "$problems" ] || { status=failed note+=$problems; }
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$c" "$kind" "$status" "$MOMENT" "${back:--}" \
    "${read:--}" "$disk" "${note:-}" >>"$RESULTS"
  say "cycle $c ($kind): $status${back:+, downloading again after $back s}${read:+, read $(mb "$read") MB}${note:+; $note}"
  umount "$TARGET" 2>/dev/null || true
  if [ "$status" = ok ]; then
    rm -rf "$dir"
  else
    mkdir -p "$ROOT/failed"
    printf 'seed %s cycle %s kind %s: %s\nrepeat: bench/chaos.sh --seed %s --first %s --cycles 1\n' \
      "$SEED" "$c" "$kind" "$MOMENT" "$SEED" "$c" >"$dir/plan"
    mv "$dir" "$ROOT/failed/"
  fi
  WORK=$ROOT
}

for ((c = FIRST; c < FIRST + CYCLES; c++)); do cycle "$c"; done
