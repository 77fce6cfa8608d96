#!/usr/bin/env bash
# Installs the Debian packages the benchmarks need on top of the build and test
# ones: the other BitTorrent clients that can make up the swarm, and the X headers
# for the window's first-frame grabber (Xvfb comes with the test packages), and
# inotifywait for the fault drill.
# Idempotent and quick when everything is already there. Not part of the tests.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" qbittorrent-nox transmission-daemon transmission-cli \
  libx11-dev libxext-dev inotify-tools
# The packaged daemon must not run on its own: the swarm starts its own copies.
if [ -d /run/systemd/system ] && systemctl is-enabled transmission-daemon >/dev/null 2>&1; then
  SUDO=
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO systemctl disable --now transmission-daemon >/dev/null 2>&1 || true
fi
