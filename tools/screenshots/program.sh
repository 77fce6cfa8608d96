#!/usr/bin/env bash
# Pictures of the real program as a user drives it on the embedded demo
# deployment: a virtual X server (Xvfb, 1366x768), the local demo swarm (tracker,
# nginx web seed and pages, two aria2 peers) and build/ZQ3Downloader, driven only
# by clicks at the window's own coordinates and by typing a folder into the folder
# browser. Everything runs in a loopback-only network namespace.
#
#   tools/screenshots/program.sh [--windows] [--install] [OUT_DIR]   (default build/screenshots)
#
# With --windows the program is the Windows one, from its portable package
# folder (build-windows/packages/ZQ3Downloader), under Wine (scripts/windows/wine-run;
# drive D: is the download's parent folder), and the pictures' names start with
# "windows-". With --install the install question is answered Yes instead of No:
# the demo's setup program starts (its message box: setup-program.png) and the
# downloader ends; on Linux, without a handler for a .exe, the downloader says
# that it could not start it (setup-not-started.png) and is closed.
#
# Writes main-start.png, folder-browser.png, main-downloading.png,
# connection-dialog-live.png, settings-dialog-live.png, install-question.png and
# main-install-face.png. Uses the 7.2 GB demo payload (written once into
# $ZQ3_DEMO_DIR, default ~/.cache/zq3-demo) and about as much again for the
# download, which is removed at the end.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
windows=0 install=0
if [ "${1:-}" = --windows ]; then windows=1; shift; fi
if [ "${1:-}" = --install ]; then install=1; shift; fi
out=$(mkdir -p "${1:-$root/build/screenshots}" && cd "${1:-$root/build/screenshots}" && pwd)
demo=${ZQ3_DEMO_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zq3-demo}

if [ "${ZQ3_SHOTS_INNER:-}" != 1 ]; then
  "$root/scripts/install-deps.sh" xdotool imagemagick x11-utils
  "$root/scripts/build.sh" >/dev/null
  [ "$windows" = 0 ] || "$root/scripts/build-windows.sh" >/dev/null
  mkdir -p "$demo/payload" "$demo/shots-run"
  "$root/build/tools/deploy/zq3-deploy" payload --out "$demo/payload" --scale demo
  work=$(mktemp -d)
  trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
  # With --windows the root shows the old grey weave, so that the desktop shows
  # around the shaped window.
  Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp $([ "$windows" = 0 ] || echo -retro) \
    3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; exit 1; }
  export DISPLAY=:$(tr -d '[:space:]' <"$work/display")
  if [ "$windows" = 1 ]; then
    # A window manager gives the standard dialogs their title bars, as on a
    # player's desktop (Wine leaves decorations to it).
    openbox >"$work/openbox.log" 2>&1 &
    sleep 1
  fi
  # The swarm and the program share one namespace; the X server stays outside.
  ZQ3_SHOTS_INNER=1 "$root/tools/netns-run" "$root/tools/swarm/swarm.sh" run \
    --state "$demo/shots-swarm" --payload "$demo/payload" --torrents "$root/res/deployment" \
    --peers 2 -- "${BASH_SOURCE[0]}" $([ "$windows" = 0 ] || echo --windows) \
    $([ "$install" = 0 ] || echo --install) "$out"
  exit
fi

# Inside the namespace, with the swarm running.
folder=$demo/shots-download
rm -rf "$folder" && mkdir -p "$folder"
cd "$demo/shots-run"
rm -f ZQ3Downloader.ini
prefix=
if [ "$windows" = 1 ]; then
  # The download's parent folder is drive D:; the browser gets the Windows path.
  prefix=windows-
  ZQ3_WINE_DRIVES="d:$demo" "$root/scripts/windows/wine-run" \
    "$root/build-windows/packages/ZQ3Downloader/ZQ3Downloader.exe" &
  typed_folder="D:\\$(basename "$folder")"
else
  "$root/build/ZQ3Downloader" &
  typed_folder=$folder
fi
app=$!
trap 'kill "$app" 2>/dev/null || true; rm -rf "$folder"' EXIT

shot() { import -window root "$out/$prefix$1"; echo "wrote $out/$prefix$1"; }
# A point of the main window, given in the window's own coordinates.
click() { xdotool mousemove $((wx + $1)) $((wy + $2)) click 1; }
wait_window() {  # NAME [SECONDS]: waits (at most 20 s) until a window with that title is shown
  xdotool search --sync --onlyvisible --name "$1" >/dev/null &
  local waiter=$!
  for _ in $(seq $((${2:-20} * 10))); do kill -0 "$waiter" 2>/dev/null || return 0; sleep 0.1; done
  kill "$waiter" 2>/dev/null; echo "no window '$1'" >&2; return 1
}

wait_window 'ZQ3官方下载器'
win=$(xdotool search --onlyvisible --name 'ZQ3官方下载器' | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$win")"
wx=$X wy=$Y
sleep 1 && shot main-start.png

click 582 380                       # Start
# Wine's folder picker keeps its own title (选择文件夹).
wait_window '设置下载保存的路径|选择文件夹'
sleep 0.5 && shot folder-browser.png
xdotool type --delay 10 "$typed_folder" && xdotool key Return
sleep 4 && shot main-downloading.png

click 469 394                       # Connection
sleep 2.5 && shot connection-dialog-live.png
xdotool key Escape && sleep 1.5
click 620 330                       # Setting
sleep 1.5 && shot settings-dialog-live.png
xdotool key Escape && sleep 1

wait_window '安装提示' 600       # the whole download: a minute here, more on a busy machine
sleep 0.5 && shot install-question.png
if [ "$install" = 1 ]; then
  xdotool key y                     # Yes: the setup program starts, the downloader ends
  if [ "$windows" = 1 ]; then
    wait_window '^ZQ3 演示安装程序$'
    gone() { ! xdotool search --onlyvisible --name 'ZQ3官方下载器' >/dev/null 2>&1; }
    for _ in $(seq 150); do gone && break; sleep 0.1; done
    gone || { echo "the downloader's window did not close" >&2; exit 1; }
    sleep 0.5 && shot setup-program.png
    xdotool search --name '^ZQ3 演示安装程序$' key Return
  else
    wait_window '^ZQ3Downloader$'
    sleep 0.5 && shot setup-not-started.png
    xdotool key Return && sleep 1
    click 634 44                    # Close
  fi
  for _ in $(seq 150); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  ! kill -0 "$app" 2>/dev/null || { echo "the program did not end" >&2; exit 1; }
  exit 0
fi
xdotool key n                       # No: the install face
sleep 1.5 && shot main-install-face.png
click 634 44                        # Close: the program ends in about two seconds
for _ in $(seq 150); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$app" 2>/dev/null || { echo "the program did not end" >&2; exit 1; }
