#!/usr/bin/env bash
# The publisher host of the simulated internet, run inside its namespace: the
# local swarm's opentracker and nginx (tools/swarm/lib) on the publisher's
# public address instead of loopback. Returns once both answer; the daemons
# stay in the background (the crowd's namespaces end them).
#
#   publisher.sh start STATE PAYLOAD TORRENTS ADDR
#   publisher.sh seeders STATE COUNT TORRENTS ADDR   waits (bounded) until the
#                                                    tracker lists COUNT seeders
set -euo pipefail
swarm=$(cd "$(dirname "$0")/../../tools/swarm" && pwd)
# shellcheck source=tools/swarm/lib/common.sh
. "$swarm/lib/common.sh"
# shellcheck source=tools/swarm/lib/torrents.sh
. "$swarm/lib/torrents.sh"
# shellcheck source=tools/swarm/lib/tracker.sh
. "$swarm/lib/tracker.sh"
# shellcheck source=tools/swarm/lib/webserver.sh
. "$swarm/lib/webserver.sh"
# shellcheck source=tools/swarm/lib/peers.sh
. "$swarm/lib/peers.sh"

cmd=$1 state=$2
case $cmd in
  start)
    payload=$3 torrents=$4 addr=$5
    TRACKER_ADDR=$addr TRACKER_URL=http://$addr:$TRACKER_PORT WEB_ADDR=$addr
    mkdir -p "$state"
    tracker_start "$state" "$torrents"
    # No rate per connection: the host's traffic class caps the web seed in all.
    webserver_start "$state" "$swarm/www" "$payload" '' 0 ''
    ;;
  seeders)
    count=$3 torrents=$4 addr=$5
    TRACKER_URL=http://$addr:$TRACKER_PORT
    hashes=()
    while read -r t; do hashes+=("$(info_hash "$t")"); done < <(list_torrents "$torrents")
    wait_for 30 "the tracker to list $count seeder(s)" peers_announced "$count" "${hashes[@]}"
    ;;
  *) exit 2 ;;
esac
