# A deployment of the five payload names with sizes of a benchmark's choosing:
# generated content (AES-CTR of zeros under a key per file, so the same bytes
# every time) and its metainfo made by zq3-deploy for the local swarm. Sourced,
# not run.
# shellcheck shell=bash

DEPLOYMENT_FILES=(ZQ3_Full_Setup-1.bin ZQ3_Full_Setup-2.bin ZQ3_Full_Setup-3.bin ZQ3_Full_Setup-4.bin ZQ3_Full_Setup.exe)

# make_deployment DIR DEPLOY MIB...: DIR/payload and DIR/torrents, with file i
# of MIB[i] MiB; kept from an earlier run with the same layout. The tracker and
# web seed are the local swarm's unless DEPLOYMENT_HOST names another publisher
# (tracker on its port 6969, web seed on 8080).
make_deployment() {
  local dir=$1 deploy=$2 payload=$1/payload torrents=$1/torrents i host=${DEPLOYMENT_HOST:-127.0.0.1}
  shift 2
  local mib=("$@") layout="${DEPLOYMENT_FILES[*]} $*${DEPLOYMENT_HOST:+ $host}"
  if [ "$(cat "$payload/.layout" 2>/dev/null)" = "$layout" ] && [ -s "$torrents/1055.torrent" ]; then
    return 0
  fi
  rm -rf "$payload" "$torrents"
  mkdir -p "$payload" "$torrents"
  for i in "${!DEPLOYMENT_FILES[@]}"; do
    # openssl ends on the closed pipe once head has enough.
    { openssl enc -aes-128-ctr -nosalt -K "$(printf '%032x' $((i + 1)))" -iv 0 </dev/zero 2>/dev/null || true; } |
      head -c $((mib[i] << 20)) >"$payload/${DEPLOYMENT_FILES[i]}"
  done
  "$deploy" metainfo --payload "$payload" --out "$torrents" \
    --tracker "http://$host:6969/announce" --webseed "http://$host:8080/" >/dev/null
  echo "$layout" >"$payload/.layout"
}
