#!/usr/bin/env bash
# Fuzzes the settings-file reader, the metainfo loading path, the resume
# records, the extensions' wire parsers and the links page's reading with libFuzzer
# for a bounded time each, starting from the committed corpus. Builds its own tree
# with clang (build-fuzz/). New inputs that add coverage are kept in
# build-fuzz/corpus/; a crash is kept in build-fuzz/artifacts/ and fails the run
# (add it to tests/fuzz/corpus/<target>/ to make it a regular test case).
# Not part of the tests. Usage: tests/fuzz/run_fuzz.sh [SECONDS_PER_TARGET]  (default 60)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
build=$src/build-fuzz
"$src/scripts/install-deps.sh" clang libclang-rt-14-dev
mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$src" -B "$build" -G Ninja -DZQ3_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1 ||
  { tail -n 30 "$build/configure.log"; exit 1; }
targets=(settings_reader metainfo resume_record tracker_exchange_wire metadata_transfer_wire links_page)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}" \
  >"$build/build.log" 2>&1 || { grep -E 'error|FAILED' "$build/build.log" | head -n 30; exit 1; }

status=0
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target artifacts=$build/artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  cp -n "$src/tests/fuzz/corpus/$target"/* "$corpus"/ 2>/dev/null || true
  extra=() env=()
  if [ "$target" = links_page ]; then
    # A page that takes more than 10 s to read in and lay out counts as a fault;
    # leaks are not looked for (Qt keeps its font caches for the process's life).
    extra=(-timeout=10 -max_len=8192)
    env=(QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0)
  fi
  echo "fuzzing $target for $seconds s"
  # No session is made, but the rule holds for every run: a namespace of its own.
  if ! env "${env[@]}" "$src/tools/netns-run" "$build/tests/fuzz/fuzz_$target" \
      -max_total_time="$seconds" -rss_limit_mb=2048 "${extra[@]}" \
      -artifact_prefix="$artifacts/" "$corpus" 2>"$build/$target.log"; then
    echo "fuzz_$target found a problem:" >&2
    tail -n 40 "$build/$target.log" >&2
    status=1
  fi
  tail -n 2 "$build/$target.log"
done
exit "$status"
