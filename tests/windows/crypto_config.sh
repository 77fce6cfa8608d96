#!/usr/bin/env bash
# OpenSSL's configuration cannot be planted in the Windows program:
#   - the OpenSSL of the package has Windows folders compiled in, writable only by
#     an administrator, and no file of the package names the build machine's
#     folders (which Windows would root on the current drive: C:\root\...);
#   - a configuration planted both there and at the build machine's old folder,
#     naming a module that leaves a marker when it is loaded, is read by a
#     program that lets OpenSSL read its configuration (the module is loaded),
#     but not by the packaged downloader, whose session is running.
#
# Runs inside scripts/windows/wine-run --sh. Environment: ZQ3_PACKAGES (the
# folder of the packages), ZQ3_PLANTED_MODULE (tests/windows/planted_module.cpp
# built), ZQ3_CONFIG_READER (tests/windows/crypto_config_reader.cpp built).
set -euo pipefail
: "${ZQ3_PACKAGES:?}" "${ZQ3_PLANTED_MODULE:?}" "${ZQ3_CONFIG_READER:?}" "${WINEPREFIX:?}" "${ZQ3_WINDOWS_PREFIX:?}"
zip=$(ls "$ZQ3_PACKAGES"/ZQ3Downloader-*-win64.zip)
root=$(mktemp -d "${TMPDIR:-/var/tmp}/zq3-wine-crypto.XXXXXX")
xvfb_pid= program=
cleanup() {
  [ -z "$program" ] || kill "$program" 2>/dev/null || true
  wineserver --kill >/dev/null 2>&1 || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
drive_c=$WINEPREFIX/drive_c

(cd "$root" && unzip -q "$zip")
unpacked=$root/ZQ3Downloader

echo "== the folders compiled into the package"
crypto=$(ls "$unpacked"/libcrypto-*.dll)
for dir in OPENSSLDIR MODULESDIR ENGINESDIR; do
  line=$(strings -a "$crypto" | grep -m1 "^$dir: " || true)
  [[ "$line" =~ ^$dir:\ \"C:/Program\ Files/ ]] || fail "libcrypto's $dir is not an administrator's folder: ${line:-missing}"
  echo "$line"
done
for f in $(find "$unpacked" -name '*.dll' -o -name '*.exe'); do
  ! strings -a "$f" | grep -qF "$ZQ3_WINDOWS_PREFIX" ||
    fail "$(basename "$f") names the build machine's folder $ZQ3_WINDOWS_PREFIX"
done
echo "no file of the package names $ZQ3_WINDOWS_PREFIX"

# plant FOLDER NAME: a configuration FOLDER/openssl.cnf naming the module
# C:/zq3-planted/NAME/planted.dll (OpenSSL takes a backslash as an escape).
plant() {
  local folder=$1 name=$2
  mkdir -p "$folder" "$drive_c/zq3-planted/$name"
  cp "$ZQ3_PLANTED_MODULE" "$drive_c/zq3-planted/$name/planted.dll"
  printf '%s\n' 'openssl_conf = planted_init' '[planted_init]' 'providers = planted_providers' \
    '[planted_providers]' 'planted = planted_provider' '[planted_provider]' \
    "module = C:/zq3-planted/$name/planted.dll" 'activate = 1' >"$folder/openssl.cnf"
}
loaded() { [ -e "$drive_c/zq3-planted/$1/module-loaded.txt" ]; }

compiled=$(wine "$ZQ3_CONFIG_READER" 2>/dev/null | sed -n 's/^OPENSSLDIR: "\(.*\)"\r\?$/\1/p')
[ -n "$compiled" ] || fail "the reader did not print OpenSSL's folder"
plant "$drive_c/${compiled#C:/}" compiled
plant "$drive_c$ZQ3_WINDOWS_PREFIX/ssl" build-machine

echo "== a program that reads the configuration loads the planted module"
wine "$ZQ3_CONFIG_READER" >/dev/null 2>&1 || true
loaded compiled || fail "the reader did not load the module planted in $compiled: the test shows nothing"
rm -f "$drive_c/zq3-planted/compiled/module-loaded.txt"
echo "loaded from $compiled/openssl.cnf"

echo "== the packaged downloader loads nothing"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -nolisten unix 3>"$root/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$root/display" ] && break; sleep 0.1; done
export DISPLAY=:$(tr -d '[:space:]' <"$root/display")
(cd "$unpacked" && exec wine ./ZQ3Downloader.exe >/dev/null 2>&1) &
program=$!
# The session listens once it runs; OpenSSL has started by then.
none_loaded() {
  for name in compiled build-machine; do
    ! loaded "$name" || fail "the downloader loaded the module planted for the $name folder${1:-}"
  done
}
for _ in $(seq 600); do
  [ -n "$(ss -Hltn 2>/dev/null)" ] && break
  kill -0 "$program" 2>/dev/null || { none_loaded " (and ended)"; fail "the downloader ended at once"; }
  sleep 0.1
done
[ -n "$(ss -Hltn 2>/dev/null)" ] || fail "the downloader's session did not listen within 60 s"
sleep 3
none_loaded
echo "the session runs (listening on $(ss -Hltn | awk '{print $4}' | tr '\n' ' ')); neither module was loaded"
echo PASS
