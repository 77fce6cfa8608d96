#!/usr/bin/env bash
# The publisher's kit end to end, inside a loopback-only network namespace
# (tools/netns-run): five files of a few megabytes stand in for a publisher's;
# zq3-deploy makes their metainfo files, which mktorrent (an independent hasher)
# must match info-hash for info-hash; the build's check of a deployment takes
# them; `zq3-deploy check` is green against the running local swarm and red, with
# the failing lines named, for a tracker that is down, a web seed without range
# requests, a truncated file on the web seed and a missing page; then the
# program (the scripted-user build, loading that deployment) downloads the files
# from the swarm, byte for byte.
# Env: ZQ3_SOURCE_DIR, ZQ3_DEPLOY (zq3-deploy), ZQ3_E2E_APP (scripted-user build),
# CMAKE_COMMAND.
set -euo pipefail

src=${ZQ3_SOURCE_DIR:?}
deploy=${ZQ3_DEPLOY:?}
app=${ZQ3_E2E_APP:?}
cmake=${CMAKE_COMMAND:?}
swarm=$src/tools/swarm/swarm.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/kit-test.XXXXXX")
tracker=http://127.0.0.1:6969/announce
webseed=http://127.0.0.1:8080/
names=(ZQ3_Full_Setup-1.bin ZQ3_Full_Setup-2.bin ZQ3_Full_Setup-3.bin ZQ3_Full_Setup-4.bin ZQ3_Full_Setup.exe)
states=()
server_pid=
failures=0

cleanup() {
  local s
  for s in "${states[@]}"; do "$swarm" stop --state "$s" >/dev/null 2>&1 || true; done
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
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
port_open() { (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; }
info_hash() { aria2c --no-conf=true -S "$1" 2>/dev/null | sed -n 's/^Info Hash: //p'; }

# start_swarm NAME ARGS...: a swarm in its own state folder (stopping the one before).
start_swarm() {
  local name=$1 s
  shift
  for s in "${states[@]}"; do "$swarm" stop --state "$s" >/dev/null 2>&1 || true; done
  states+=("$work/$name")
  "$swarm" start --state "$work/$name" "$@" 2>"$work/$name.err" || { cat "$work/$name.err"; return 1; }
}

# run_check NAME DEPLOYMENT: zq3-deploy check against the swarm's web server; its
# report in $work/NAME.check, its exit status in $work/NAME.rc.
run_check() {
  local rc=0
  timeout 60 "$deploy" check --deployment "$2" --host 127.0.0.1:8080 --timeout 30 --request-timeout 5 \
    >"$work/$1.check" 2>&1 || rc=$?
  echo "$rc" >"$work/$1.rc"
}

# The names of the report's lines that failed, sorted, one a line.
failed_lines() { awk '$0 ~ /^[0-9a-z].* FAIL  / { sub(/ +FAIL .*/, ""); print }' "$1" | LC_ALL=C sort; }

# red NAME LINE...: the check of run NAME exited 1, its verdict says so, and
# exactly these lines failed.
red() {
  local name=$1 want got
  shift
  want=$(printf '%s\n' "$@" | LC_ALL=C sort)
  got=$(failed_lines "$work/$name.check")
  if [ "$(cat "$work/$name.rc")" = 1 ] && grep -q '^verdict: NOT READY' "$work/$name.check" &&
    [ "$got" = "$want" ]; then
    return 0
  fi
  echo "exit $(cat "$work/$name.rc"); failed lines:"$'\n'"$got"$'\n'"expected:"$'\n'"$want"
  cat "$work/$name.check"
  return 1
}

# --- the publisher's files: random bytes, none of the demo's sizes -----------
payload=$work/payload
mkdir -p "$payload"
sizes=(3000001 2500000 4194304 1234567 150001)
for i in 0 1 2 3 4; do
  head -c "${sizes[i]}" /dev/urandom >"$payload/${names[i]}"
done

# --- metainfo made by the kit, cross-checked by mktorrent --------------------
made=$work/deployment
check "the kit makes the five metainfo files" \
  "$deploy" metainfo --payload "$payload" --tracker "$tracker" --webseed "$webseed" --out "$made" \
  >"$work/made.out" 2>"$work/made.err"
check "hashing reports its threads and progress" \
  grep -q '^hashing .* %' "$work/made.err"

# cross_check PAYLOAD MADE.OUT MADE_DIR LABEL: for each file, mktorrent with the
# piece length the kit chose gives the info-hash of the kit's metainfo file.
cross_check() {
  local dir=$1 out=$2 deployment=$3 i kib exp ours theirs
  for i in 0 1 2 3 4; do
    kib=$(awk -v n="${names[i]}" '$2 == n { for (k = 1; k < NF; k++) if ($k == "of") print $(k + 1) }' "$out")
    exp=$(awk -v k="$kib" 'BEGIN { e = 10; while (2 ^ e < k * 1024) e++; print e }')
    rm -f "$work/mk.torrent"
    mktorrent -d -l "$exp" -a "$tracker" -w "$webseed" -o "$work/mk.torrent" "$dir/${names[i]}" >/dev/null ||
      { echo "mktorrent failed for ${names[i]} (2^$exp)"; return 1; }
    ours=$(info_hash "$deployment/$((1051 + i)).torrent")
    theirs=$(info_hash "$work/mk.torrent")
    if [ -z "$ours" ] || [ "$ours" != "$theirs" ]; then
      echo "${names[i]}: kit $ours, mktorrent $theirs (piece length $kib KiB)"
      return 1
    fi
  done
}
check "mktorrent gives the same info-hashes (32 KiB pieces)" cross_check "$payload" "$work/made.out" "$made"

# Larger files get longer pieces: a 300 MB file (sparse, so cheap) among small ones.
big=$work/big-payload
mkdir -p "$big"
cp "$payload"/* "$big/"
truncate -s 300000000 "$big/${names[0]}"
printf 'the end' | dd of="$big/${names[0]}" bs=1 seek=299999993 conv=notrunc status=none
"$deploy" metainfo --payload "$big" --tracker "$tracker" --webseed "$webseed" --out "$work/big-deployment" \
  --threads 2 >"$work/big.out" 2>/dev/null
check "a 300 MB file gets 128 KiB pieces (2289)" grep -q "ZQ3_Full_Setup-1.bin .* 2289 pieces of   128 KiB" "$work/big.out"
check "mktorrent gives the same info-hashes (longer pieces)" \
  cross_check "$big" "$work/big.out" "$work/big-deployment"

check "the build's check of a deployment takes the kit's files" \
  "$cmake" -DZQ3_DEPLOYMENT_DIR="$made" -P "$src/res/deployment.cmake"

# --- the check against the live swarm: green ---------------------------------
start_swarm green --payload "$payload" --torrents "$made" --peers 1
run_check green "$made"
green() {
  [ "$(cat "$work/green.rc")" = 0 ] && grep -q "^verdict: READY, all 28 checks passed" "$work/green.check"
}
# The tracker counts no leecher of any torrent after the check (the seeding peer
# is a seeder): each announce of the check was withdrawn.
no_leechers_left() {
  local i h esc k answer
  [ "$(grep -c "; withdrawn$" "$work/green.check")" = 5 ] || return 1
  for i in 0 1 2 3 4; do
    h=$(info_hash "$made/$((1051 + i)).torrent")
    esc=''
    for ((k = 0; k < 40; k += 2)); do esc+="%${h:k:2}"; done
    answer=$(curl -s -m 5 "http://127.0.0.1:6969/scrape?info_hash=$esc" | tr -d '\0')
    [[ $answer == *"10:incompletei0e"* ]] || { echo "${names[i]}: $answer"; return 1; }
  done
}
check "check is green against the running swarm" green
check "check announces and withdraws: the tracker keeps no peer of it" no_leechers_left
check "check names itself to the web server" \
  grep -q '"zq3-deploy-check/' "$work/green/nginx/access.log"
sed 's/^/    /' "$work/green.check"

# --- red: each fault fails exactly its lines ---------------------------------
start_swarm no-tracker --payload "$payload" --torrents "$made" --peers 0 --no-tracker
run_check no-tracker "$made"
check "tracker down: the five announce lines fail" \
  red no-tracker "1051 tracker announce" "1052 tracker announce" "1053 tracker announce" \
  "1054 tracker announce" "1055 tracker announce"

# A web server without range requests (Python's) as the web seed.
start_swarm no-ranges --payload "$payload" --torrents "$made" --peers 0 --no-webseed
python3 -m http.server 8081 --bind 127.0.0.1 --directory "$payload" >"$work/http.server.log" 2>&1 &
server_pid=$!
for _ in $(seq 50); do port_open 127.0.0.1 8081 && break; sleep 0.1; done
"$deploy" metainfo --payload "$payload" --tracker "$tracker" --webseed http://127.0.0.1:8081/ \
  --out "$work/no-ranges-deployment" >/dev/null 2>&1
run_check no-ranges "$work/no-ranges-deployment"
kill "$server_pid"
server_pid=
check "web seed without range requests: the five range lines fail" \
  red no-ranges "1051 web seed ranges" "1052 web seed ranges" "1053 web seed ranges" \
  "1054 web seed ranges" "1055 web seed ranges"
check "... and say why" grep -q "200 with the whole file: the server ignores range requests" "$work/no-ranges.check"

cut=$work/truncated
mkdir -p "$cut"
cp "$payload"/* "$cut/"
truncate -s 2400000 "$cut/${names[1]}"
start_swarm truncated --payload "$cut" --torrents "$made" --peers 0
run_check truncated "$made"
check "a truncated file on the web seed: its size and pieces fail" \
  red truncated "1052 web seed pieces" "1052 web seed size"
check "... with the size found and the size expected" \
  grep -q "Content-Length 2,400,000, the metainfo says 2,500,000 bytes" "$work/truncated.check"

pages=$work/pages
cp -r "$src/tools/swarm/www" "$pages"
rm "$pages/download/downloader_success.html"
start_swarm missing-page --payload "$payload" --torrents "$made" --peers 0 --pages "$pages"
run_check missing-page "$made"
check "a missing page: its line fails" red missing-page "success page"
check "... with the server's answer" grep -q "downloader_success.html: .*404\|Not Found" "$work/missing-page.check"

# --- the program with that deployment downloads it ---------------------------
start_swarm download --payload "$payload" --torrents "$made" --peers 1
run=$work/run
mkdir -p "$run/下载"
rc=0
(cd "$run" && timeout 120 "$app" --torrents "$made" --folder "$run/下载" --start --install yes \
  </dev/null >"$work/app.out" 2>"$work/app.err") || rc=$?
ran_to_setup() { [ "$rc" = 0 ] && grep -qx "OPEN	$run/下载/ZQ3_Full_Setup.exe" "$work/app.out"; }
check "the program runs to the setup program and exits 0" ran_to_setup
identical() {
  local n
  for n in "${names[@]}"; do cmp -s "$payload/$n" "$run/下载/$n" || { echo "$n differs"; return 1; }; done
}
check "it downloaded the five files identically" identical
notified() {
  local page
  for page in start success; do
    grep -q "^GET /download/downloader_$page.html 200 \"open url session\"" "$work/download/nginx/access.log" ||
      return 1
  done
}
check "it notified the start and the success" notified
[ "$failures" = 0 ] || tail -n 20 "$work/app.out" "$work/app.err"

echo "$failures failed"
[ "$failures" = 0 ]
