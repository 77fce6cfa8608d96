# The fault drill's disks: three mounts of the test file system (tools/faultfs)
# on one power, as on a player's machine: SYS (the current folder with the
# settings file and the log, the user's data folder with the records), D (the
# save folder) and E (the folder a move goes to). Each keeps its backing
# folder under BACK; a power cut on one is a cut on all. Sourced, not run.
# Needs: FAULTFS (the zq3-faultfs binary), and per cycle DIR (the cycle's folder).
# shellcheck shell=bash

DISKS=(sys d e)

# disks_layout DIR: the cycle's backing folders (made here, before any mount:
# they are on the disk as a player's folders are) and the paths the program uses.
disks_layout() {
  DIR=$1 BACK=$1/back
  mkdir -p "$BACK/sys/cwd" "$BACK/sys/data" "$BACK/d" "$BACK/e/移到这里"
  # shellcheck disable=SC2034  # used by the drill that sources this
  CWD=$DIR/sys/cwd DATA=$DIR/sys/data TARGET=$DIR/d/游戏/ZQ3 OTHER=$DIR/e/移到这里
  RECORDS=$BACK/sys/data/ZQ3Downloader
}

# backing PATH: where a path on one of the disks lies in its backing folder.
backing() {
  local p=$1 d
  for d in "${DISKS[@]}"; do
    case $p in "$DIR/$d"/* | "$DIR/$d") p=$BACK/$d${p#"$DIR/$d"}; break ;; esac
  done
  echo "$p"
}

# ffs DISK COMMAND...: one command to a disk's file system; its answer on stdout.
ffs() { "$FAULTFS" ctl "$DIR/$1.ctl" "${@:2}"; }

# disks_mount: the three file systems, each with the other two as peers on its
# power; false when one does not answer within 10 s.
disks_mount() {
  local d p i peers
  for d in "${DISKS[@]}"; do
    peers=()
    for p in "${DISKS[@]}"; do [ "$p" = "$d" ] || peers+=(--peer "$DIR/$p.ctl"); done
    mkdir -p "$DIR/$d"
    # No read-ahead: what a restart reads is what the program asked for.
    "$FAULTFS" "$BACK/$d" "$DIR/$d" --control "$DIR/$d.ctl" "${peers[@]}" --max-readahead 0 \
      </dev/null >>"$DIR/faultfs.log" 2>&1 &
    eval "FFS_PID_$d=\$!"
  done
  for d in "${DISKS[@]}"; do
    for ((i = 0; i < 200; i++)); do ffs "$d" status >/dev/null 2>&1 && break; sleep 0.05; done
    [ "$i" -lt 200 ] || return 1
  done
}

# disks_unmount: every mount goes and its file system ends (a clean end keeps
# everything; after a cut the backing folder already holds what survived).
disks_unmount() {
  local d pid i
  for d in "${DISKS[@]}"; do
    umount "$DIR/$d" 2>/dev/null || umount -l "$DIR/$d" 2>/dev/null || true
  done
  for d in "${DISKS[@]}"; do
    eval "pid=\${FFS_PID_$d:-}"
    [ -n "$pid" ] || continue
    for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    eval "FFS_PID_$d="
  done
}

# disks_cut DISK: the power goes now (on all disks); the answer of the disk named.
disks_cut() { ffs "$1" cut "$2"; }

# payload_figure WHAT: a figure of the disks' reports ("written", "old-read")
# summed over the payload files of D and E.
payload_figure() {
  local d
  for d in d e; do ffs "$d" report 2>/dev/null; done | awk -v what="$1" -v names="${FILES[*]}" '
    BEGIN { n = split(names, f, " "); for (i = 1; i <= n; i++) want[f[i]] = 1 }
    $1 == "file" { k = split($2, parts, "/"); if (!(parts[k] in want)) next
                   for (i = 3; i < NF; i++) if ($i == what) sum += $(i + 1) }
    END { print sum + 0 }'
}

# cut_lost REPORT...: bytes of payload data the cut reports took (live, not durable).
cut_lost() {
  printf '%s\n' "$@" | awk -v names="${FILES[*]}" '
    BEGIN { n = split(names, f, " "); for (i = 1; i <= n; i++) want[f[i]] = 1 }
    $1 == "file" { k = split($2, parts, "/"); if (!(parts[k] in want)) next
                   if ($4 > $6) sum += $4 - $6 }
    END { print sum + 0 }'
}
