# opentracker on 127.0.0.1:6969 (HTTP only). Sourced, not run.
#
# Debian builds opentracker with a mandatory whitelist of info-hashes, so the
# tracker only serves the torrents listed in STATE/tracker/whitelist.txt; start
# fills it from the metainfo folder and `swarm.sh allow` adds more at run time
# (opentracker reloads the list on SIGHUP).
# shellcheck shell=bash

TRACKER_ADDR=127.0.0.1
TRACKER_PORT=6969
TRACKER_URL=http://$TRACKER_ADDR:$TRACKER_PORT
# Announces made by the scripts themselves come from this peer id and port 1
# and are withdrawn at once, so that no downloader is offered them as a peer.
PROBE_PEER_ID=-ZQ0000-swarmprobe00

# tracker_start STATE TORRENTS_DIR
tracker_start() {
  local dir=$1/tracker torrents=$2 t
  mkdir -p "$dir"
  chmod 755 "$dir"
  : >"$dir/whitelist.txt"
  while read -r t; do
    [ -n "$t" ] && info_hash "$t" >>"$dir/whitelist.txt"
  done < <(list_torrents "$torrents")
  chmod 644 "$dir/whitelist.txt"
  local prefix=()
  mapfile -t prefix < <(unprivileged_prefix)
  # -d . with a relative whitelist: as real root opentracker chroots into the
  # folder and drops to nobody; otherwise it only changes into it. UDP stays off
  # because no -P is given.
  (cd "$dir" && spawn "$dir/opentracker.pid" "$dir/opentracker.log" \
    "${prefix[@]}" opentracker -i "$TRACKER_ADDR" -p "$TRACKER_PORT" -d . -w whitelist.txt)
  wait_for 10 "opentracker to listen on $TRACKER_ADDR:$TRACKER_PORT" port_open "$TRACKER_ADDR" "$TRACKER_PORT" ||
    { tail -n 5 "$dir/opentracker.log" >&2; return 1; }
  local first
  first=$(head -n 1 "$dir/whitelist.txt")
  if [ -n "$first" ]; then
    wait_for 10 "opentracker to load its whitelist" tracker_accepts "$first" ||
      { tail -n 5 "$dir/opentracker.log" >&2; return 1; }
  fi
}

# tracker_pidfile STATE: the pid file and program name, for stop_pidfiles.
tracker_pidfile() { echo "$1/tracker/opentracker.pid:opentracker"; }

# tracker_announce HEX EVENT [NUMWANT]: one announce of the probe peer; prints the
# bencoded answer (NUL bytes dropped).
tracker_announce() {
  curl -s -m 2 "$TRACKER_URL/announce?info_hash=$(url_escape_hash "$1")&peer_id=$PROBE_PEER_ID&port=1&uploaded=0&downloaded=0&left=1&compact=1&numwant=${3:-0}&event=$2" |
    tr -d '\0'
}

# tracker_accepts HEX: true when the tracker serves that info-hash (the answer
# carries no failure reason). The probe announce is withdrawn right away.
tracker_accepts() {
  local answer
  answer=$(tracker_announce "$1" started) || return 1
  tracker_announce "$1" stopped >/dev/null || true
  [[ $answer == d* && $answer != *"failure reason"* ]]
}

# tracker_seeders HEX: the number of seeders the tracker knows for that info-hash.
tracker_seeders() {
  local n
  n=$(curl -s -m 2 "$TRACKER_URL/scrape?info_hash=$(url_escape_hash "$1")" | tr -d '\0' |
    grep -a -o '8:completei[0-9]*e' | head -n 1 | sed 's/^8:completei//; s/e$//')
  echo "${n:-0}"
}

# tracker_allow STATE HEX...: adds info-hashes to the whitelist and waits
# (bounded) until the running tracker serves them.
tracker_allow() {
  local dir=$1/tracker h pid
  shift
  pid=$(pid_of "$dir/opentracker.pid" opentracker) || die "the tracker is not running"
  for h in "$@"; do
    grep -qx "$h" "$dir/whitelist.txt" || echo "$h" >>"$dir/whitelist.txt"
  done
  kill -HUP "$pid"
  for h in "$@"; do
    wait_for 10 "opentracker to accept $h" tracker_accepts "$h" || return 1
  done
}
