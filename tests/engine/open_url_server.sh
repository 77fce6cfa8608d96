#!/usr/bin/env bash
# Runs the page notifications' test under Wine against nginx started here, on
# the Linux side, with the test's own configuration (open_url_nginx.conf): the
# Windows program does not start it itself, as it does on Linux.
#   open_url_server.sh TEST.exe [ARG...]
# Runs inside scripts/windows/wine-run --sh (loopback only); ZQ3_SOURCE_DIR is
# the source tree. The test finds the server's folder in ZQ3_TEST_WEB_DIR.
set -euo pipefail
: "${ZQ3_SOURCE_DIR:?}"
dir=$(mktemp -d "${TMPDIR:-/var/tmp}/zq3-open-url.XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
sed "s|@DIR@|$dir|g" "$ZQ3_SOURCE_DIR/tests/engine/open_url_nginx.conf" >"$dir/nginx.conf"
nginx -p "$dir" -c "$dir/nginx.conf" 2>"$dir/stderr.log" &
pid=$!
for _ in $(seq 100); do
  curl -s -o /dev/null -m 1 http://127.0.0.1:8080/missing && break
  sleep 0.1
done
ZQ3_TEST_WEB_DIR=$(printf 'Z:%s' "$dir" | tr '/' '\\') wine "$@"
