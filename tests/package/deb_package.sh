#!/usr/bin/env bash
# The Debian package made by CPack from the built tree.
#   deb_package.sh build      cpack into $ZQ3_TEST_DIR/deb (77: no dpkg tools)
#   deb_package.sh contents   its files (dpkg -x into a scratch root) and its
#                             dependencies as dpkg-shlibdeps found them
#   deb_package.sh starts     the unpacked program starts on a private X server,
#                             shows its window with the class the entry names,
#                             keeps running, and ends on SIGTERM
set -euo pipefail
dir=$ZQ3_TEST_DIR/deb
id=$ZQ3_APP_ID
fail() { echo "FAIL: $*" >&2; exit 1; }
the_deb() {
  local debs=("$dir"/zq3-downloader_*.deb)
  if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "no single package in $dir"; fi
  echo "${debs[0]}"
}

case ${1:?step} in
build)
  for tool in dpkg-deb dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
  done
  rm -rf "$dir" && mkdir -p "$dir"
  "$CPACK_COMMAND" --config "$ZQ3_BINARY_DIR/CPackConfig.cmake" -B "$dir" >"$dir/cpack.log" 2>&1 ||
    { cat "$dir/cpack.log"; fail "cpack"; }
  deb=$(the_deb)
  echo "built $deb"
  dpkg-deb -I "$deb"
  ;;
contents)
  deb=$(the_deb)
  root=$dir/root
  rm -rf "$root" && dpkg -x "$deb" "$root"
  actual=$(cd "$root" && find . -type f -printf '%P\n' | LC_ALL=C sort)
  expected=$(LC_ALL=C sort <<EOT
usr/bin/ZQ3Downloader
usr/share/applications/$id.desktop
usr/share/icons/hicolor/16x16/apps/$id.png
usr/share/icons/hicolor/24x24/apps/$id.png
usr/share/icons/hicolor/32x32/apps/$id.png
usr/share/icons/hicolor/48x48/apps/$id.png
usr/share/icons/hicolor/64x64/apps/$id.png
usr/share/icons/hicolor/128x128/apps/$id.png
usr/share/icons/hicolor/256x256/apps/$id.png
usr/share/icons/hicolor/scalable/apps/$id.svg
usr/share/metainfo/$id.metainfo.xml
EOT
)
  [ "$actual" = "$expected" ] || fail "package files differ:"$'\n'"$actual"
  # The same bytes as the tree holds, but for the stripped program.
  for f in usr/share/metainfo/$id.metainfo.xml usr/share/applications/$id.desktop; do
    cmp "$root/$f" "$ZQ3_BINARY_DIR/desktop/$(basename "$f")" || fail "$f differs from the build's"
  done
  file -b "$root/usr/bin/ZQ3Downloader" | grep -q ', stripped' || fail "the program is not stripped"

  depends=$(dpkg-deb -f "$deb" Depends)
  recommends=$(dpkg-deb -f "$deb" Recommends)
  echo "Depends: $depends"
  echo "Recommends: $recommends"
  # The package names alone, one a line (alternatives too).
  depends_names=$(sed 's/ ([^)]*)//g; s/ *[,|] */\n/g' <<<"$depends")
  # Found from the linked libraries: Qt 6's, libtorrent's, the C++ runtime's.
  for lib in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libtorrent-rasterbar2.0 libstdc++6 libc6; do
    grep -qxF "$lib" <<<"$depends_names" || fail "Depends lacks $lib"
  done
  # Every shared library the program needs belongs to a package it depends on.
  while read -r soname; do
    pkg=$(dpkg -S "*/$soname" 2>/dev/null | head -n 1 | cut -d: -f1) || true
    [ -n "$pkg" ] || fail "no package holds $soname"
    grep -qxF "$pkg" <<<"$depends_names" || fail "Depends lacks $pkg (for $soname)"
  done < <(objdump -p "$root/usr/bin/ZQ3Downloader" | awk '/NEEDED/ { print $2 }')
  grep -qxF "qt6-translations-l10n" <<<"$depends_names" || fail "Depends lacks Qt's catalogue"
  for pkg in fonts-wqy-microhei qt6-xdgdesktopportal-platformtheme xdg-desktop-portal; do
    grep -q "$pkg" <<<"$recommends" || fail "$pkg is not recommended"
  done
  ! grep -q "fonts-wqy-microhei" <<<"$depends" || fail "the font is a recommendation, not a dependency"
  ;;
starts)
  deb=$(the_deb)
  for tool in Xvfb xdotool xprop; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
  done
  work=$(mktemp -d)
  app=
  xvfb=
  cleanup() {
    [ -z "$app" ] || kill -9 "$app" 2>/dev/null || true
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
  }
  trap cleanup EXIT
  dpkg -x "$deb" "$work/root"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -nolisten unix 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
  mkdir -p "$work/home" "$work/run" "$work/cwd" && chmod 700 "$work/run"
  DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
  export DISPLAY
  # No LD_LIBRARY_PATH, no plugin path: the program finds the system's Qt by itself.
  (cd "$work/cwd" && exec env -u LD_LIBRARY_PATH -u QT_PLUGIN_PATH HOME="$work/home" \
     XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb "$work/root/usr/bin/ZQ3Downloader") >"$work/app.log" 2>&1 &
  app=$!
  win=
  for _ in $(seq 150); do
    win=$(xdotool search --onlyvisible --name 'ZQ3官方下载器' 2>/dev/null | head -n 1) || true
    [ -n "$win" ] && break
    kill -0 "$app" 2>/dev/null || { cat "$work/app.log"; fail "the program ended"; }
    sleep 0.1
  done
  [ -n "$win" ] || { cat "$work/app.log"; fail "no window"; }
  class=$(xprop -id "$win" WM_CLASS)
  echo "$class"
  entry_class=$(sed -n 's/^StartupWMClass=//p' "$work/root/usr/share/applications/$id.desktop")
  [ "$class" = "WM_CLASS(STRING) = \"ZQ3Downloader\", \"$entry_class\"" ] || fail "WM_CLASS is not $entry_class"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  if [ "$WIDTH" != 700 ] || [ "$HEIGHT" != 492 ]; then fail "window is ${WIDTH}x$HEIGHT"; fi
  sleep 3
  kill -0 "$app" 2>/dev/null || { cat "$work/app.log"; fail "the program did not keep running"; }
  # SIGTERM closes the window as a close request does; the process ends by itself.
  kill -TERM "$app"
  for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app" 2>/dev/null; then fail "the program did not end on SIGTERM"; fi
  wait "$app" && status=0 || status=$?
  app=
  [ "$status" -eq 0 ] || { cat "$work/app.log"; fail "exit status $status"; }
  ;;
*)
  fail "unknown step $1"
  ;;
esac
