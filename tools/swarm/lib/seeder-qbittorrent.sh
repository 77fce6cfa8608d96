# qBittorrent (qbittorrent-nox) as a seeding peer: one instance per peer with a
# profile of its own in STATE/peer-N and its defaults otherwise (TCP and uTP, TCP
# preferred in mixed mode). Sourced, not run.
# shellcheck shell=bash

# qbittorrent_conf ADDR PORT PAYLOAD RATE TCP_ONLY: the configuration file. The
# legal notice is accepted; peers and the web interface (which qbittorrent-nox
# always runs) listen on the peer's address only; DHT and local discovery are
# off, as for the aria2 peers; nothing is looked up on the internet. Queueing is
# off: with it, qBittorrent seeds only three torrents at a time and rotates them.
qbittorrent_conf() {
  local addr=$1 port=$2 payload=$3 rate=$4 tcp_only=$5
  cat <<EOF
[LegalNotice]
Accepted=true

[BitTorrent]
Session\\Port=$port
Session\\InterfaceAddress=$addr
Session\\DHTEnabled=false
Session\\LSDEnabled=false
Session\\QueueingSystemEnabled=false
Session\\DefaultSavePath=$payload
Session\\GlobalUPSpeedLimit=$(((rate + 1023) / 1024))
EOF
  [ "$tcp_only" = 0 ] || echo 'Session\BTProtocol=TCP'
  cat <<EOF

[Preferences]
WebUI\\Address=$addr
WebUI\\Port=$PEER_CONTROL_PORT
WebUI\\LocalHostAuth=false
Connection\\UPnP=false
Connection\\ResolvePeerCountries=false
General\\CheckForUpdates=false
EOF
}

# qbittorrent_peer_start STATE N PAYLOAD RATE TCP_ONLY TORRENT...
qbittorrent_peer_start() {
  local state=$1 n=$2 payload=$3 rate=$4 tcp_only=$5
  shift 5
  local dir=$state/peer-$n addr port
  addr=$(peer_addr "$n")
  port=$(peer_port "$n")
  rm -rf "$dir/profile"
  mkdir -p "$dir/profile/qBittorrent/config"
  qbittorrent_conf "$addr" "$port" "$payload" "$rate" "$tcp_only" \
    >"$dir/profile/qBittorrent/config/qBittorrent.conf"
  # The payload is known good: --skip-hash-check seeds it at once.
  spawn "$dir/qbittorrent.pid" "$dir/qbittorrent.out" \
    qbittorrent-nox --profile="$dir/profile" --save-path="$payload" --skip-hash-check "$@"
  wait_for 15 "qBittorrent peer $n to listen on $addr:$port" port_open "$addr" "$port" ||
    { tail -n 5 "$dir/qbittorrent.out" >&2; return 1; }
}
