#!/usr/bin/env bash
# The fault drill's cycles, inside one loopback-only network namespace with
# private mount and process namespaces of its own (started by bench/chaos.sh):
# when this script ends, the kernel ends every process it started. One swarm
# (tracker, web seed, two aria2 seeders) serves every cycle. Each cycle has its
# own three disks of the test file system (chaos-disks.sh: the current and the
# user's data folder, the save folder, the folder a move goes to), one fault of
# one kind at a moment drawn from the seeded generator, the restart as after a
# reboot where the kind has one, and the checks. A cycle runs in a process group
# of its own and is bounded in time: a stuck one is ended, counted as failed and
# its plan kept. One line per cycle in RESULTS:
#   CYCLE KIND STATUS MOMENT BACK_SECONDS FETCHED_AGAIN CHECKED_AGAIN LOST NOTE
# STATUS: ok, failed, or missed (the program ran past the moment of the fault;
# the cycle's checks held). Environment: SRC, PAYLOAD, TORRENTS, WORK, RESULTS,
# APP, FAULTFS, TOTAL_BYTES, FILES, SEED, FIRST, CYCLES, KINDS, CYCLE_LIMIT;
# WINDOWS (set: APP is the Windows build, and this runs inside
# scripts/windows/wine-run --sh: one Wine session, ended with every cut).
set -euo pipefail
# A crash leaves its core (where the system puts cores in the current folder)
# with a failed cycle's folders.
ulimit -c unlimited
lib=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib/runs.sh
. "$lib/runs.sh"
# shellcheck source=bench/lib/program.sh
. "$lib/program.sh"
# shellcheck source=bench/lib/app-control.sh
. "$lib/app-control.sh"
# shellcheck source=bench/lib/chaos-disks.sh
. "$lib/chaos-disks.sh"
# shellcheck source=bench/lib/wine-session.sh
. "$lib/wine-session.sh"
read -r -a FILES <<<"$FILES"
read -r -a KINDS <<<"$KINDS"
ROOT=$WORK
swarm=$SRC/tools/swarm/swarm.sh
state=$ROOT/swarm
cleanup() {
  end_wine
  ip link set lo up 2>/dev/null || true
  "$swarm" stop --state "$state" >/dev/null 2>&1 || true
}
trap cleanup EXIT
"$swarm" start --state "$state" --payload "$PAYLOAD" --torrents "$TORRENTS" --peers 2 >/dev/null
warm_payload
if [ -n "${WINDOWS:-}" ]; then
  wine_session_start || { say "the Wine session did not start (X server, registry)"; exit 1; }
  wine_prefix_whole || { say "the Wine prefix does not point Local AppData at L:"; exit 1; }
fi
# The cycles' disks are backed by memory: the machine's own disk stays out of it.
mkdir -p "$ROOT/cycles"
mount -t tmpfs -o size=$((3 * TOTAL_BYTES + (256 << 20))) zq3-chaos "$ROOT/cycles"
# One piece of each file: what a restart may fetch or read beyond what it must.
PIECES=0
while read -r _ _ plen _ _; do PIECES=$((PIECES + plen)); done < <(python3 "$lib/chaos_records.py" /nonexistent "$TORRENTS")

# rand N: R is a number from 0 to N-1, from the generator seeded for the cycle.
rand() { R=$(( (RANDOM * 32768 + RANDOM) % $1 )); }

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

webseed() { "$swarm" "$1" --state "$state" --webseed 2>/dev/null || true; }
sleep_ms() { sleep "$(awk -v m="$1" 'BEGIN { printf "%.3f", m / 1000 }')"; }
file_size() { stat -c %s "$1" 2>/dev/null || echo 0; }
file_blocks() { stat -c %b "$1" 2>/dev/null || echo 0; }

# identical FOLDER: the five files in FOLDER (a backing folder) are the payload's.
identical() {
  local f
  for f in "${FILES[@]}"; do cmp -s "$PAYLOAD/$f" "$1/$f" || return 1; done
}

# claims: from the records as they are on the disk now (kept in the cycle's
# folder), "CLAIMED MAY_READ": the payload bytes the records say are there, and
# what a restart may rightly read of what is there: the files no record speaks
# for (it checks them) and the pieces a record has only some blocks of.
claims() {
  # The records as the restart finds them, kept with a failed cycle.
  rm -rf "$DIR/records-at-restart"
  [ ! -d "$RECORDS" ] || cp -a "$RECORDS" "$DIR/records-at-restart"
  python3 "$lib/chaos_records.py" "$RECORDS" "$TORRENTS" | tee "$DIR/claims" |
    awk '{ c += $4; u += $5; if ($4 == 0) n += $2 } END { print c + 0, n + u }'
}

# kill_on_record_write N: kills the program when its N-th resume record is being
# written (the atomic replacement's temporary file is made).
kill_on_record_write() {
  local dir=$DIR/$REC_DISK/$REC_DIR n=$1 i f seen=0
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
  [ "$seen" -ge "$n" ] || MISSED=1
}

# fill_disk FREE: once the download runs (the folder's space was checked), the
# save folder's disk holds only FREE bytes more.
fill_disk() {
  wait_for $'\tTIP\t启动成功$' 60 || return 0
  ffs d capacity "+$1" >/dev/null
}

# arm DISK OP GLOB N [before|after]: the power goes at that operation.
arm() {
  TRIGGER=$1
  MOMENT="at $2 $3 #$4${5:+ $5} on $1"
  ffs "$1" cut-at "${@:2}" >/dev/null
}

# power_cut_now DISK REASON: the power goes at the drill's own moment.
power_cut_now() { ffs "$1" cut "$2" >/dev/null 2>&1 || true; }

# await_cut: waits (bounded) for the armed cut; when the program ran past it,
# the power goes now and the cycle is marked missed.
await_cut() {
  local i
  for ((i = 0; i < 1200; i++)); do
    ffs "$TRIGGER" status 2>/dev/null | grep -q '^ok cut' && return 0
    if ! kill -0 "$PID" 2>/dev/null || grep -q $'\tQ\t安装提示\t' "$OUT"; then break; fi
    sleep 0.05
  done
  ffs "$TRIGGER" status 2>/dev/null | grep -q '^ok cut' && return 0
  MOMENT+=" (not reached)"
  MISSED=1
  power_cut_now sys "the program ran past the moment"
}

# The kinds that kill the program (SIGKILL: nothing handed to the system is
# lost), that cut the power, and that fail the disk while the program runs.
is_power() { [[ $1 == power-* ]]; }
is_disk() { [[ $1 == read-error || $1 == write-error || $1 == full-disk ]]; }

# fault KIND: the first run, until the program is killed or the power goes.
# Sets MOMENT (and MISSED when the moment never came).
fault() {
  local kind=$1 i r0 r
  case $kind in
    start)
      rand 2000; MOMENT="${R} ms after launch"
      sleep_ms "$R" ;;
    download)
      rand 90; MOMENT="at $((R + 5)) %"
      wait_progress $((R + 5)) 60 || { MOMENT+=" (not reached)"; MISSED=1; } ;;
    check)
      # The records are lost: the next start checks the files, and is killed in it.
      rand 60; wait_progress $((R + 20)) 60 || true
      end_app kill
      disks_unmount
      rm -rf "$RECORDS"
      disks_mount
      start_app run-1b "$CWD" "$DATA" --torrents "$P_TORRENTS" --folder "$P_TARGET" --start --install no
      r0=0
      for ((i = 0; i < 400; i++)); do
        r=$(payload_figure old-read)
        [ "$r" -gt $((r0 + (1 << 20))) ] && break
        kill -0 "$PID" 2>/dev/null || break
        sleep 0.02
      done
      rand 400; MOMENT="$(mb "$r") MB into the check, then ${R} ms"
      sleep_ms "$R" ;;
    record)
      rand 8; MOMENT="record write $((R + 1))"
      kill_on_record_write $((R + 1)) ;;
    move | power-move)
      rand 800; MOMENT="${R} ms into the move"
      if ! wait_for $'\tTIP\t正在把已下载的文件移到' 60; then
        MOMENT+=" (no move)"; MISSED=1
      elif [ "$kind" = move ]; then
        sleep_ms "$R"
      else
        local how
        rand 4; how=$R
        case $how in
          0) rand 800; MOMENT="power ${R} ms into the move"; sleep_ms "$R"; power_cut_now e "$MOMENT" ;;
          1) rand 400; arm e write "移到这里/ZQ3_Full_Setup*" $((R + 1)) ;;
          2) rand 5; arm d unlink "游戏/ZQ3/ZQ3_Full_Setup*" $((R + 1)) ;;
          3) rand 6; arm "$REC_DISK" any "$REC_DIR/move.journal*" $((R + 1)) ;;
        esac
        [ "$how" = 0 ] || await_cut
      fi ;;
    flush | power-flush)
      local exe=$TARGET/${FILES[4]} size
      size=$(file_size "$PAYLOAD/${FILES[4]}")
      rand 150; MOMENT="${R} ms after the last file is whole"
      local how=2
      if [ "$kind" = power-flush ]; then
        rand 3; how=$R
        case $how in
          0) arm d fsync "游戏/ZQ3/${FILES[4]}" 1 before ;;
          1) arm d fsync "游戏/ZQ3/${FILES[4]}" 1 after ;;
          2) rand 300; MOMENT="power ${R} ms after the last file is whole" ;;
        esac
      fi
      if [ "$how" -lt 2 ]; then
        await_cut
      else
        for ((i = 0; i < 6000; i++)); do
          [ $(($(file_blocks "$exe") * 512)) -ge "$size" ] && break
          kill -0 "$PID" 2>/dev/null || break
          sleep 0.01
        done
        sleep_ms "$R"
        [ "$kind" = flush ] || power_cut_now d "$MOMENT"
      fi ;;
    question | power-question)
      rand 1000; MOMENT="${R} ms after the install question"
      wait_for $'\tQ\t安装提示\t' 60 || { MOMENT+=" (no question)"; MISSED=1; }
      identical "$(backing "$TARGET")" || NOTE+="the install question came with a file that differs; "
      sleep_ms "$R"
      [ "$kind" = question ] || power_cut_now sys "$MOMENT" ;;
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
      wait_for $'\tQ\t.*下载出错' 60 || { MOMENT+=" (no question)"; MISSED=1; }
      sleep_ms "$R" ;;
    power-download)
      local blocks=$((TOTAL_BYTES / 16384))
      rand "$blocks"
      arm d write "游戏/ZQ3/ZQ3_Full_Setup*" $((R + 1))
      MOMENT="at payload write $((R + 1)) of about $blocks"
      await_cut ;;
    power-record)
      local n before
      rand 8; n=$((R + 1))
      rand 2; before=$([ "$R" = 0 ] && echo before || echo after)
      # The steps of a record's write. On Windows the temporary file is flushed
      # again after the rename (its fsyncs count together) instead of the
      # records folder's flush.
      local steps=(payload-fsync payload-fsyncdir create fsync rename fsyncdir)
      [ -z "${WINDOWS:-}" ] || steps=(payload-fsync payload-fsyncdir create fsync rename)
      rand ${#steps[@]}
      case ${steps[R]} in
        payload-fsync) arm d fsync "游戏/ZQ3/ZQ3_Full_Setup*" "$n" "$before" ;;
        payload-fsyncdir) arm d fsyncdir "游戏/ZQ3" "$n" "$before" ;;
        create) arm "$REC_DISK" create "$REC_DIR/*.resume.*.tmp" "$n" "$before" ;;
        fsync) arm "$REC_DISK" fsync "$REC_DIR/*.resume.*.tmp" "$n" "$before" ;;
        rename) arm "$REC_DISK" rename "$REC_DIR/*.resume" "$n" "$before" ;;
        fsyncdir) arm "$REC_DISK" fsyncdir "$REC_DIR" "$n" "$before" ;;
      esac
      await_cut ;;
    power-completion)
      rand 1500; MOMENT="power ${R} ms after the download is complete"
      wait_for $'\tSTATUS\t下载状态：下载完成$' 60 || { MOMENT+=" (not complete)"; MISSED=1; }
      sleep_ms "$R"
      power_cut_now d "$MOMENT" ;;
  esac
  end_app kill
}

# arm_before KIND: what a kind sets up before the program starts.
arm_before() {
  case $1 in
    power-download | power-record | power-flush) ;;  # armed in fault
    write-error)
      local f size off
      rand 5; f=${FILES[R]}
      size=$(file_size "$PAYLOAD/$f")
      rand $((size / 16384)); off=$((R * 16384))
      MOMENT="writes of $f from $off for 64 KiB fail"
      ffs d eio write "游戏/ZQ3/$f" "$off" 65536 >/dev/null ;;
  esac
}

# settings_folder: the remembered folder (as a path here), when the settings
# file is whole (the Windows program writes it in the ANSI code page, GBK).
settings_folder() {
  local f folder
  f=$(backing "$CWD")/ZQ3Downloader.ini
  [ -f "$f" ] || return 1
  [ "$(head -n 1 "$f")" = $'[DOWNLOADER]\r' ] && [ "$(wc -l <"$f")" = 2 ] || return 1
  [ "$(tail -c 2 "$f" | od -An -tx1 | tr -d ' \n')" = 0d0a ] || return 1
  folder=$(LC_ALL=C sed -n '2s/^LAST_SAVE_PATH=\(.*\)\r$/\1/p' "$f")
  [ -z "${WINDOWS:-}" ] || folder=$(iconv -f GBK -t UTF-8 <<<"$folder") || return 1
  [ -n "$folder" ] || return 1
  unix_path "$folder"
}

# verify: the checks at the end of a cycle, on the backing folders with every
# disk unmounted; prints what is wrong, or nothing.
verify() {
  local folder f problems=() other
  if ! folder=$(settings_folder); then
    problems+=("settings file broken: $(head -c 200 "$BACK/sys/cwd/ZQ3Downloader.ini" 2>/dev/null | tr '\r\n' '  ')")
  else
    folder=${folder%/}
    if [ ! -d "$(backing "$folder")" ]; then
      problems+=("the remembered folder $folder is not there")
    elif ! identical "$(backing "$folder")"; then
      problems+=("the files are not identical in the remembered $folder")
    fi
    for other in "$TARGET" "$OTHER"; do
      [ "$other" != "$folder" ] || continue
      for f in "${FILES[@]}"; do
        [ ! -e "$(backing "$other")/$f" ] || problems+=("stray copy $other/$f")
      done
    done
  fi
  while IFS= read -r f; do problems+=("left over: $f"); done < <(find "$BACK" -name '*.tmp' 2>/dev/null)
  # The Windows program's records are on L: only while the prefix points its
  # Local AppData there: a prefix broken by a cut would show here.
  if [ -n "${WINDOWS:-}" ]; then
    [ -d "$RECORDS" ] || problems+=("no records on drive L: (the prefix's Local AppData)")
    wine_prefix_whole || problems+=("the Wine prefix is broken")
  fi
  [ ${#problems[@]} -eq 0 ] || printf '%s; ' "${problems[@]}"
}

# to_question SECONDS: the program goes on to the install question; at it, the
# files must be the payload's and the disks' figures are taken (before anything
# reads the files here). Then Close. Sets FETCHED, CHECKED; adds to NOTE.
to_question() {
  local t rc=0
  if wait_for $'\tQ\t安装提示\t' "$1"; then
    FETCHED=$(payload_figure written)
    CHECKED=$(payload_figure old-read)
    # Per file, for a cycle kept as failed.
    for d in d e; do ffs "$d" report 2>/dev/null; done >"$ROOT/cycles/cycle-$c/report"
    identical "$(backing "$TARGET")" || identical "$(backing "$OTHER")" ||
      NOTE+="the install question came with a file that differs; "
    echo close >&"$W"
    for ((t = 0; t < 150; t++)); do kill -0 "$PID" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$PID" 2>/dev/null; then NOTE+="did not close; "; STATUS=failed; fi
    kill -KILL "$PID" 2>/dev/null || true
    wait "$PID" 2>/dev/null || rc=$?
    end_wine
    [ "$rc" = 0 ] || [ "$STATUS" != ok ] || { STATUS=failed NOTE+="exit status $rc; "; }
    exec {W}>&-
  else
    if kill -0 "$PID" 2>/dev/null; then NOTE+="no install question (hang); "
    else NOTE+="ended without the install question (crash); "; fi
    STATUS=failed
    end_app kill
  fi
}

# back_to_downloading LAUNCH: BACK_S, the seconds from LAUNCH to downloading
# again (the first such status after LAUNCH: a run that goes on after a disk
# fault showed one before it).
back_to_downloading() {
  local t='' i
  for ((i = 0; i < 1200; i++)); do
    t=$(awk -F'\t' -v from="$1" '$1 >= from && $0 ~ /\tSTATUS\t下载状态：下载(中|完成)$/ { print $1; exit }' "$OUT" 2>/dev/null)
    [ -z "$t" ] || break
    kill -0 "$PID" 2>/dev/null || break
    sleep 0.05
  done
  if [ -n "$t" ]; then
    BACK_S=$(elapsed "$1" "$t")
  else
    STATUS=failed NOTE+="never downloading again; "
  fi
}

# payload_there FOLDER: bytes of payload data in FOLDER (a backing folder).
payload_there() {
  local f n=0
  for f in "${FILES[@]}"; do n=$((n + $(file_blocks "$1/$f") * 512)); done
  echo "$n"
}

# disk_fault KIND: the run with a failing disk: its message, the fault undone,
# Continue, and on to the install question. FETCHED becomes what the run
# fetched beyond what was not there at its start.
disk_fault() {
  local kind=$1 message f size off continued there=0
  case $kind in
    read-error)
      # A first run finishes some files and is killed; their records are lost, so
      # that the next start reads them in its check.
      rand 60; wait_progress $((R + 25)) 60 || true
      end_app kill
      disks_unmount
      local whole=()
      for f in "${FILES[@]}"; do
        cmp -s "$PAYLOAD/$f" "$BACK/d/游戏/ZQ3/$f" && whole+=("$f")
      done
      rm -rf "$RECORDS"
      there=$(payload_there "$BACK/d/游戏/ZQ3")
      disks_mount
      [ ${#whole[@]} -gt 0 ] || whole=("${FILES[0]}")
      rand ${#whole[@]}; f=${whole[R]}
      size=$(file_size "$PAYLOAD/$f")
      rand $((size / 16384)); off=$((R * 16384))
      MOMENT="reads of the finished $f from $off for 64 KiB fail"
      ffs d eio read "游戏/ZQ3/$f" "$off" 65536 >/dev/null
      message=下载出错：磁盘读写错误
      start_app run-2 "$CWD" "$DATA" --torrents "$P_TORRENTS" --folder "$P_TARGET" --start --install no ;;
    write-error) message=下载出错：磁盘读写错误 ;;
    full-disk)
      rand 70; MOMENT="the disk full $((R + 10)) % into the payload"
      fill_disk $((TOTAL_BYTES * (R + 10) / 100))
      message=下载出错：磁盘空间不足 ;;
  esac
  if ! wait_for $'\tQ\t[^\t]*\t'"$message" 120; then
    if wait_for $'\tQ\t安装提示\t' 1; then MISSED=1; MOMENT+=" (never met)"
    else STATUS=failed NOTE+="no \"$message\" question; "; fi
  fi
  ffs d eio clear >/dev/null
  ffs d capacity none >/dev/null
  # Continue as a person gives it: the box answered, then the button, a second on.
  sleep 1
  continued=$(now)
  [ -n "$MISSED" ] || echo start >&"$W"
  back_to_downloading "$continued"
  to_question 300
  if [ -n "$FETCHED" ]; then
    FETCHED=$((FETCHED - (TOTAL_BYTES - there)))
    [ "$FETCHED" -ge 0 ] || FETCHED=0
  fi
}

cycle() {
  local c=$1 kind lost=0 claimed=0 noclaim=0 launch args=()
  RANDOM=$((SEED * 1000 + c))
  kind=${KINDS[(c - 1) % ${#KINDS[@]}]}
  disks_layout "$ROOT/cycles/cycle-$c"
  STATUS=ok NOTE='' MOMENT='' MISSED='' BACK_S='' FETCHED='' CHECKED='' TRIGGER=''
  WORK=$DIR
  printf 'seed %s cycle %s kind %s\nrepeat: bench/chaos.sh --seed %s --first %s --cycles 1 --kinds %s%s\n' \
    "$SEED" "$c" "$kind" "$SEED" "$c" "$kind" "${WINDOWS:+ --windows}" >"$DIR/plan"
  disks_mount || { echo "the disks did not come up" >>"$DIR/plan"; return 1; }
  args=(--torrents "$P_TORRENTS" --folder "$P_TARGET" --start --install no)
  case $kind in move | power-move) args+=(--error-folder "$P_OTHER") ;; esac
  arm_before "$kind"
  start_app run-1 "$CWD" "$DATA" "${args[@]}"
  case $kind in
    move | power-move | disk-full)
      rand 70
      fill_disk $((TOTAL_BYTES * (R + 15) / 100)) ;;
  esac

  if is_disk "$kind"; then
    disk_fault "$kind"
    disks_unmount
  else
    fault "$kind"
    local reports=()
    if is_power "$kind"; then
      local d
      for d in "${DISKS[@]}"; do reports+=("$(ffs "$d" cut 2>/dev/null)"); done
      lost=$(cut_lost "${reports[@]}")
    fi
    # Undone before the restart: the link, the web seed (for the restart's first
    # seconds in half the cycles), the full disk.
    ip link set lo up
    if [ "$kind" = webseed-stop ]; then
      rand 2
      if [ "$R" = 0 ]; then webseed release; fi
    fi
    disks_unmount
    read -r claimed noclaim < <(claims)
    say "cycle $c ($kind): $MOMENT; $(mb "$claimed") MB recorded${lost:+, $(mb "$lost") MB lost}; started again"
    disks_mount || { STATUS=failed NOTE+="the disks did not come up again; "; }

    launch=$(now)
    start_app run-2 "$CWD" "$DATA" --torrents "$P_TORRENTS" --folder "$P_TARGET" --start --install no
    [ "$kind" != webseed-stop ] || (sleep 3; webseed release) &
    # A move the kill or the cut left unfinished is finished before the download
    # starts (copies, not fetches): the counts start from there.
    if wait_for $'\tTIP\t启动成功$' 60; then ffs d reset >/dev/null; ffs e reset >/dev/null; fi
    back_to_downloading "$launch"
    [ -z "$BACK_S" ] || to_question 300
    [ -n "$BACK_S" ] || end_app kill
    disks_unmount
    if [ -n "$FETCHED" ]; then
      # What the restart fetched beyond what no record claimed, and what it read
      # of data there before it beyond the files no record spoke for.
      FETCHED=$((FETCHED - (TOTAL_BYTES - claimed)))
      [ "$FETCHED" -ge 0 ] || FETCHED=0
      if [ "$FETCHED" -gt "$PIECES" ]; then
        STATUS=failed NOTE+="fetched again $(mb "$FETCHED") MB that the records claimed; "
      fi
      if [ "$CHECKED" -gt $((noclaim + PIECES)) ]; then
        STATUS=failed NOTE+="read again $(mb "$CHECKED") MB, $(mb "$noclaim") MB in files without a record or pieces unfinished; "
      fi
    fi
  fi
  wait 2>/dev/null || true
  local problems
  problems=$(verify)
  [ -z "$problems" ] || { STATUS=failed NOTE+=$problems; }
  case $NOTE in *"install question came with a file that differs"*) STATUS=failed ;; esac
  [ "$STATUS" != ok ] || [ -z "$MISSED" ] || STATUS=missed
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$c" "$kind" "$STATUS" "$MOMENT" "${BACK_S:--}" \
    "${FETCHED:--}" "${CHECKED:--}" "$lost" "${NOTE:-}" >>"$RESULTS"
  say "cycle $c ($kind): $STATUS${BACK_S:+, downloading again after $BACK_S s}${FETCHED:+, fetched again $(mb "$FETCHED") MB}${CHECKED:+, read again $(mb "$CHECKED") MB}${NOTE:+; $NOTE}"
  [ "$STATUS" != failed ] || return 1
}

# keep_failed C WHY: a failed cycle's plan, logs and folders go to failed/.
keep_failed() {
  local dir=$ROOT/cycles/cycle-$1
  mkdir -p "$ROOT/failed"
  echo "$2" >>"$dir/plan"
  rm -rf "$ROOT/failed/cycle-$1"
  cp -a "$dir" "$ROOT/failed/" 2>/dev/null || true
}

# Each cycle in a process group of its own, bounded: whatever it leaves running
# is ended with it.
set -m
for ((c = FIRST; c < FIRST + CYCLES; c++)); do
  ( set +m; cycle "$c" ) &
  job=$!
  started=$EPOCHSECONDS stuck=''
  while kill -0 "$job" 2>/dev/null; do
    if [ $((EPOCHSECONDS - started)) -ge "$CYCLE_LIMIT" ]; then stuck=1; break; fi
    sleep 0.5
  done
  rc=0
  if [ -n "$stuck" ]; then
    kill -KILL -- "-$job" 2>/dev/null || true
    wait "$job" 2>/dev/null || true
    kind=${KINDS[(c - 1) % ${#KINDS[@]}]}
    printf '%s\t%s\tfailed\t%s\t-\t-\t-\t0\tstuck: ended after %s s\n' "$c" "$kind" \
      "$(sed -n 1p "$ROOT/cycles/cycle-$c/plan" 2>/dev/null)" "$CYCLE_LIMIT" >>"$RESULTS"
    say "cycle $c ($kind): stuck, ended after $CYCLE_LIMIT s"
    rc=1
  else
    wait "$job" || rc=$?
    # Whatever the cycle left behind (a process its end did not reach) goes too.
    kill -KILL -- "-$job" 2>/dev/null || true
  fi
  grep -q "^$c"$'\t' "$RESULTS" || { printf '%s\t%s\tfailed\t-\t-\t-\t-\t0\tthe cycle ended without a verdict\n' \
    "$c" "${KINDS[(c - 1) % ${#KINDS[@]}]}" >>"$RESULTS"; rc=1; }
  end_wine
  for d in "${DISKS[@]}"; do umount -l "$ROOT/cycles/cycle-$c/$d" 2>/dev/null || true; done
  [ "$rc" = 0 ] || keep_failed "$c" "failed (see results); kept as it was at the end"
  rm -rf "$ROOT/cycles/cycle-$c"
  ip link set lo up 2>/dev/null || true
  webseed release
done
