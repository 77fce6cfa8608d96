#!/usr/bin/env bash
# Installs what is missing, builds, and opens the downloader on its embedded demo
# deployment inside a loopback-only network namespace.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found. Run this from a desktop session, or start a virtual one, e.g.:" >&2
  echo "  Xvfb :99 & DISPLAY=:99 $0" >&2
  exit 1
fi
cd "${ZQ3_RUN_DIR:-$here/build}"
exec "$here/tools/netns-run" "$here/build/ZQ3Downloader"
