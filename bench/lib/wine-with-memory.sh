#!/usr/bin/env bash
# Inside one Wine session (scripts/windows/wine-run --sh): runs the Windows
# program with bench/wine_memory.c's probe beside it, which writes what Wine
# reports of the program's memory to OUT (a Windows path) once it ends.
#   wine-with-memory.sh PROBE OUT PROGRAM.exe [ARG...]
probe=$1 out=$2
shift 2
name=$(basename "$1" .exe)
wine "$probe" "$name" "$out" </dev/null >/dev/null 2>&1 &
wine "$@"
rc=$?
wait
exit "$rc"
