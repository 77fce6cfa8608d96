#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (each test in its own
# loopback-only network namespace).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
cd "${ZQ3_BUILD_DIR:-$here/build}"
ctest --output-on-failure -j "$(nproc)" "$@"
