#!/usr/bin/env bash
# Configures and builds into build/ (or $ZQ3_BUILD_DIR). Extra arguments go to cmake.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZQ3_BUILD_DIR:-$here/build}
. "$here/scripts/compiler-cache.sh"
cmake -S "$here" -B "$build" -G Ninja "${compiler_cache_args[@]}" "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
