# Transmission (transmission-daemon) as a seeding peer: one daemon per peer with
# a configuration folder of its own in STATE/peer-N and its defaults otherwise
# (TCP and uTP, encryption preferred). Sourced, not run.
#
# Transmission has no way to seed unverified data: a torrent it has no resume
# data for is hashed in full first (about 30 s for 7 GB). So the payload is
# verified once, by a paused daemon that announces nothing, and its resume data
# is kept in STATE/transmission-cache for as long as the payload files keep
# their sizes and times. Every peer starts from a copy of it.
# shellcheck shell=bash

TRANSMISSION_CACHE_RPC=127.0.0.1:9190

# transmission_cache_key PAYLOAD TORRENT...: what the cached resume data depends on.
transmission_cache_key() {
  local payload=$1 t path
  shift
  echo "$payload"
  for t in "$@"; do
    info_hash "$t"
    while read -r _ path; do
      stat -c '%s %Y %n' "$payload/$path"
    done < <(torrent_files "$t")
  done
}

# transmission_answers RPC: the daemon's remote control answers.
transmission_answers() { transmission-remote "$1" -l >/dev/null 2>&1; }

# transmission_complete RPC COUNT: the daemon at RPC lists COUNT torrents, each
# complete and none waiting for or in verification.
transmission_complete() {
  local list
  list=$(transmission-remote "$1" -l 2>/dev/null) || return 1
  [ "$(awk '$2 == "100%" && !/Verif/ { n++ } END { print n + 0 }' <<<"$list")" = "$2" ]
}

# transmission_seed_cache STATE PAYLOAD TORRENT...: makes STATE/transmission-cache
# hold the torrents and resume data of a verified payload, unless it already does.
transmission_seed_cache() {
  local state=$1 payload=$2
  shift 2
  local cache=$state/transmission-cache key t
  key=$(transmission_cache_key "$payload" "$@")
  [ "$(cat "$cache/key" 2>/dev/null)" = "$key" ] && return 0
  local tmp=$cache.new
  rm -rf "$cache" "$tmp"
  mkdir -p "$tmp/config"
  note "transmission: verifying the payload once for the resume cache"
  spawn "$tmp/daemon.pid" "$tmp/daemon.out" \
    transmission-daemon -f --paused -g "$tmp/config" -T -r 127.0.0.1 -p "${TRANSMISSION_CACHE_RPC#*:}" \
    -a 127.0.0.1 -O -Y -M -i 127.0.0.1 -P 6879 -w "$payload" -C
  local ok=1
  wait_for 10 "transmission to answer on $TRANSMISSION_CACHE_RPC" \
    transmission_answers "$TRANSMISSION_CACHE_RPC" || ok=0
  if [ "$ok" = 1 ]; then
    for t in "$@"; do
      transmission-remote "$TRANSMISSION_CACHE_RPC" -a "$t" >/dev/null || ok=0
    done
  fi
  [ "$ok" = 1 ] && { wait_for 600 "transmission to verify the payload" \
    transmission_complete "$TRANSMISSION_CACHE_RPC" $# || ok=0; }
  # The daemon writes its resume data as it closes.
  stop_pidfiles "$tmp/daemon.pid:transmission-daemon" || ok=0
  [ "$ok" = 1 ] || { tail -n 5 "$tmp/daemon.out" >&2; return 1; }
  echo "$key" >"$tmp/key"
  mv "$tmp" "$cache"
}

# transmission_peer_start STATE N PAYLOAD RATE TCP_ONLY TORRENT...
transmission_peer_start() {
  local state=$1 n=$2 payload=$3 rate=$4 tcp_only=$5
  shift 5
  transmission_seed_cache "$state" "$payload" "$@" || return 1
  local dir=$state/peer-$n addr port utp=--utp
  addr=$(peer_addr "$n")
  port=$(peer_port "$n")
  [ "$tcp_only" = 0 ] || utp=--no-utp
  rm -rf "$dir/config"
  mkdir -p "$dir/config"
  cp -r "$state/transmission-cache/config/torrents" "$state/transmission-cache/config/resume" "$dir/config/"
  # Upload limit in kB/s (0: none); IPv6 only on loopback too.
  printf '{ "speed-limit-up": %d, "speed-limit-up-enabled": %s, "bind-address-ipv6": "::1" }\n' \
    $(((rate + 999) / 1000)) "$([ "$rate" = 0 ] && echo false || echo true)" >"$dir/config/settings.json"
  spawn "$dir/transmission.pid" "$dir/transmission.out" \
    transmission-daemon -f -g "$dir/config" -T -r "$addr" -p "$PEER_CONTROL_PORT" -a '127.0.0.*' \
    -O -Y -M -i "$addr" -P "$port" -w "$payload" -C "$utp"
  if ! wait_for 10 "Transmission peer $n to listen on $addr:$port" port_open "$addr" "$port" ||
    ! wait_for 10 "Transmission peer $n to answer on $addr:$PEER_CONTROL_PORT" \
      transmission_answers "$addr:$PEER_CONTROL_PORT"; then
    tail -n 5 "$dir/transmission.out" >&2
    return 1
  fi
  # The cached resume data was saved paused.
  transmission-remote "$addr:$PEER_CONTROL_PORT" -t all -s >/dev/null
}
