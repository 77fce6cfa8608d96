#!/usr/bin/env bash
# End-to-end test of tools/swarm/swarm.sh, run inside a loopback-only network
# namespace (tools/netns-run). It makes a tiny deployment (three random files and
# their metainfo), starts the swarm in its variants, and checks each part with
# independent clients: curl for the pages, the web seed and the tracker, a second
# aria2 on 127.0.0.9 for BitTorrent downloads.
# Env: ZQ3_SOURCE_DIR, SWARM_MAKE_TORRENT (path of the metainfo writer).
set -euo pipefail

src=${ZQ3_SOURCE_DIR:?}
make_torrent=${SWARM_MAKE_TORRENT:?}
swarm=$src/tools/swarm/swarm.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/swarm-test.XXXXXX")
states=()
failures=0
ua="swarm-test/1.0"
dl_ua="swarm-test-downloader"

cleanup() {
  local s
  for s in "${states[@]}"; do "$swarm" stop --state "$s" >/dev/null 2>&1 || true; done
  rm -rf "$work"
}
trap cleanup EXIT

pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { # check DESCRIPTION CMD...
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# --- fixture: three payload files with random content and their metainfo ------
payload=$work/payload
torrents=$work/torrents
mkdir -p "$payload" "$torrents"
dd if=/dev/urandom of="$payload/part-1.bin" bs=1024 count=70 status=none
dd if=/dev/urandom of="$payload/part-2.bin" bs=1000 count=101 status=none # not a piece multiple
dd if=/dev/urandom of="$payload/setup.exe" bs=1 count=5000 status=none
files=(part-1.bin part-2.bin setup.exe)
for f in "${files[@]}"; do
  "$make_torrent" "$torrents/${f%.*}.torrent" "$payload/$f"
done
hashes=()
for f in "${files[@]}"; do hashes+=("$("$swarm" hash "$torrents/${f%.*}.torrent")"); done

# --- helpers -----------------------------------------------------------------
start_swarm() { # start_swarm NAME ARGS...: starts a swarm in its own state folder
  local name=$1
  shift
  states+=("$work/$name")
  "$swarm" start --state "$work/$name" --payload "$payload" --torrents "$torrents" "$@"
}

http_status() { # http_status URL [CURL_ARGS...]
  local url=$1
  shift
  curl -s -m 5 -o /dev/null -w '%{http_code}' -A "$ua" "$@" "$url"
}

port_open() { (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; }
not() { ! "$@"; }
closed() { ! port_open "$@"; }

# start_refused ERRFILE ARGS...: swarm start with ARGS fails; its messages go to ERRFILE.
start_refused() {
  local err=$1
  shift
  ! "$swarm" start "$@" 2>"$err"
}

# tracker_refuses URL: the tracker's answer to an announce carries a failure reason.
tracker_refuses() { curl -s -m 5 "$1" | grep -aq "failure reason"; }

# web_payload_lines LOG: access-log lines of payload bytes served (not pages).
web_payload_lines() { grep -E "^GET /[^ ]+ (200|206) " "$1" | grep -v "^GET /download" || true; }

# seeders HEX: the number of seeders the swarm's own scripts read from the tracker.
seeders() {
  bash -c '. "$1/lib/common.sh"; . "$1/lib/torrents.sh"; . "$1/lib/tracker.sh"; tracker_seeders "$2"' _ \
    "$(dirname "$swarm")" "$1"
}

# tracker_peers HEX: the peers the tracker hands a client on 127.0.0.9, as
# "a.b.c.d:port" lines. The client withdraws its announce afterwards.
tracker_peers() {
  local esc='' i url
  for ((i = 0; i < 40; i += 2)); do esc+="%${1:i:2}"; done
  url="http://127.0.0.1:6969/announce?info_hash=$esc&peer_id=-ST0000-swarmtest000&port=7777&uploaded=0&downloaded=0&left=100&compact=1&numwant=50"
  curl -s -m 5 --interface 127.0.0.9 "$url" | od -An -v -tu1 | tr -s ' ' '\n' | grep . |
    awk '
      { b[n++] = $1 + 0 }
      END {
        # "5:peers" (53 58 112 101 101 114 115), the length in digits, ":", 6-byte entries
        for (i = 0; i + 6 < n; i++) {
          if (b[i] != 53 || b[i+1] != 58 || b[i+2] != 112 || b[i+3] != 101 || b[i+4] != 101 ||
              b[i+5] != 114 || b[i+6] != 115) continue
          len = 0
          for (j = i + 7; j < n && b[j] != 58; j++) len = len * 10 + b[j] - 48
          for (k = j + 1; k + 5 < j + 1 + len && k + 5 < n; k += 6)
            printf "%d.%d.%d.%d:%d\n", b[k], b[k+1], b[k+2], b[k+3], b[k+4] * 256 + b[k+5]
          exit
        }
      }'
  curl -s -m 5 --interface 127.0.0.9 "$url&event=stopped" >/dev/null || true
}

# download NAME: fetches the three torrents with aria2 on 127.0.0.9 into
# $work/NAME-out (bounded), and checks the bytes.
download() {
  local out=$work/$1-out rc=0 f
  mkdir -p "$out"
  timeout 40 aria2c --no-conf=true --interface=127.0.0.9 --listen-port=6990 \
    --enable-dht=false --enable-dht6=false --bt-enable-lpd=false --disable-ipv6=true \
    --async-dns=false --seed-time=0 --bt-stop-timeout=30 --max-concurrent-downloads=5 \
    --user-agent="$dl_ua" --summary-interval=0 --console-log-level=error \
    --dir="$out" "$torrents"/*.torrent >"$work/$1-aria2.out" 2>&1 || rc=$?
  [ "$rc" = 0 ] || { echo "aria2 exited with $rc:"; tail -n 15 "$work/$1-aria2.out"; return 1; }
  for f in "${files[@]}"; do
    cmp -s "$payload/$f" "$out/$f" || { echo "$f differs"; return 1; }
  done
}

# seeds_all HEX ADDR PORT: the peer at ADDR:PORT answers a BitTorrent handshake
# for the info-hash HEX and announces every piece (a full bitfield or have-all).
seeds_all() {
  # A client may still be loading a torrent when first asked (it then resets the
  # connection or shows pieces missing): asked again, a few times, a second apart.
  local attempt
  for attempt in 1 2 3 4 5; do
    seeds_all_once "$@" && return 0
    [ "$attempt" = 5 ] || sleep 1
  done
  return 1
}

seeds_all_once() {
  timeout 20 python3 - "$@" <<'EOF'
import socket, struct, sys
h, addr, port = bytes.fromhex(sys.argv[1]), sys.argv[2], int(sys.argv[3])
s = socket.create_connection((addr, port), timeout=10)
s.sendall(b"\x13BitTorrent protocol" + b"\0" * 7 + b"\x04" + h + b"-ST0000-swarmtest002")
def read(n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk: sys.exit("closed")
        data += chunk
    return data
if read(68)[28:48] != h: sys.exit("wrong info-hash")
while True:
    (n,) = struct.unpack(">I", read(4))
    msg = read(n) if n else b""
    if msg[:1] == b"\x0e": sys.exit(0)  # have all
    if msg[:1] == b"\x05":  # bitfield: all ones up to the spare bits at the end
        bits = "".join(format(b, "08b") for b in msg[1:])
        sys.exit(0 if "1" in bits and "01" not in bits else "pieces missing")
EOF
}

recorded_pids() { cat "$1"/tracker/*.pid "$1"/nginx/master.pid "$1"/peer-*/*.pid 2>/dev/null || true; }

gone() { # gone PID...: none of the processes runs (a zombie counts as gone)
  local p stat
  for p in "$@"; do
    # A zombie may be reaped between any two reads: only a stat read that
    # succeeds and shows another state means the process runs.
    stat=$(cat "/proc/$p/stat" 2>/dev/null) || continue
    [ -n "$stat" ] || continue
    [ "$(awk '{print $3}' <<<"$stat")" = Z ] || { echo "still running: $stat"; return 1; }
  done
}

stop_and_check() { # stop_and_check NAME
  local s=$work/$1 pids
  mapfile -t pids < <(recorded_pids "$s")
  check "$1: stop succeeds" "$swarm" stop --state "$s"
  check "$1: stop leaves no process (${pids[*]})" gone "${pids[@]}"
  check "$1: tracker, web and peer ports are closed" \
    eval 'closed 127.0.0.1 6969 && closed 127.0.0.1 8080 && closed 127.0.0.2 6881'
  check "$1: a second stop is harmless" "$swarm" stop --state "$s"
  check "$1: status reports the swarm down" not "$swarm" status --state "$s"
}

# --- the namespace check refuses anything beyond loopback ---------------------
if ip link add swarmbr0 type bridge 2>/dev/null || ip link add swarmbr0 type veth peer name swarmbr1 2>/dev/null; then
  ip link set swarmbr0 up
  check "refuses to start with another interface up" \
    start_refused "$work/refused.err" --state "$work/refused" --payload "$payload" --peers 0 --no-tracker
  check "the refusal names the interface" grep -q swarmbr0 "$work/refused.err"
  ip link del swarmbr0
else
  echo "SKIP: this kernel offers neither bridge nor veth links to bring up"
fi
ip addr add 10.9.8.7/32 dev lo
check "refuses to start with a non-loopback address" \
  start_refused "$work/refused.err" --state "$work/refused" --payload "$payload" --peers 0 --no-tracker
check "the refusal names the address" grep -q 10.9.8.7 "$work/refused.err"
ip addr del 10.9.8.7/32 dev lo
check "nothing was started by the refused runs" closed 127.0.0.1 8080
states+=("$work/refused")

# --- the whole swarm: tracker, web seed, two peers ----------------------------
if start_swarm full --peers 2; then
  pass "full: start"
  check "full: status reports every part up" "$swarm" status --state "$work/full"
  check "full: start refuses a second swarm in the same state folder" \
    start_refused /dev/null --state "$work/full" --payload "$payload" --torrents "$torrents"

  # Pages: status, content, and one access-log line each with path, status, agent.
  log=$work/full/nginx/access.log
  : >"$log.expected"
  while read -r path want text; do
    got=$(curl -s -m 5 -A "$ua" -w '\n%{http_code} %{content_type}' "http://127.0.0.1:8080$path")
    check "page $path answers $want" test "$(tail -n 1 <<<"$got" | cut -d' ' -f1)" = "$want"
    [ "$text" = - ] || check "page $path carries '$text'" grep -q "$text" <<<"$got"
    echo "GET $path $want \"$ua\"" >>"$log.expected"
  done <<'EOF'
/download/downloader_start.html 200 下载开始
/download/downloader_success.html 200 下载完成
/download_links/ 200 <title>ZQ3
/download/no_such_page.html 404 -
EOF
  check "links page is served as UTF-8" grep -qi 'charset=utf-8' \
    <<<"$(curl -s -m 5 -o /dev/null -w '%{content_type}' http://127.0.0.1:8080/download_links/)"
  check "access log has path, status and agent of each page request, in order" \
    diff <(head -n 4 "$log" | cut -d' ' -f1-4) "$log.expected"

  # Web seed: a byte range of a payload file.
  curl -s -m 5 -A "$ua" -r 1000-1999 -o "$work/range.out" -w '%{http_code}' \
    http://127.0.0.1:8080/part-2.bin >"$work/range.status"
  check "web seed answers a range request with 206" test "$(cat "$work/range.status")" = 206
  check "web seed returns the requested bytes" \
    cmp "$work/range.out" <(dd if="$payload/part-2.bin" bs=1000 skip=1 count=1 status=none)
  check "access log records the range request" \
    grep -qx "GET /part-2.bin 206 \"$ua\" \"bytes=1000-1999\" 1000 127.0.0.1" "$log"

  # Tracker: every torrent lists both seeders by their own addresses.
  for i in "${!files[@]}"; do
    check "the scripts count 2 seeders for ${files[$i]}" test "$(seeders "${hashes[$i]}")" = 2
    peers=$(tracker_peers "${hashes[$i]}")
    check "tracker lists peer 127.0.0.2:6881 for ${files[$i]}" grep -qx 127.0.0.2:6881 <<<"$peers"
    check "tracker lists peer 127.0.0.3:6882 for ${files[$i]}" grep -qx 127.0.0.3:6882 <<<"$peers"
    check "tracker lists no probe announce of the scripts for ${files[$i]}" \
      not grep -q ':1$' <<<"$peers"
  done

  # Tracker: an unknown info-hash is refused until allowed.
  other=0123456789abcdef0123456789abcdef01234567
  esc=''
  for ((i = 0; i < 40; i += 2)); do esc+="%${other:i:2}"; done
  ann="http://127.0.0.1:6969/announce?info_hash=$esc&peer_id=-ST0000-swarmtest001&port=7778&left=1&compact=1"
  check "tracker refuses an info-hash it was not given" \
    tracker_refuses "$ann"
  check "allow adds an info-hash" "$swarm" allow --state "$work/full" "$other"
  check "tracker serves the allowed info-hash" \
    not tracker_refuses "$ann"

  check "full: a client downloads every file" download full

  # Hold: the sources send nothing until release; a held swarm still stops.
  check "hold succeeds" "$swarm" hold --state "$work/full"
  check "held: the web seed sends nothing" \
    not curl -s -m 2 -o /dev/null http://127.0.0.1:8080/part-1.bin
  check "held: the peer is stopped" grep -q '^State:.*T' "/proc/$(<"$work/full/peer-1/aria2.pid")/status"
  check "release succeeds" "$swarm" release --state "$work/full"
  check "released: the web seed answers again" \
    test "$(http_status http://127.0.0.1:8080/part-1.bin)" = 200
  check "hold --webseed succeeds" "$swarm" hold --state "$work/full" --webseed
  check "web seed held: it sends nothing" \
    not curl -s -m 2 -o /dev/null http://127.0.0.1:8080/part-1.bin
  check "web seed held: the peer runs" \
    not grep -q '^State:.*T' "/proc/$(<"$work/full/peer-1/aria2.pid")/status"
  check "release --webseed succeeds" "$swarm" release --state "$work/full" --webseed
  "$swarm" hold --state "$work/full" >/dev/null 2>&1
  stop_and_check full
else
  fail "full: start"
fi

# --- peers only: the web server serves pages but no payload -------------------
if start_swarm peers-only --peers 2 --no-webseed; then
  pass "peers-only: start"
  check "peers-only: payload is not served" test "$(http_status http://127.0.0.1:8080/part-1.bin)" = 404
  check "peers-only: pages are served" test "$(http_status http://127.0.0.1:8080/download_links/)" = 200
  check "peers-only: a client downloads every file from the peers" download peers-only
  check "peers-only: no payload bytes came from the web server" \
    test -z "$(web_payload_lines "$work/peers-only/nginx/access.log")"
  stop_and_check peers-only
else
  fail "peers-only: start"
fi

# --- web seed only: tracker but no peer --------------------------------------
if start_swarm webseed-only --peers 0; then
  pass "webseed-only: start"
  check "webseed-only: no peer listens" closed 127.0.0.2 6881
  check "webseed-only: the scripts count no seeder" test "$(seeders "${hashes[0]}")" = 0
  check "webseed-only: a client downloads every file from the web seed" download webseed-only
  check "webseed-only: the client's range requests are in the access log" \
    grep -qE "^GET /part-1.bin 206 \"$dl_ua\" \"bytes=[0-9]+-[0-9]+\" [0-9]+ 127.0.0.9$" "$work/webseed-only/nginx/access.log"
  stop_and_check webseed-only
else
  fail "webseed-only: start"
fi

# --- no tracker; notification pages answer 500 -------------------------------
if start_swarm no-tracker --peers 1 --no-tracker --page-status 500; then
  pass "no-tracker: start"
  check "no-tracker: nothing listens on the tracker port" closed 127.0.0.1 6969
  check "no-tracker: the peer listens" port_open 127.0.0.2 6881
  check "no-tracker: notification pages answer the chosen status" \
    test "$(http_status http://127.0.0.1:8080/download/downloader_start.html)" = 500
  check "no-tracker: the links page is still served" test "$(http_status http://127.0.0.1:8080/download_links/)" = 200
  check "no-tracker: a client downloads every file from the web seed" download no-tracker
  stop_and_check no-tracker
else
  fail "no-tracker: start"
fi

# --- other seeders: qBittorrent and Transmission, where installed --------------
# One peer of each kind, no web seed: the tracker lists it under its own address,
# it seeds every torrent in full, and nginx still serves the payload under
# /mirror/ for a benchmark's plain HTTP download.
for kind in qbittorrent transmission; do
  case $kind in
    qbittorrent) program=qbittorrent-nox; extra=() ;;
    transmission) program=transmission-daemon; extra=(--tcp-only) ;;
  esac
  if ! command -v "$program" >/dev/null; then
    echo "SKIP: $program is not installed (bench/install-bench-deps.sh installs it)"
    continue
  fi
  if start_swarm "$kind" --peers 1 --seeder "$kind" --no-webseed --mirror "${extra[@]}"; then
    pass "$kind: start"
    check "$kind: status names the peer's kind" grep -q "127.0.0.2:6881  $kind" \
      <<<"$("$swarm" status --state "$work/$kind")"
    check "$kind: tracker lists the peer under its own address" \
      grep -qx 127.0.0.2:6881 <<<"$(tracker_peers "${hashes[0]}")"
    for i in "${!files[@]}"; do
      check "$kind: the peer seeds all of ${files[$i]}" seeds_all "${hashes[$i]}" 127.0.0.2 6881
    done
    # Transmission hands a new peer its first data only at a rechoke (every 10 s),
    # which aria2 does not always wait for; qBittorrent serves at once.
    [ "$kind" != qbittorrent ] || check "$kind: a client downloads every file from the peer" download "$kind"
    check "$kind: the web seed is off" test "$(http_status http://127.0.0.1:8080/part-1.bin)" = 404
    check "$kind: the mirror serves the payload" \
      cmp "$payload/part-2.bin" <(curl -s -m 5 http://127.0.0.1:8080/mirror/part-2.bin)
    stop_and_check "$kind"
  else
    fail "$kind: start"
  fi
done

# --- run: a command with the swarm around it ----------------------------------
states+=("$work/run")
rc=0
cat >"$work/run-cmd.sh" <<'EOF'
"$1" wait --state "$2" --timeout 5 || exit 1
curl -s -m 5 -o /dev/null http://127.0.0.1:8080/download_links/ || exit 1
exit 3
EOF
"$swarm" run --state "$work/run" --payload "$payload" --torrents "$torrents" --peers 1 -- \
  bash "$work/run-cmd.sh" "$swarm" "$work/run" || rc=$?
check "run passes on the command's exit status (and wait saw the swarm up)" test "$rc" = 3
check "run reached the web server" grep -q '^GET /download_links/ 200 ' "$work/run/nginx/access.log"
check "run stops the swarm afterwards" \
  eval 'closed 127.0.0.1 6969 && closed 127.0.0.1 8080 && closed 127.0.0.2 6881'

# --- start fails clearly and leaves nothing behind ---------------------------
broken=$work/broken-payload
mkdir -p "$broken"
cp "$payload/part-1.bin" "$payload/setup.exe" "$broken/"
head -c 100 "$payload/part-2.bin" >"$broken/part-2.bin"
states+=("$work/broken")
check "start refuses a payload that does not match the metainfo" \
  start_refused "$work/broken.err" --state "$work/broken" --payload "$broken" --torrents "$torrents"
check "the refusal names the file" grep -q part-2.bin "$work/broken.err"
check "the refused start left the tracker port closed" closed 127.0.0.1 6969
check "the refused start left the web port closed" closed 127.0.0.1 8080

echo "$failures failure(s)"
[ "$failures" = 0 ]
