#!/usr/bin/env bash
# The window benchmark's measurements, inside one loopback-only network
# namespace (started by bench/window.sh through tools/netns-run): a fresh Xvfb,
# the local swarm's web server for the window's links page, and the real
# program (build/ZQ3Downloader) started with nothing clicked.
# Environment: SRC, WORK, APP, FIRST_FRAME (the grabber), LAUNCHES, IDLE_SECONDS.
set -euo pipefail

say() { echo "bench: $*" >&2; }

swarm=$SRC/tools/swarm/swarm.sh
"$swarm" start --state "$WORK/swarm" --peers 0 --no-tracker --no-webseed >/dev/null 2>&1
xvfb_pid=''
app_pid=''
cleanup() {
  [ -z "$app_pid" ] || kill -KILL "$app_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  "$swarm" stop --state "$WORK/swarm" >/dev/null 2>&1 || true
}
trap cleanup EXIT

# Xvfb picks a free display number itself and writes it to the pipe.
exec {dfd}<> <(:)
Xvfb -displayfd "$dfd" -screen 0 1024x768x24 -br -nolisten tcp -nolisten unix \
  >"$WORK/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 10 display <&"$dfd" || { say "Xvfb did not start"; cat "$WORK/xvfb.log" >&2; exit 1; }
export DISPLAY=:$display QT_QPA_PLATFORM=xcb
say "Xvfb on $DISPLAY"

# launch N: starts the program in a fresh folder with a private runtime folder
# (its single-instance lock), measures its first frame, leaves it running in
# $app_pid and its figures in $WORK/frame-N.txt.
launch() {
  local dir=$WORK/launch-$1
  rm -rf "$dir"
  mkdir -p "$dir/runtime"
  chmod 700 "$dir/runtime"
  (cd "$dir" && XDG_RUNTIME_DIR=$dir/runtime "$FIRST_FRAME" 10000 700 492 "$APP") \
    >"$WORK/frame-$1.txt" 2>"$WORK/frame-$1.err" || true
  app_pid=$(awk '$1 == "pid" { print $2 }' "$WORK/frame-$1.txt")
}

stop_app() {
  [ -n "$app_pid" ] || return 0
  kill -TERM "$app_pid" 2>/dev/null || true
  local i
  for ((i = 0; i < 30; i++)); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$app_pid" 2>/dev/null || true
  app_pid=''
}

figure() { awk -v k="$2" '$1 == k { print $2 }' "$WORK/frame-$1.txt"; }

# Ticks of CPU (user + system) a process has used.
ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

echo "first frame (ms after exec): launch, mapped, first frame, settled"
for ((n = 1; n <= LAUNCHES; n++)); do
  launch "$n"
  printf 'launch %d: %s %s %s\n' "$n" "$(figure "$n" changed)" "$(figure "$n" frame)" "$(figure "$n" settled)"
  if [ "$n" -lt "$LAUNCHES" ]; then stop_app; fi
done
frames=()
for ((n = 1; n <= LAUNCHES; n++)); do frames+=("$(figure "$n" frame)"); done
printf '%s\n' "${frames[@]}" | sort -n | awk '{ v[NR] = $1 } END {
  printf "first frame: median %d ms, best %d ms, worst %d ms over %d launches\n", v[int((NR + 1) / 2)], v[1], v[NR], NR }'

# The last launch stays open for the idle measurement.
[ -n "$app_pid" ] || { say "the program did not start"; exit 1; }
sleep 2
tck=$(getconf CLK_TCK)
declare -A before
for t in /proc/"$app_pid"/task/*; do before[${t##*/}]=$(ticks "$app_pid/task/${t##*/}"); done
start=$(ticks "$app_pid")
sleep "$IDLE_SECONDS"
end=$(ticks "$app_pid")
awk -v a="$start" -v b="$end" -v t="$tck" -v s="$IDLE_SECONDS" 'BEGIN {
  printf "idle CPU: %.2f s in %d s with nothing clicked = %.2f %% of one core\n", (b - a) / t, s, (b - a) / t / s * 100 }'
echo "busiest threads in that time (CPU s, thread name):"
for t in /proc/"$app_pid"/task/*; do
  id=${t##*/}
  now=$(ticks "$app_pid/task/$id" 2>/dev/null) || continue
  printf '%s %s\n' "$(awk -v a="${before[$id]:-0}" -v b="$now" -v t="$tck" 'BEGIN { printf "%.2f", (b - a) / t }')" \
    "$(cat "$t/comm")"
done | sort -rn | head -n 5 | sed 's/^/  /'
awk '$1 == "Pss:" { printf "PSS at rest: %d MB\n", $2 / 1024 }' "/proc/$app_pid/smaps_rollup"
stop_app
