#!/usr/bin/env bash
# The program installed with `cmake --install` into a scratch prefix, and its
# desktop files checked by the desktop's own validators.
#   installed_files.sh install                 installs into $ZQ3_TEST_DIR/installed
#   installed_files.sh layout                  the files, and what ties them together
#   installed_files.sh desktop-file-validate   the desktop entry (77: tool missing)
#   installed_files.sh appstreamcli            the AppStream data (77: tool missing)
set -euo pipefail
prefix=$ZQ3_TEST_DIR/installed
id=$ZQ3_APP_ID
entry=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
fail() { echo "FAIL: $*" >&2; exit 1; }

case ${1:?step} in
install)
  rm -rf "$prefix"
  "$CMAKE_COMMAND" --install "$ZQ3_BINARY_DIR" --prefix "$prefix"
  ;;
layout)
  expected=(
    "bin/ZQ3Downloader"
    "share/applications/$id.desktop"
    "share/icons/hicolor/128x128/apps/$id.png"
    "share/icons/hicolor/16x16/apps/$id.png"
    "share/icons/hicolor/24x24/apps/$id.png"
    "share/icons/hicolor/256x256/apps/$id.png"
    "share/icons/hicolor/32x32/apps/$id.png"
    "share/icons/hicolor/48x48/apps/$id.png"
    "share/icons/hicolor/64x64/apps/$id.png"
    "share/icons/hicolor/scalable/apps/$id.svg"
    "share/metainfo/$id.metainfo.xml"
  )
  actual=$(cd "$prefix" && find . -type f -printf '%P\n' | LC_ALL=C sort)
  [ "$actual" = "$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)" ] ||
    fail "installed files differ:"$'\n'"$actual"
  [ -x "$prefix/bin/ZQ3Downloader" ] || fail "the program is not executable"
  # Each fixed-size icon is of its folder's size.
  for png in "$prefix"/share/icons/hicolor/*x*/apps/"$id".png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    dims=$(file -b "$png" | sed -n 's/^PNG image data, \([0-9]*\) x \([0-9]*\),.*/\1x\2/p')
    [ "$dims" = "$size" ] || fail "$png is $dims"
  done
  # The entry names the icon, the program and the window's X11 class; the AppStream
  # data names the entry.
  grep -qx "Icon=$id" "$entry" || fail "Icon is not $id"
  grep -qx "Exec=ZQ3Downloader" "$entry" || fail "Exec"
  grep -qx "StartupWMClass=ZQ3Downloader" "$entry" || fail "StartupWMClass"
  grep -qx "Name=ZQ3官方下载器" "$entry" || fail "Name"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "launchable"
  grep -q "<id>$id</id>" "$metainfo" || fail "component id"
  ;;
desktop-file-validate)
  command -v desktop-file-validate >/dev/null || { echo "desktop-file-validate is not installed"; exit 77; }
  out=$(desktop-file-validate "$entry" 2>&1) || fail "$out"
  # Hints are advice; errors and warnings fail.
  if grep -E ': (error|warning):' <<<"$out"; then fail "desktop-file-validate"; fi
  echo "${out:-valid}"
  ;;
appstreamcli)
  command -v appstreamcli >/dev/null || { echo "appstreamcli is not installed"; exit 77; }
  appstreamcli validate --no-net "$metainfo"
  # The validator of installed trees also checks the entry and the icon together.
  appstreamcli validate-tree --no-net "$prefix" 2>&1 | tee "$ZQ3_TEST_DIR/validate-tree.txt"
  ;;
*)
  fail "unknown step $1"
  ;;
esac
