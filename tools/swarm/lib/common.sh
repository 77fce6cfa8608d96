# Shared helpers of the swarm scripts: messages, the loopback-only check,
# background processes with pid files, and bounded waits. Sourced, not run.
# shellcheck shell=bash

die() { echo "swarm: $*" >&2; exit 1; }
note() { echo "swarm: $*" >&2; }

# Refuses to go on unless this network namespace is loopback-only: no interface
# other than lo is up, and every address is a loopback address. Everything the
# swarm starts (tracker, web server, peers) must not be able to reach anything else.
require_loopback_only() {
  command -v ip >/dev/null || die "the 'ip' command (iproute2) is missing"
  local line name
  while read -r line; do
    [ -n "$line" ] || continue
    name=$(awk '{print $2}' <<<"$line")
    name=${name%:}
    name=${name%%@*}
    [ "$name" = lo ] || die "interface '$name' is up: run under tools/netns-run (loopback-only namespace)"
  done < <(ip -o link show up)
  local dev family addr
  while read -r _ dev family addr _; do
    [ -n "${dev:-}" ] || continue
    case "$family:$addr" in
      inet:127.*) ;;
      inet6:::1/128) ;;
      *) die "non-loopback address $addr on $dev: run under tools/netns-run (loopback-only namespace)" ;;
    esac
    [ "$dev" = lo ] || die "address $addr on '$dev': run under tools/netns-run (loopback-only namespace)"
  done < <(ip -o addr show)
  ip -o link show lo up | grep -q . || die "loopback is down in this namespace"
}

# 0 when this process is root of the initial user namespace (a real root),
# 1 when it is root only inside a user namespace (tools/netns-run as non-root),
# 2 when it is not root at all.
root_kind() {
  [ "$(id -u)" -eq 0 ] || return 2
  awk '$1 == 0 && $2 == 0 && $3 == 4294967295 { found = 1 } END { exit !found }' /proc/self/uid_map && return 0
  return 1
}

# Runs a daemon command without root where the daemon would otherwise try (and,
# inside a user namespace, fail) to switch users: as root of a user namespace,
# it runs in a nested one as uid/gid 65534; everywhere else it runs as is.
unprivileged_prefix() {
  local kind=0
  root_kind || kind=$?
  if [ "$kind" -eq 1 ]; then
    printf '%s\n' unshare --user --map-user=65534 --map-group=65534 --
  fi
}

# spawn PIDFILE LOGFILE CMD [ARG...]: runs CMD in the background, detached from
# the caller's terminal input and output, and records its pid.
spawn() {
  local pidfile=$1 log=$2
  shift 2
  "$@" </dev/null >>"$log" 2>&1 &
  echo $! >"$pidfile"
}

# alive PID: true while PID runs (a zombie counts as gone).
alive() {
  local state
  kill -0 "$1" 2>/dev/null || return 1
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [ "$state" != Z ]
}

# pid_of PIDFILE EXE: the pid recorded in PIDFILE when that process still runs
# EXE (so that a recycled pid is never signalled); fails otherwise.
pid_of() {
  local pidfile=$1 exe=$2 pid cmd
  [ -s "$pidfile" ] || return 1
  pid=$(<"$pidfile")
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  alive "$pid" || return 1
  cmd=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || return 1
  [[ " $cmd" == *"$exe"* ]] || return 1
  echo "$pid"
}

# children PID: the direct children of PID.
children() {
  ps -o pid= --ppid "$1" 2>/dev/null || true
}

# stop_pidfiles PIDFILE:EXE...: ends the processes recorded in the pid files
# (and, for a master like nginx's, its direct children) all at once: TERM (and
# CONT, for a held one), a bounded wait, then KILL. A process already gone is
# skipped. Removes the pid files; fails if a process outlives KILL.
stop_pidfiles() {
  local spec pidfile exe pid i left
  local pids=() kids=() files=()
  for spec in "$@"; do
    pidfile=${spec%:*}
    exe=${spec##*:}
    files+=("$pidfile")
    pid=$(pid_of "$pidfile" "$exe") || continue
    pids+=("$pid")
    mapfile -t -O "${#kids[@]}" kids < <(children "$pid")
    kill -TERM "$pid" 2>/dev/null || true
    kill -CONT "$pid" 2>/dev/null || true # a held process acts on TERM only when it runs
  done
  for ((i = 0; i < 50; i++)); do
    left=0
    for pid in "${pids[@]}"; do alive "$pid" && left=1; done
    [ "$left" = 1 ] || break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do
    if alive "$pid"; then
      note "process $pid ignored TERM for 5 s; killing it"
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
  for pid in "${kids[@]}"; do
    pid=${pid// /}
    [ -n "$pid" ] && alive "$pid" && kill -KILL "$pid" 2>/dev/null
  done
  local ok=0
  for pid in "${pids[@]}"; do
    for ((i = 0; i < 20; i++)); do
      alive "$pid" || break
      sleep 0.1
    done
    alive "$pid" && { note "process $pid is still running"; ok=1; }
  done
  [ "$ok" = 1 ] || rm -f "${files[@]}"
  return "$ok"
}

# port_open ADDR PORT: true when something accepts TCP connections there.
port_open() {
  (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null
}

# wait_for SECONDS WHAT CMD [ARG...]: runs CMD every 0.1 s until it succeeds;
# fails with a message naming WHAT after SECONDS.
wait_for() {
  local secs=$1 what=$2 i
  shift 2
  for ((i = 0; i < secs * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  note "timed out after ${secs} s waiting for $what"
  return 1
}
