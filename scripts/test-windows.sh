#!/usr/bin/env bash
# Builds the Windows program and its tests (scripts/build-windows.sh: packages,
# the cached Windows builds of Qt, libtorrent and OpenSSL, the program) and runs
# them under Wine, each in its own loopback-only network namespace: the platform
# layer's tests and the scenarios of a player (tests/windows/scripted_user.sh).
# The scenarios' deployment is made by the Linux build's zq3-deploy and the power
# cut's drive is its zq3-faultfs, both built here when missing. Extra arguments
# go to ctest.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZQ3_WINDOWS_BUILD_DIR:-$here/build-windows}
linux_build=${ZQ3_BUILD_DIR:-$here/build}

"$here/scripts/build-windows.sh" -DZQ3_LINUX_BUILD_DIR="$linux_build"
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$linux_build" -G Ninja >/dev/null
cmake --build "$linux_build" --target zq3-deploy zq3-faultfs >/dev/null
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
