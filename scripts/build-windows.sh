#!/usr/bin/env bash
# Builds the Windows program, cross-compiled here with MinGW-w64:
#   1. installs the packages it needs (apt, quick when they are there);
#   2. builds OpenSSL, libtorrent-rasterbar and Qt for Windows from Debian's own
#      source packages, once, into a cache outside the tree
#      ($ZQ3_WINDOWS_CACHE, default ~/.cache/zq3-windows; later runs reuse it);
#   3. builds the program and its tests into build-windows/ ($ZQ3_WINDOWS_BUILD_DIR)
#      and the two packages (portable zip and installer) into build-windows/packages/.
# Extra arguments go to cmake's configuration, e.g. -DCMAKE_BUILD_TYPE=Release
# -DZQ3_DEPLOYMENT_DIR=... -DZQ3_WEB_HOST=... for a publisher's packages.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/windows/env.sh"
build=${ZQ3_WINDOWS_BUILD_DIR:-$here/build-windows}

"$here/scripts/windows/install-packages.sh"
"$here/scripts/windows/build-deps.sh"

# Qt's own Chinese texts for runs from the build tree (the packages carry their
# copy): the distribution's catalogue of the same Qt version.
install -D -m 644 /usr/share/qt6/translations/qtbase_zh_CN.qm "$ZQ3_WINDOWS_PREFIX/translations/qtbase_zh_CN.qm"

. "$here/scripts/compiler-cache.sh"
start=$SECONDS
cmake -S "$here" -B "$build" -G Ninja "${compiler_cache_args[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw-w64.cmake" \
  -DZQ3_WINDOWS_PREFIX="$ZQ3_WINDOWS_PREFIX" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  "$@" >/dev/null
cmake --build "$build" -j "${ZQ3_JOBS:-$(nproc)}"
log=$build/packages.log
if ! cmake --build "$build" --target zq3-packages >"$log" 2>&1; then
  cat "$log"
  exit 1
fi
grep -E -A3 'portable zip|installer:|CMake Warning' "$log" | grep -v '^--$' || true
echo "program built in $((SECONDS - start)) s: $build/ZQ3Downloader.exe"
