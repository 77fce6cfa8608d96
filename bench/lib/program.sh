# The program's run in the download benchmark: the scripted-user build of the
# application (tests/e2e/harness.cpp) is told the folder, presses Start, and says
# No to the install question. The clock runs from its "启动成功" (Start done) to
# that question. While it downloads, its memory (PSS from smaps_rollup) is
# sampled every 0.25 s (the mappings at the peak are kept in NAME.peak-smaps); at
# the question its CPU time and disk I/O are read.
# The scripted user looks at the window once a second beyond the texts it is
# sent (ZQ3_E2E_POLL_MS), so that its looking costs the program next to nothing.
# APP_TORRENTS, when set, gives the program metainfo files other than its own.
# The run named program-windows is the Windows build (WINDOWS_APP) under Wine
# (scripts/windows/wine-run); its figures are those of the Windows process.
# Sourced after runs.sh, not run.
# shellcheck shell=bash

# stamp: prefixes each line with the time it arrived (a Windows program's CR
# dropped).
stamp() {
  local line
  while IFS= read -r line; do printf '%s\t%s\n' "$EPOCHREALTIME" "${line%$'\r'}"; done
}

# line_time FILE PATTERN: the time of the first stamped line matching PATTERN.
line_time() { awk -F'\t' -v p="$2" '$0 ~ p { print $1; exit }' "$1"; }

# pss_kb PID: "PSS PSS_ANON PSS_FILE" in kB, from smaps_rollup.
pss_kb() {
  awk '$1 == "Pss:" { p = $2 } $1 == "Pss_Anon:" { a = $2 } $1 == "Pss_File:" { f = $2 }
       END { if (p != "") print p, a + 0, f + 0 }' "/proc/$1/smaps_rollup" 2>/dev/null
}

# cpu_seconds PID: user and system CPU time so far, "USER SYS".
cpu_seconds() {
  local tck
  tck=$(getconf CLK_TCK)
  awk -v t="$tck" '{ sub(/^.*\) /, ""); printf "%.1f %.1f\n", $12 / t, $13 / t }' "/proc/$1/stat" 2>/dev/null
}

# io_mb PID: "READ WRITTEN" MB that went to or came from the block layer.
io_mb() {
  awk '$1 == "read_bytes:" { r = $2 } $1 == "write_bytes:" { w = $2 }
       END { printf "%.0f %.0f\n", r / 1e6, w / 1e6 }' "/proc/$1/io" 2>/dev/null
}

over() { awk -v a="$1" -v b="$2" -v l="$3" 'BEGIN { exit !(b - a > l) }'; }

# windows_path PATH: the path as a Windows program under Wine names it.
windows_path() { printf 'Z:%s' "$1" | tr '/' '\\'; }

# run_program NAME
run_program() {
  local name=$1 target cwd out fifo pid w i
  target=$(fresh_target "$name")
  cwd=$WORK/app-$name
  out=$WORK/$name.out
  fifo=$WORK/$name.in
  rm -rf "$cwd" "$fifo"
  mkdir -p "$cwd"
  mkfifo "$fifo"
  exec {w}<>"$fifo"
  say "$name: the program"
  local launch
  launch=$(now)
  local cmd=("$APP") folder=$target torrents=${APP_TORRENTS:-}
  if [ "$name" = program-windows ]; then
    # The same folders, as a Windows program names them (Z: is /).
    cmd=("$SRC/scripts/windows/wine-run" "$WINDOWS_APP")
    if [ -n "${WINE_MEMORY:-}" ]; then
      rm -f "$WORK/$name.wine-memory"
      cmd=("$SRC/scripts/windows/wine-run" --sh "$SRC/bench/lib/wine-with-memory.sh" "$WINE_MEMORY"
           "$(windows_path "$WORK/$name.wine-memory")" "$WINDOWS_APP")
    fi
    folder=$(windows_path "$target")
    [ -z "$torrents" ] || torrents=$(windows_path "$torrents")
  fi
  local args=(--folder "$folder" --start --install no)
  [ -z "$torrents" ] || args+=(--torrents "$torrents")
  (cd "$cwd" && ZQ3_E2E_POLL_MS=1000 exec "${cmd[@]}" "${args[@]}") \
    <"$fifo" > >(stamp >"$out") 2>"$WORK/$name.err" &
  pid=$!
  local runner=$pid

  local verdict='' t last_change bytes last_bytes=0 pss p a f peak=0 peak_anon=0 peak_file=0
  local cpu='' io='' started=''
  last_change=$launch
  while kill -0 "$pid" 2>/dev/null; do
    sleep 0.25
    t=$(now)
    [ -n "$started" ] || started=$(line_time "$out" $'^[0-9.]+\tTIP\t启动成功$')
    # Under Wine the figures are the Windows process's, not its runner's.
    if [ "$name" = program-windows ] && [ "$pid" = "$runner" ] && [ -n "$started" ]; then
      pid=$(pgrep -n -f 'ZQ3Downloader\.exe' || echo "$runner")
    fi
    # Any question but the folder browser's ends the run: the install question
    # normally, a message box otherwise.
    if grep -v $'\tQ\t\t设置下载保存的路径' "$out" 2>/dev/null | grep -q $'\tQ\t'; then
      cpu=$(cpu_seconds "$pid")
      io=$(io_mb "$pid")
      verdict=question
      break
    fi
    if [ -n "$started" ] && pss=$(pss_kb "$pid") && [ -n "$pss" ]; then
      read -r p a f <<<"$pss"
      if [ "$p" -gt "$peak" ]; then
        peak=$p peak_anon=$a peak_file=$f
        cp "/proc/$pid/smaps" "$WORK/$name.peak-smaps" 2>/dev/null || true
      fi
    fi
    bytes=$(allocated "$target")
    if [ "${bytes:-0}" != "$last_bytes" ]; then
      last_bytes=${bytes:-0}
      last_change=$t
    fi
    if over "$launch" "$t" "$RUN_TIMEOUT"; then verdict=timeout; break; fi
    if over "$last_change" "$t" "$STALL_TIMEOUT"; then verdict=stalled; break; fi
  done
  local end question
  question=$(line_time "$out" $'^[0-9.]+\tQ\t安装提示\t')
  end=${question:-$(now)}
  # On a disk model the run ends with the data on the disk.
  if [ -n "$question" ] && [ -n "${DISK_CTL:-}" ]; then settle_disk "$target"; end=$(now); fi

  # Answer and close; the window needs about two seconds to go.
  if [ "$verdict" = question ]; then
    echo close >&"$w"
    for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  kill -KILL "$pid" 2>/dev/null || true
  for ((i = 0; i < 100; i++)); do kill -0 "$runner" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$runner" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
  exec {w}>&-
  rm -f "$fifo"

  local note
  note=$(printf 'peak PSS %d MB (anon %d, file %d)' $((peak / 1024)) $((peak_anon / 1024)) $((peak_file / 1024)))
  [ -z "$cpu" ] || note+=", CPU user ${cpu% *} s sys ${cpu#* } s"
  [ -z "$io" ] || note+=", disk read ${io% *} MB written ${io#* } MB"
  [ ! -s "$WORK/$name.wine-memory" ] || note+=", as Wine reports it: $(head -n 1 "$WORK/$name.wine-memory")"
  echo "$note" >"$WORK/$name.figures"
  if [ -z "$started" ]; then
    rm -rf "$target"
    record "$name" failed 0 "never showed 启动成功; see $out"
    return
  fi
  case $verdict in
    question)
      if [ -z "$question" ]; then
        rm -rf "$target"
        record "$name" failed "$(elapsed "$started" "$(now)")" \
          "asked: $(grep -v $'\tQ\t\t设置下载保存的路径' "$out" | grep -m1 $'\tQ\t' | cut -f3-)"
        return
      fi
      finish_run "$name" "$target" "$started" "$end" finished 0 "$note" ;;
    '')
      rm -rf "$target"
      record "$name" failed "$(elapsed "$started" "$end")" "ended before the install question; see $WORK/$name.err" ;;
    *) finish_run "$name" "$target" "$started" "$end" "$verdict" 0 "$note" ;;
  esac
}
