# Reads metainfo files through aria2c's file listing. Sourced, not run.
# shellcheck shell=bash

# info_hash FILE.torrent: the 40-digit hex info-hash.
info_hash() {
  local h
  h=$(aria2c --no-conf=true -S "$1" 2>/dev/null | sed -n 's/^Info Hash: //p')
  [[ $h =~ ^[0-9a-f]{40}$ ]] || die "$1: not a readable metainfo file"
  echo "$h"
}

# torrent_files FILE.torrent: one "SIZE PATH" line per payload file, PATH relative
# to the download folder.
torrent_files() {
  aria2c --no-conf=true -S "$1" 2>/dev/null | awk '
    /^ *[0-9]+\|/ { sub(/^ *[0-9]+\|/, ""); sub(/^\.\//, ""); path = $0; next }
    /^ *\|/ && path != "" {
      if (match($0, /\([0-9,]+\)/)) {
        size = substr($0, RSTART + 1, RLENGTH - 2); gsub(/,/, "", size)
        print size, path
      }
      path = ""
    }'
}

# url_escape_hash HEX: the info-hash percent-encoded for a tracker query.
url_escape_hash() {
  local hex=$1 out='' i
  for ((i = 0; i < ${#hex}; i += 2)); do out+="%${hex:i:2}"; done
  echo "$out"
}

# list_torrents DIR: the .torrent files in DIR, sorted, one a line (none for "").
list_torrents() {
  [ -n "$1" ] || return 0
  find "$1" -maxdepth 1 -type f -name '*.torrent' | LC_ALL=C sort
}
