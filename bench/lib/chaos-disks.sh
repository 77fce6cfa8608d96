# The fault drill's disks: mounts of the test file system (tools/faultfs) on
# one power, as on a player's machine. Each keeps its backing folder under
# BACK; a power cut on one is a cut on all. The Linux program has three: SYS
# (the current folder with the settings file and the log, the user's data
# folder with the records), D (the save folder) and E (the folder a move goes
# to). The Windows program (WINDOWS set) has four, each a drive of its own:
# SYS (the current folder), DATA (L:, where the prefix's Local AppData points:
# the records), D (D:) and E (E:). Sourced, not run.
# Needs: FAULTFS (the zq3-faultfs binary), end_wine (app-control.sh), and per
# cycle DIR (the cycle's folder); WINDOWS: WINEPREFIX.
# shellcheck shell=bash

if [ -n "${WINDOWS:-}" ]; then DISKS=(sys data d e); else DISKS=(sys d e); fi

# disks_layout DIR: the cycle's backing folders (made here, before any mount:
# they are on the disk as a player's folders are) and the paths the program
# uses: CWD, DATA, TARGET (the save folder), OTHER (the move's folder), the
# records' disk REC_DISK and folder REC_DIR on it (RECORDS in the backing
# folder), and the same folders as the program names them (P_TARGET, P_OTHER,
# P_TORRENTS).
# shellcheck disable=SC2034  # used by the drill that sources this
disks_layout() {
  DIR=$1 BACK=$1/back
  TARGET=$DIR/d/游戏/ZQ3 OTHER=$DIR/e/移到这里 CWD=$DIR/sys/cwd
  mkdir -p "$BACK/sys/cwd" "$BACK/d" "$BACK/e/移到这里"
  if [ -n "${WINDOWS:-}" ]; then
    mkdir -p "$BACK/data/AppData"
    DATA=$DIR/data REC_DISK=data REC_DIR=AppData/ZQ3Downloader
    local drive
    for drive in l:data d:d e:e; do
      ln -sfn "$DIR/${drive#*:}" "$WINEPREFIX/dosdevices/${drive%%:*}:"
    done
    P_TARGET='D:\游戏\ZQ3\' P_OTHER='E:\移到这里' P_TORRENTS=$(printf 'Z:%s' "$TORRENTS" | tr '/' '\\')
  else
    mkdir -p "$BACK/sys/data"
    DATA=$DIR/sys/data REC_DISK=sys REC_DIR=data/ZQ3Downloader
    P_TARGET=$TARGET P_OTHER=$OTHER P_TORRENTS=$TORRENTS
  fi
  RECORDS=$BACK/$REC_DISK/$REC_DIR
}

# unix_path PATH: a folder the program named, as a path here (a Windows
# program's drive letters are the disks' mounts).
unix_path() {
  local p=$1
  if [ -n "${WINDOWS:-}" ]; then
    case $p in
      [Dd]:*) p=$DIR/d${p:2} ;;
      [Ee]:*) p=$DIR/e${p:2} ;;
      [Ll]:*) p=$DIR/data${p:2} ;;
      [Zz]:*) p=${p:2} ;;
    esac
    p=${p//\\//}
  fi
  echo "$p"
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
    # Under Wine nothing ever flushes a folder (FlushFileBuffers is fsync of
    # the file, and a folder has no flush on Windows): NTFS commits a new or
    # renamed name with its journal, which a file's flush writes out, and so
    # do the Windows program's disks here (--ordered-names). On the strict
    # rules every name the program made since the mount would go with a cut.
    [ -z "${WINDOWS:-}" ] || peers+=(--ordered-names)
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
  end_wine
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
