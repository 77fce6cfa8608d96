#!/usr/bin/env bash
# Builds OpenSSL, libtorrent-rasterbar and Qt for 64-bit Windows (MinGW-w64) from
# Debian's source packages, once, into $ZQ3_WINDOWS_CACHE/prefix. A dependency
# whose stamp names the same source version and recipe is not built again.
#
# Usage: scripts/windows/build-deps.sh           (the packages must be installed
#        already; scripts/build-windows.sh does that first)
#        scripts/windows/build-deps.sh --check   exit status 0 when all three are
#        built by the current recipes, 1 otherwise; builds nothing
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/scripts/windows/env.sh"

jobs=${ZQ3_JOBS:-$(nproc)}
toolchain=$here/cmake/toolchain-mingw-w64.cmake
src_root=$ZQ3_WINDOWS_CACHE/src
work_root=$ZQ3_WINDOWS_CACHE/work
stamps=$ZQ3_WINDOWS_PREFIX/.stamps
mkdir -p "$src_root" "$work_root" "$stamps" "$ZQ3_WINDOWS_PREFIX"

# The recipe numbers change whenever the options below change, so that the
# cache is rebuilt exactly then.
openssl_recipe=2
libtorrent_recipe=1
qt_recipe=2

# Boost is header-only for libtorrent 2.0; its headers from libboost-dev are seen
# through a folder of their own, never through /usr/include.
mkdir -p "$ZQ3_WINDOWS_PREFIX/boost-include"
ln -sfn /usr/include/boost "$ZQ3_WINDOWS_PREFIX/boost-include/boost"

ensure_deb_src() {
  # apt-get source needs deb-src entries for the suites the machine installs from.
  if apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources; then
    return
  fi
  local sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  local list=/etc/apt/sources.list.d/zq3-deb-src.sources
  echo "adding deb-src entries ($list)"
  {
    for f in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list; do
      [ -f "$f" ] || continue
      if grep -q '^Types:' "$f"; then
        # deb822: copy each Debian stanza with Types: deb-src
        awk 'BEGIN{RS="";ORS="\n\n"} /Types:[^\n]*deb/ && /debian/ {sub(/Types:[^\n]*/,"Types: deb-src"); print}' "$f"
      else
        sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' "$f"
      fi
    done
  } | $sudo tee "$list" >/dev/null
  $sudo apt-get update -qq
}

# fetch_source PACKAGE: unpacks Debian's source package (with Debian's patches)
# into $src_root and prints the folder. Tries the candidate version first, then
# every other version the archive lists, newest first.
fetch_source() {
  local pkg=$1 versions v dir
  versions=$(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p' | sort -rV | uniq)
  for v in $versions; do
    dir=$src_root/$pkg-$v
    if [ -f "$dir/.unpacked" ]; then echo "$dir"; return; fi
    local dl=$src_root/dl-$pkg-$v
    rm -rf "$dl" && mkdir -p "$dl"
    if (cd "$dl" && apt-get source -qq --download-only "$pkg=$v" >/dev/null 2>&1); then
      rm -rf "$dir"
      dpkg-source --no-check -x "$dl"/*.dsc "$dir" >/dev/null
      rm -rf "$dl" "$src_root"/*.orig.tar.*
      touch "$dir/.unpacked"
      echo "$dir"
      return
    fi
    rm -rf "$dl"
  done
  echo "no source of $pkg could be fetched (versions tried: $versions)" >&2
  return 1
}

source_version() { basename "$1" | sed "s/^$2-//"; }

# up_to_date NAME VERSION RECIPE
up_to_date() { [ "$(cat "$stamps/$1" 2>/dev/null)" = "$2 recipe $3" ]; }
mark_built() { echo "$2 recipe $3" >"$stamps/$1"; }

report() { printf '%-22s %-24s %s\n' "$1" "$2" "$3"; }

build_openssl() {
  local dir v b start
  dir=$(fetch_source openssl); v=$(source_version "$dir" openssl)
  if up_to_date openssl "$v" $openssl_recipe; then report openssl "$v" cached; return; fi
  start=$SECONDS
  b=$work_root/openssl
  rm -rf "$b" && cp -a "$dir" "$b"
  (
    cd "$b"
    # The mingw64 target with the POSIX-thread compilers; libraries only.
    CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar \
    RANLIB=x86_64-w64-mingw32-ranlib RC=x86_64-w64-mingw32-windres \
      ./Configure mingw64 shared no-tests no-comp no-engine \
        --prefix="$ZQ3_WINDOWS_PREFIX" --libdir=lib
    # The folders the library reads its configuration, modules and engines from
    # are compiled in. Configure would make them this machine's POSIX paths, which
    # Windows roots on the current drive (C:\root\.cache\...), where any user may
    # make folders; these are OpenSSL's own Windows defaults, writable only by an
    # administrator. (The program also tells OpenSSL to read no configuration.)
    dirs=(OPENSSLDIR='C:/Program Files/Common Files/SSL'
          ENGINESDIR='C:/Program Files/OpenSSL/lib/engines-3'
          MODULESDIR='C:/Program Files/OpenSSL/lib/ossl-modules')
    make -s -j"$jobs" "${dirs[@]}" build_libs
    make -s "${dirs[@]}" install_dev install_runtime_libs
  ) >"$b.build.log" 2>&1 || { tail -40 "$b.build.log"; return 1; }
  rm -rf "$b" "$b.build.log"
  mark_built openssl "$v" $openssl_recipe
  report openssl "$v" "built in $((SECONDS - start)) s"
}

build_libtorrent() {
  local dir v b start
  dir=$(fetch_source libtorrent-rasterbar); v=$(source_version "$dir" libtorrent-rasterbar)
  if up_to_date libtorrent "$v" $libtorrent_recipe; then report libtorrent-rasterbar "$v" cached; return; fi
  start=$SECONDS
  b=$work_root/libtorrent
  rm -rf "$b"
  # The same options as Debian's own build, for Windows: shared library, OpenSSL
  # for SHA-1, protocol encryption and HTTPS trackers and web seeds.
  cmake -S "$dir" -B "$b" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZQ3_WINDOWS_PREFIX="$ZQ3_WINDOWS_PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$ZQ3_WINDOWS_PREFIX" \
    -DBUILD_SHARED_LIBS=ON -Dencryption=ON -Dgnutls=OFF -Ddeprecated-functions=ON \
    -Dpython-bindings=OFF -Dbuild_tests=OFF -Dbuild_examples=OFF -Dbuild_tools=OFF \
    -DOPENSSL_ROOT_DIR="$ZQ3_WINDOWS_PREFIX" >"$b.configure.log" 2>&1 \
    || { tail -30 "$b.configure.log"; return 1; }
  grep -q 'TORRENT_USE_OPENSSL' "$b/build.ninja" \
    || { echo "libtorrent: OpenSSL was not found for the Windows build" >&2; return 1; }
  cmake --build "$b" -j "$jobs" >"$b.build.log" 2>&1 || { tail -40 "$b.build.log"; return 1; }
  cmake --install "$b" >/dev/null
  rm -rf "$b" "$b".*.log
  mark_built libtorrent "$v" $libtorrent_recipe
  report libtorrent-rasterbar "$v" "built in $((SECONDS - start)) s"
}

build_qt() {
  local dir v b start
  dir=$(fetch_source qt6-base); v=$(source_version "$dir" qt6-base)
  if up_to_date qt6-base "$v" $qt_recipe; then report qt6-base "$v" cached; return; fi
  start=$SECONDS
  b=$work_root/qt6-base
  rm -rf "$b"
  # Core, Gui, Widgets, Network (Schannel TLS), Test and the Windows platform
  # plugin; the host's Qt of the same version provides moc, rcc and uic. Wintab's
  # headers are not in Debian's source (tablet events off); zlib is MinGW's.
  # Fonts come from the GDI font database, Qt's default on Windows: the
  # DirectWrite 3 one would need Direct2D, which is off.
  cmake -S "$dir" -B "$b" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZQ3_WINDOWS_PREFIX="$ZQ3_WINDOWS_PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$ZQ3_WINDOWS_PREFIX" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF \
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_freetype=OFF -DFEATURE_fontconfig=OFF \
    -DFEATURE_openssl=OFF -DINPUT_openssl=no -DFEATURE_schannel=ON \
    -DFEATURE_system_zlib=ON -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF \
    -DFEATURE_icu=OFF -DFEATURE_glib=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF \
    >"$b.configure.log" 2>&1 || { tail -40 "$b.configure.log"; return 1; }
  cmake --build "$b" -j "$jobs" >"$b.build.log" 2>&1 || { grep -m5 -B2 -A10 'FAILED\|error:' "$b.build.log"; return 1; }
  cmake --install "$b" >/dev/null
  rm -rf "$b" "$b".*.log
  mark_built qt6-base "$v" $qt_recipe
  report qt6-base "$v" "built in $((SECONDS - start)) s"
}

if [ "${1:-}" = --check ]; then
  for stamp in openssl:$openssl_recipe libtorrent:$libtorrent_recipe qt6-base:$qt_recipe; do
    grep -q " recipe ${stamp#*:}\$" "$stamps/${stamp%%:*}" 2>/dev/null || exit 1
  done
  exit 0
fi

ensure_deb_src
echo "Windows dependencies in $ZQ3_WINDOWS_PREFIX"
total=$SECONDS
build_openssl
build_libtorrent
build_qt
echo "dependencies ready in $((SECONDS - total)) s"
