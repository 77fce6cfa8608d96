#!/usr/bin/env bash
# Builds the application and the end-to-end test with ThreadSanitizer in a tree of
# its own and runs the main end-to-end scenarios. Fails when the scenarios fail or
# when the sanitizer reported a race in which this project's code takes part.
# Usage: run_tsan.sh SOURCE_DIR TSAN_BUILD_DIR
set -euo pipefail
src=$1 build=$2
mkdir -p "$build"
# The build's own output is kept, and shown only when it fails.
cmake -S "$src" -B "$build" -G Ninja -DZQ3_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  >"$build/configure.log" 2>&1 || { tail -n 40 "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" --target zq3_e2e_app e2e_download zq3-deploy \
  >"$build/build.log" 2>&1 || { grep -E 'error|FAILED' "$build/build.log" | head -n 40; exit 1; }

reports=$build/tsan-reports
rm -rf "$reports" && mkdir -p "$reports"
# Reports go to files and are judged below; the exit codes stay the programs' own
# (the end-to-end checks expect the application's 0).
export TSAN_OPTIONS="halt_on_error=0 exitcode=0 second_deadlock_stack=1 log_path=$reports/report"
export QT_QPA_PLATFORM=offscreen ZQ3_SOURCE_DIR="$src" ZQ3_BINARY_DIR="$build"
export ZQ3_E2E_CLOSE_BOUND_MS=15000
# The resume records stay in the tree, as for every test run by CTest.
export XDG_DATA_HOME=$build/test-data
export ZQ3_E2E_APP="$build/tests/e2e/app/ZQ3Downloader" ZQ3_DEPLOY="$build/tools/deploy/zq3-deploy"
status=0
"$src/tools/netns-run" "$build/tests/e2e/e2e_download" \
  downloadAndInstall pauseAndContinue exits || status=$?

if compgen -G "$reports/report*" >/dev/null; then
  python3 "$src/tests/tsan/project_races.py" "$src" "$reports"/report* || exit 1
fi
exit "$status"
