# Seeding peers, each on its own loopback address so that a downloader (and the
# tracker, which records the source address of each announce) sees distinct
# peers. Peer N listens on 127.0.0.(N+1):(6880+N). A swarm's peers are all of one
# kind: aria2 (the default), qBittorrent or Transmission (lib/seeder-*.sh).
# Sourced, not run.
# shellcheck shell=bash

peer_addr() { echo "127.0.0.$(($1 + 1))"; }
peer_port() { echo "$((6880 + $1))"; }
# Every kind that has one listens for remote control on the peer's address here.
# shellcheck disable=SC2034 # used by lib/seeder-*.sh
PEER_CONTROL_PORT=9091

# peer_program KIND: the executable of a peer kind; fails for an unknown kind.
peer_program() {
  case $1 in
    aria2) echo aria2c ;;
    qbittorrent) echo qbittorrent-nox ;;
    transmission) echo transmission-daemon ;;
    *) return 1 ;;
  esac
}

# peer_kind STATE N: the kind peer N was started as (recorded in its folder).
peer_kind() {
  local f=$1/peer-$2/kind
  if [ -s "$f" ]; then cat "$f"; else echo aria2; fi
}

# check_payload PAYLOAD TORRENT...: every file the torrents describe is in PAYLOAD
# with its full size (the peers seed it without hashing).
check_payload() {
  local payload=$1 t size path actual
  shift
  for t in "$@"; do
    while read -r size path; do
      [ -f "$payload/$path" ] || die "$t: payload file $payload/$path is missing"
      actual=$(stat -c %s "$payload/$path")
      [ "$actual" = "$size" ] || die "$t: $payload/$path has $actual bytes, expected $size"
    done < <(torrent_files "$t")
  done
}

# peer_start KIND STATE N PAYLOAD RATE TCP_ONLY TORRENT...: starts peer N as KIND
# and returns once it listens. TCP_ONLY=1 keeps a kind that speaks uTP to TCP.
peer_start() {
  local kind=$1 state=$2 n=$3
  mkdir -p "$state/peer-$n"
  echo "$kind" >"$state/peer-$n/kind"
  shift
  case $kind in
    aria2) aria2_peer_start "$@" ;;
    qbittorrent) qbittorrent_peer_start "$@" ;;
    transmission) transmission_peer_start "$@" ;;
  esac
}

# aria2_peer_start STATE N PAYLOAD RATE TCP_ONLY TORRENT... (aria2 speaks only TCP)
aria2_peer_start() {
  local state=$1 n=$2 payload=$3 rate=$4
  shift 5
  local dir=$state/peer-$n addr port
  addr=$(peer_addr "$n")
  port=$(peer_port "$n")
  mkdir -p "$dir"
  # --interface binds the listen socket and the outgoing connections (tracker
  # announces included) to the peer's own address. No DHT, no local discovery,
  # no IPv6; the torrents' own trackers are the only ones. The payload is known
  # good, so it is seeded without hashing; a ratio of 0 seeds forever.
  spawn "$dir/aria2.pid" "$dir/aria2.out" \
    aria2c --no-conf=true --interface="$addr" --listen-port="$port" \
    --enable-dht=false --enable-dht6=false --bt-enable-lpd=false --disable-ipv6=true \
    --enable-peer-exchange=true --async-dns=false \
    --dir="$payload" --check-integrity=false --bt-seed-unverified=true \
    --seed-ratio=0.0 --file-allocation=none --auto-file-renaming=false --allow-overwrite=false \
    --max-concurrent-downloads=$(($# + 1)) --bt-detach-seed-only=true \
    --bt-tracker-interval=60 --bt-max-peers=0 \
    --max-overall-upload-limit="$rate" --max-upload-limit=0 \
    --summary-interval=0 --log="$dir/aria2.log" --log-level=notice \
    "$@"
  wait_for 10 "aria2 peer $n to listen on $addr:$port" port_open "$addr" "$port" ||
    { tail -n 5 "$dir/aria2.out" >&2; return 1; }
}

# peer_pidfile STATE N: the pid file and program name, for stop_pidfiles.
peer_pidfile() {
  local kind
  kind=$(peer_kind "$1" "$2")
  echo "$1/peer-$2/$kind.pid:$(peer_program "$kind")"
}

# peers_announced N HEX...: true when the tracker counts at least N seeders for
# every info-hash.
peers_announced() {
  local n=$1 h
  shift
  for h in "$@"; do
    [ "$(tracker_seeders "$h")" -ge "$n" ] || return 1
  done
}
