#!/usr/bin/env bash
# A local BitTorrent swarm on loopback for the end-to-end tests and the demo:
# opentracker (127.0.0.1:6969), nginx with the publisher's pages and the web seed
# (127.0.0.1:8080) and seeding peers (127.0.0.2:6881, 127.0.0.3:6882, ...): aria2,
# or qBittorrent or Transmission. Runs only inside a loopback-only network
# namespace (tools/netns-run).
#
#   swarm.sh start  --state DIR [--payload DIR] [--torrents DIR] [--peers N]
#                   [--seeder aria2|qbittorrent|transmission] [--tcp-only]
#                   [--no-tracker] [--no-webseed] [--mirror] [--pages DIR]
#                   [--page-status CODE] [--rate BYTES_PER_SECOND]
#   swarm.sh stop   --state DIR
#   swarm.sh status --state DIR
#   swarm.sh wait   --state DIR [--timeout SECONDS]
#   swarm.sh hold   --state DIR [--webseed]
#   swarm.sh release --state DIR [--webseed]
#   swarm.sh allow  --state DIR (FILE.torrent | INFO_HASH_HEX)...
#   swarm.sh hash   FILE.torrent...
#   swarm.sh run    START_OPTIONS... -- COMMAND [ARG...]
#
# start returns once every part answers: the tracker serves the torrents, nginx
# answers, and each peer listens and (with the tracker) has announced itself.
# stop ends exactly the processes start recorded, and is safe to repeat.
# hold stops every source of the payload where it stands (SIGSTOP to nginx, its
# workers and each peer; the tracker goes on), so that nothing more is sent until
# release; a client then has exactly what it got so far. With --webseed, only the
# web server.
# run starts the swarm, runs COMMAND, stops the swarm and exits with COMMAND's status.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=lib/common.sh
. "$here/lib/common.sh"
# shellcheck source=lib/torrents.sh
. "$here/lib/torrents.sh"
# shellcheck source=lib/tracker.sh
. "$here/lib/tracker.sh"
# shellcheck source=lib/webserver.sh
. "$here/lib/webserver.sh"
# shellcheck source=lib/peers.sh
. "$here/lib/peers.sh"
# shellcheck source=lib/seeder-qbittorrent.sh
. "$here/lib/seeder-qbittorrent.sh"
# shellcheck source=lib/seeder-transmission.sh
. "$here/lib/seeder-transmission.sh"

usage() {
  sed -n '8,19p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

# need_state ARGS...: the arguments start with "--state DIR".
need_state() {
  if [ "${1:-}" != --state ] || [ -z "${2:-}" ]; then usage; fi
}

absdir() { (cd "$1" 2>/dev/null && pwd) || die "no such folder: $1"; }

# The numbers of the peers start recorded in STATE, one a line.
recorded_peers() {
  local d
  for d in "$1"/peer-*; do
    [ -d "$d" ] && echo "${d##*/peer-}"
  done | sort -n
}

# peer_pid STATE N: the pid of peer N while it runs.
peer_pid() {
  local spec
  spec=$(peer_pidfile "$1" "$2")
  pid_of "${spec%:*}" "${spec##*:}"
}

# Peers first, so that their last announces still reach the tracker.
stop_all() {
  local state=$1 n specs=() ok=0
  for n in $(recorded_peers "$state"); do
    specs+=("$(peer_pidfile "$state" "$n")")
  done
  [ ${#specs[@]} -eq 0 ] || stop_pidfiles "${specs[@]}" || ok=1
  stop_pidfiles "$(webserver_pidfile "$state")" "$(tracker_pidfile "$state")" || ok=1
  return "$ok"
}

cmd_start() {
  local state='' payload='' torrents='' peers=1 tracker=1 webseed=1 mirror=0
  local pages=$here/www page_status='' rate=0 seeder=aria2 tcp_only=0
  while [ $# -gt 0 ]; do
    case $1 in
      --state) state=${2:?}; shift 2 ;;
      --payload) payload=${2:?}; shift 2 ;;
      --torrents) torrents=${2:?}; shift 2 ;;
      --peers) peers=${2:?}; shift 2 ;;
      --no-tracker) tracker=0; shift ;;
      --no-webseed) webseed=0; shift ;;
      --mirror) mirror=1; shift ;;
      --seeder) seeder=${2:?}; shift 2 ;;
      --tcp-only) tcp_only=1; shift ;;
      --pages) pages=${2:?}; shift 2 ;;
      --page-status) page_status=${2:?}; shift 2 ;;
      --rate) rate=${2:?}; shift 2 ;;
      *) usage ;;
    esac
  done
  [ -n "$state" ] || usage
  [[ $peers =~ ^[0-9]+$ ]] || die "--peers takes 0 to 50"
  [ "$peers" -le 50 ] || die "--peers takes 0 to 50"
  [[ $rate =~ ^[0-9]+$ ]] || die "--rate takes bytes per second (0: no limit)"
  peer_program "$seeder" >/dev/null || die "--seeder takes aria2, qbittorrent or transmission"
  [ -z "$page_status" ] || [[ $page_status =~ ^[1-5][0-9][0-9]$ ]] || die "--page-status takes an HTTP status"
  if [ "$webseed" = 1 ] || [ "$mirror" = 1 ] || [ "$peers" -gt 0 ]; then
    [ -n "$payload" ] || die "--payload is needed for the web seed, the mirror and the peers"
    payload=$(absdir "$payload")
  fi
  [ -z "$torrents" ] || torrents=$(absdir "$torrents")
  pages=$(absdir "$pages")

  require_loopback_only
  local tool
  for tool in curl aria2c; do
    command -v "$tool" >/dev/null || die "$tool is missing"
  done
  if [ "$peers" -gt 0 ]; then
    tool=$(peer_program "$seeder")
    command -v "$tool" >/dev/null || die "$tool is missing (bench/install-bench-deps.sh installs it)"
    [ "$seeder" != transmission ] || command -v transmission-remote >/dev/null ||
      die "transmission-remote is missing (bench/install-bench-deps.sh installs it)"
  fi
  [ "$tracker" = 0 ] || command -v opentracker >/dev/null || die "opentracker is missing"
  command -v nginx >/dev/null || die "nginx is missing"

  mkdir -p "$state"
  state=$(absdir "$state")
  local running
  running=$(cmd_status_quiet "$state") || true
  [ -z "$running" ] || die "a swarm already runs in $state ($running); stop it first"

  local files=() hashes=() t
  if [ -n "$torrents" ]; then
    mapfile -t files < <(list_torrents "$torrents")
    local h
    for t in "${files[@]}"; do
      h=$(info_hash "$t")
      hashes+=("$h")
    done
  fi
  if [ "$peers" -gt 0 ]; then
    [ ${#files[@]} -gt 0 ] || die "the peers need --torrents with at least one .torrent file"
    check_payload "$payload" "${files[@]}"
  fi
  [ "$tracker" = 0 ] || [ -n "$torrents" ] || note "no --torrents: the tracker serves nothing until 'allow'"

  printf 'tracker=%s\nwebseed=%s\npeers=%s\nseeder=%s\ntcp_only=%s\n' \
    "$tracker" "$webseed" "$peers" "$seeder" "$tcp_only" >"$state/swarm.conf"
  rm -rf "$state"/peer-*
  local web_payload='' mirror_payload=''
  [ "$webseed" = 0 ] || web_payload=$payload
  [ "$mirror" = 0 ] || mirror_payload=$payload

  # Tracker first, so that the peers' first announce reaches it.
  if ! {
    { [ "$tracker" = 0 ] || tracker_start "$state" "$torrents"; } &&
      webserver_start "$state" "$pages" "$web_payload" "$page_status" "$rate" "$mirror_payload" &&
      start_peers "$seeder" "$tcp_only" "$state" "$peers" "$payload" "$rate" "$tracker" \
        "${files[@]}" -- "${hashes[@]}"
  }; then
    stop_all "$state" || true
    die "start failed; logs are in $state"
  fi
  note "running in $state: tracker=$tracker webseed=$webseed peers=$peers ($seeder$([ "$tcp_only" = 0 ] || echo ', TCP only'))"
}

# start_peers KIND TCP_ONLY STATE COUNT PAYLOAD RATE TRACKER FILE... -- HASH...
start_peers() {
  local kind=$1 tcp_only=$2 state=$3 count=$4 payload=$5 rate=$6 tracker=$7 n
  shift 7
  local files=() hashes=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do files+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  hashes=("$@")
  for ((n = 1; n <= count; n++)); do
    peer_start "$kind" "$state" "$n" "$payload" "$rate" "$tcp_only" "${files[@]}" || return 1
  done
  if [ "$count" -gt 0 ] && [ "$tracker" = 1 ]; then
    wait_for 15 "the tracker to list $count seeder(s) for every torrent" \
      peers_announced "$count" "${hashes[@]}" || return 1
  fi
}

# Prints "what(pid)" for each recorded process that runs; fails if none does.
cmd_status_quiet() {
  local state=$1 out=() pid n
  pid=$(pid_of "$state/tracker/opentracker.pid" opentracker) && out+=("tracker($pid)")
  pid=$(pid_of "$state/nginx/master.pid" nginx) && out+=("nginx($pid)")
  for n in $(recorded_peers "$state"); do
    pid=$(peer_pid "$state" "$n") && out+=("peer-$n($pid)")
  done
  [ ${#out[@]} -gt 0 ] || return 1
  echo "${out[*]}"
}

cmd_status() {
  need_state "$@"
  local state=$2 tracker=0 webseed=0 peers=0 seeder=aria2 tcp_only=0 bad=0 pid n addr port
  [ -f "$state/swarm.conf" ] || die "no swarm was started in $state"
  # shellcheck disable=SC1091
  . "$state/swarm.conf"
  if [ "$tracker" = 1 ]; then
    if pid=$(pid_of "$state/tracker/opentracker.pid" opentracker) && port_open "$TRACKER_ADDR" "$TRACKER_PORT"; then
      echo "tracker  up    pid $pid  $TRACKER_URL/announce"
    else
      echo "tracker  DOWN"; bad=1
    fi
  fi
  if pid=$(pid_of "$state/nginx/master.pid" nginx) && webserver_ready; then
    echo "web      up    pid $pid  http://$WEB_ADDR:$WEB_PORT/ (web seed: $([ "$webseed" = 1 ] && echo on || echo off))"
  else
    echo "web      DOWN"; bad=1
  fi
  for ((n = 1; n <= peers; n++)); do
    addr=$(peer_addr "$n"); port=$(peer_port "$n")
    if pid=$(peer_pid "$state" "$n") && port_open "$addr" "$port"; then
      echo "peer-$n   up    pid $pid  $addr:$port  $seeder$([ "$tcp_only" = 0 ] || echo ' (TCP only)')"
    else
      echo "peer-$n   DOWN"; bad=1
    fi
  done
  return "$bad"
}

cmd_stop() {
  need_state "$@"
  local state=$2
  [ -d "$state" ] || return 0
  stop_all "$state" || die "some processes did not stop; see above"
}

cmd_wait() {
  need_state "$@"
  local state=$2 secs=10
  [ "${3:-}" != --timeout ] || secs=${4:?}
  [[ $secs =~ ^[0-9]+$ ]] || usage
  wait_for "$secs" "the swarm in $state" status_ok "$state"
}

# signal_sources STATE SIG [--webseed]: nginx's master and workers and, without
# --webseed, every recorded peer.
signal_sources() {
  local state=$1 sig=$2 pids=() pid n
  if pid=$(pid_of "$state/nginx/master.pid" nginx); then
    pids+=("$pid")
    mapfile -t -O "${#pids[@]}" pids < <(children "$pid")
  fi
  case ${3:-} in
    --webseed) ;;
    '') for n in $(recorded_peers "$state"); do
          pid=$(peer_pid "$state" "$n") && pids+=("$pid")
        done ;;
    *) usage ;;
  esac
  [ ${#pids[@]} -gt 0 ] || die "no source of the payload runs in $state"
  # shellcheck disable=SC2048,SC2086
  kill "-$sig" ${pids[*]}
}

cmd_hold() {
  need_state "$@"
  signal_sources "$2" STOP "${3:-}"
}

cmd_release() {
  need_state "$@"
  signal_sources "$2" CONT "${3:-}"
}

status_ok() { cmd_status --state "$1" >/dev/null 2>&1; }

cmd_run() {
  local opts=() state=''
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    [ "$1" != --state ] || state=${2:-}
    opts+=("$1")
    shift
  done
  if [ $# -lt 2 ] || [ -z "$state" ]; then usage; fi
  shift
  "${BASH_SOURCE[0]}" start "${opts[@]}" || exit 1
  # shellcheck disable=SC2064
  trap "'${BASH_SOURCE[0]}' stop --state '$state'" EXIT
  local rc=0
  "$@" || rc=$?
  exit "$rc"
}

cmd_allow() {
  need_state "$@"
  local state=$2 arg hashes=()
  shift 2
  [ $# -gt 0 ] || usage
  for arg in "$@"; do
    if [[ $arg =~ ^[0-9a-fA-F]{40}$ ]]; then
      hashes+=("${arg,,}")
    else
      arg=$(info_hash "$arg")
      hashes+=("$arg")
    fi
  done
  tracker_allow "$state" "${hashes[@]}"
}

cmd_hash() {
  [ $# -gt 0 ] || usage
  local t
  for t in "$@"; do info_hash "$t"; done
}

umask 022
case ${1:-} in
  start) shift; cmd_start "$@" ;;
  stop) shift; cmd_stop "$@" ;;
  status) shift; cmd_status "$@" ;;
  wait) shift; cmd_wait "$@" ;;
  hold) shift; cmd_hold "$@" ;;
  release) shift; cmd_release "$@" ;;
  run) shift; cmd_run "$@" ;;
  allow) shift; cmd_allow "$@" ;;
  hash) shift; cmd_hash "$@" ;;
  *) usage ;;
esac
