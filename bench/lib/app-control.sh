# The scripted-user build run in the background and driven from a script: its
# output stamped line by line, commands on its stdin, waits on what it shows,
# and its reads from the disk. Sourced after program.sh (stamp), not run.
# Needs: APP, WORK.
# shellcheck shell=bash

# start_app NAME CWD DATA ARG...: the program in CWD with its own user data
# folder (resume records) in DATA; sets PID, OUT and the fd W of its stdin.
# With WINDOWS set, APP is the Windows build, run by Wine in the Wine session
# around the caller (scripts/windows/wine-run --sh), and its data folder is the
# prefix's Local AppData whatever DATA says.
start_app() {
  local name=$1 cwd=$2 data=$3 fifo=$WORK/$1.in
  shift 3
  OUT=$WORK/$name.out
  rm -f "$fifo"
  mkfifo "$fifo"
  exec {W}<>"$fifo"
  if [ -n "${WINDOWS:-}" ]; then
    (cd "$cwd" && exec wine "$APP" "$@") \
      <"$fifo" > >(stamp >"$OUT") 2>"$WORK/$name.err" &
  else
    (cd "$cwd" && XDG_DATA_HOME=$data exec "$APP" "$@") \
      <"$fifo" > >(stamp >"$OUT") 2>"$WORK/$name.err" &
  fi
  PID=$!
}

# end_wine: every process of the Wine session ends at once, its server too, as
# with the power gone (the prefix is not on the disks under test).
end_wine() {
  [ -n "${WINDOWS:-}" ] || return 0
  wineserver -k9 2>/dev/null || true
  timeout 10 wineserver -w 2>/dev/null || true
}

# end_app HOW: SIGKILL, or the Close button (the window needs about two seconds).
end_app() {
  local i
  if [ "$1" = close ]; then
    echo close >&"$W"
    for ((i = 0; i < 150; i++)); do kill -0 "$PID" 2>/dev/null || break; sleep 0.1; done
  fi
  kill -KILL "$PID" 2>/dev/null || true
  end_wine
  wait "$PID" 2>/dev/null || true
  exec {W}>&-
}

# wait_for PATTERN SECONDS: until a line of the program's output matches; fails
# when the time is up or the program has ended.
wait_for() {
  local i
  for ((i = 0; i < $2 * 20; i++)); do
    grep -q "$1" "$OUT" 2>/dev/null && return 0
    kill -0 "$PID" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# drop_from_cache FOLDER FILE...: the files written out and dropped from the
# page cache, so that reading them again goes to the disk.
drop_from_cache() {
  local folder=$1 f
  shift
  sync
  for f in "$@"; do
    [ -f "$folder/$f" ] && dd if="$folder/$f" iflag=nocache count=0 status=none
  done
  return 0
}

read_bytes() { awk '$1 == "read_bytes:" { print $2 }' "/proc/$1/io" 2>/dev/null; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }
