#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, and any
# further packages named as arguments. Idempotent and quick when everything is
# already there.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev libtorrent-rasterbar-dev libboost-dev
  fonts-wqy-microhei
  opentracker nginx aria2 mktorrent openssl ca-certificates
  xvfb xauth libx11-6 libxtst6 iproute2 util-linux curl shellcheck python3
  qt6-svg-dev
  dpkg-dev file desktop-file-utils appstream
  qt6-wayland weston x11-utils xdotool libxext6 openbox
  qt6-translations-l10n qt6-xdgdesktopportal-platformtheme dbus-daemon dunst imagemagick
  locales strace fuse3 libfuse3-dev
  at-spi2-core dbus-bin
  vde2 nftables miniupnpd iputils-ping
  "$@"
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
# The packaged UPnP daemon must not run on its own: the simulated internet starts
# its own copies inside its routers.
if [ -d /run/systemd/system ] && systemctl is-enabled miniupnpd >/dev/null 2>&1; then
  $SUDO systemctl disable --now miniupnpd >/dev/null 2>&1 || true
fi
