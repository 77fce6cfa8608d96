#!/usr/bin/env bash
# Installs the Debian packages the Windows build, its tests and its packages
# need: MinGW-w64 (POSIX threads), zlib for MinGW, Wine, NSIS, the tools to fetch
# and unpack source packages, and the host's Qt for moc, rcc and uic. Idempotent
# and quick when everything is there.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
"$here/scripts/install-deps.sh" \
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev \
  wine wine64 nsis dpkg-dev libboost-dev qt6-base-dev qt6-translations-l10n \
  python3 perl make xvfb xdotool imagemagick locales
# Wine takes the Windows locale, and with it the ANSI code page (936, GBK), from
# the Unix one, which must exist.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi
