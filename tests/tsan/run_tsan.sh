#!/usr/bin/env bash
# Usage: run_tsan.sh SOURCE_DIR TSAN_BUILD_DIR
set -euo pipefail
src=$1 build=$2
cmake -S "$src" -B "$build" -G Ninja -DZQ3_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target zq3_e2e_app e2e_download zq3-deploy
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$src/tests/tsan/suppressions.txt"
export QT_QPA_PLATFORM=offscreen ZQ3_SOURCE_DIR="$src" ZQ3_BINARY_DIR="$build"
export ZQ3_E2E_APP="$build/tests/e2e/app/ZQ3Downloader" ZQ3_DEPLOY="$build/tools/deploy/zq3-deploy"
exec "$src/tools/netns-run" "$build/tests/e2e/e2e_download" \
  downloadAndInstall pauseAndContinue closeWhileDownloading
