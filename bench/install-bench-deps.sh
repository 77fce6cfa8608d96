#!/usr/bin/env bash
# Installs the Debian packages the benchmarks need on top of the build and test
# ones (scripts/install-deps.sh): the other BitTorrent clients that can make up
# the swarm, and the X headers for the window's first-frame grabber (Xvfb comes
# with the test packages). Idempotent and quick when
# everything is already there. Not part of the tests.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
pkgs=(
  qbittorrent-nox transmission-daemon transmission-cli
  libx11-dev libxext-dev
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
# The packaged daemon must not run on its own: the swarm starts its own copies.
if [ -d /run/systemd/system ] && systemctl is-enabled transmission-daemon >/dev/null 2>&1; then
  $SUDO systemctl disable --now transmission-daemon >/dev/null 2>&1 || true
fi
