# shellcheck shell=bash
# Sourced by the build scripts: compiles through ccache when it is there, so a
# fresh checkout (CI's clean clone, a second worktree) reuses what any checkout
# of the same sources compiled before. Paths are hashed relative to the
# checkout, so the cache holds across folders. Sets compiler_cache_args for cmake.
# shellcheck disable=SC2034  # read by the script that sources this one
compiler_cache_args=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$here} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
  compiler_cache_args=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
