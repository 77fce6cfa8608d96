#!/usr/bin/env bash
# The crowd benchmark's runs, inside one loopback-only network namespace (started
# by bench/crowd.sh through tools/netns-run): one swarm (tracker, web seed, one
# seeder) serves, for each crowd size and mode, the program's crowd and then the
# same crowd of aria2 clients (bench/lib/crowd_run.py).
# Environment: see crowd_run.py, plus SRC, SIZES and MODES (space-separated).
set -euo pipefail
lib=$(cd "$(dirname "$0")" && pwd)
swarm=$SRC/tools/swarm/swarm.sh
state=$WORK/swarm
trap '"$swarm" stop --state "$state" >/dev/null 2>&1 || true' EXIT

# The swarm's --rate caps the seeder's upload, and each web-seed connection too.
# On a busy machine the seeder's first announce can come late: one more try.
for try in 1 2; do
  "$swarm" start --state "$state" --payload "$PAYLOAD" --torrents "$TORRENTS" \
    --peers 1 --rate "$SEEDER_RATE" && break
  [ "$try" = 1 ] || exit 1
  "$swarm" stop --state "$state" || true
done

# Traffic classes on lo, also the byte counters crowd_run.py reads: 1:3 the web
# seed (its total rate capped here: nginx can only cap each connection), 1:4 the
# seeder (127.0.0.2), 1:1xx what player xx sends to other players, 1:2 the rest.
max=0
for n in $SIZES; do [ "$n" -le "$max" ] || max=$n; done
fast=(rate 10gbit burst 4m cburst 4m)
{
  tc qdisc add dev lo root handle 1: htb default 2 r2q 1000
  tc class add dev lo parent 1: classid 1:2 htb "${fast[@]}"
  tc class add dev lo parent 1: classid 1:3 htb rate "${WEBSEED_RATE}bps" ceil "${WEBSEED_RATE}bps" burst 256k
  tc class add dev lo parent 1: classid 1:4 htb "${fast[@]}"
  tc filter add dev lo parent 1: protocol ip prio 1 u32 \
    match ip src 127.0.0.1/32 match ip sport 8080 0xffff flowid 1:3
  tc filter add dev lo parent 1: protocol ip prio 2 u32 match ip src 127.0.0.2/32 flowid 1:4
  for ((i = 1; i <= max; i++)); do
    c=$(printf '1:%x' $((0x100 + i)))
    tc class add dev lo parent 1: classid "$c" htb "${fast[@]}"
    tc filter add dev lo parent 1: protocol ip prio 3 u32 \
      match ip src "127.0.1.$i/32" match ip dst 127.0.1.0/24 flowid "$c"
  done
} 2> >(grep -v 'quantum of class' >&2)
# Small answers (the publisher's pages) are not queued behind the web seed's data.
tc qdisc add dev lo parent 1:3 fq_codel 2>/dev/null || true

for f in $FILES; do cat "$PAYLOAD/$f" >/dev/null; done
rc=0
for n in $SIZES; do
  for mode in $MODES; do
    for kind in program aria2; do
      python3 "$lib/crowd_run.py" run "$kind" "$n" "$mode" "$WORK/$kind-$n-$mode.json"
    done
    python3 "$lib/crowd_run.py" summary "$n" "$mode" \
      "$WORK/program-$n-$mode.json" "$WORK/aria2-$n-$mode.json" | tee -a "$WORK/summary.txt" || rc=1
  done
done
exit "$rc"
