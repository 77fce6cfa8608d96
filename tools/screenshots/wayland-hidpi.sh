#!/usr/bin/env bash
# Pictures of the real program where it runs on desktops, each run in a
# loopback-only network namespace (the program creates a BitTorrent session):
#
#   wayland-main.png       under Wayland: Weston (its X11 backend inside a virtual X
#                          server, so that a pointer can drive it) with the program
#                          on Qt's Wayland platform, shaped by its skin
#   wayland-dragged.png    the same after a drag by bare skin: the compositor moved
#                          it; the pointer then rests on Start, which shows its hover face
#   hidpi-main.png         at a scale factor of 2 (QT_SCALE_FACTOR=2) on Xvfb, the
#                          pointer on Start (hover face)
#   hidpi-folder-browser.png  after a click at Save Path's scaled place: its folder browser
#   main-window.png        the window alone at scale 1, see-through outside its shape:
#                          the AppStream picture (res/desktop/screenshots/main-window.png)
#
#   tools/screenshots/wayland-hidpi.sh [OUT_DIR]      (default build/screenshots)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=$(mkdir -p "${1:-$root/build/screenshots}" && cd "${1:-$root/build/screenshots}" && pwd)
program=$root/build/ZQ3Downloader
skin=$root/res/skin/131.bmp
locate=$root/tools/screenshots/locate_skin.py

if [ "${ZQ3_SHOTS_INNER:-}" != 1 ]; then
  "$root/scripts/install-deps.sh" xdotool imagemagick x11-utils weston qt6-wayland
  "$root/scripts/build.sh" >/dev/null
  ZQ3_SHOTS_INNER=1 exec "$root/tools/netns-run" "${BASH_SOURCE[0]}" "$out"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  sleep 0.5
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/cwd" && mkdir -m 700 "$work/run"
shot() { import -window root "$work/full.png" && convert "$work/full.png" -crop "$2" +repage "$out/$1"; echo "wrote $out/$1"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

start_xvfb() {  # WxH: a fresh X server, made the DISPLAY
  local display_file=$work/display.$RANDOM
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -nolisten unix 3>"$display_file" 2>"$work/xvfb.log" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  [ -s "$display_file" ] || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
  DISPLAY=:$(tr -d '[:space:]' <"$display_file")
  export DISPLAY
}
run_program() {  # ENV...: the program in its own folders, with the given environment
  (cd "$work/cwd" && exec env "$@" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" "$program") \
    >>"$work/program.log" 2>&1 &
  pids+=($!)
}
stop_all() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  pids=()
}
wait_window() {  # NAME: the X window shown with that title, at most 20 s
  local win=
  for _ in $(seq 200); do
    win=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
    [ -n "$win" ] && { echo "$win"; return 0; }
    sleep 0.1
  done
  fail "no window '$1'"
}

# --- Wayland: Weston's X11 backend renders its output into an X window at (0, 0).
start_xvfb 1280x800
export XDG_RUNTIME_DIR=$work/run
weston --backend=x11-backend.so --use-pixman --width=1200 --height=760 --no-config --idle-time=0 \
  --socket=zq3-shots --log="$work/weston.log" &
pids+=($!)
for _ in $(seq 100); do [ -S "$work/run/zq3-shots" ] && break; sleep 0.1; done
[ -S "$work/run/zq3-shots" ] || { cat "$work/weston.log" >&2; fail "weston did not start"; }
output=1200x760+0+0
sleep 1
run_program -u DISPLAY WAYLAND_DISPLAY=zq3-shots QT_QPA_PLATFORM=wayland
where=
for _ in $(seq 40); do
  sleep 0.5
  import -window root "$work/full.png"
  where=$(python3 "$locate" "$work/full.png" "$skin") && break
done
[ -n "$where" ] || { cat "$work/program.log" >&2; fail "the window did not show under Weston"; }
read -r wx wy <<<"$where"
echo "Weston placed the window at $wx,$wy"
xdotool mousemove $((wx + 250)) $((wy + 250)) && sleep 0.5
shot wayland-main.png "$output"
# Drag by bare skin towards the output's middle.
dx=$(((1200 - 700) / 2 - wx)) dy=$(((760 - 492) / 2 + 20 - wy))
[ "$dx" -ne 0 ] || [ "$dy" -ne 0 ] || dx=60
xdotool mousemove $((wx + 300)) $((wy + 200)) mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove $((wx + 300 + dx * step / 10)) $((wy + 200 + dy * step / 10)); sleep 0.05
done
xdotool mouseup 1 && sleep 0.5
import -window root "$work/full.png"
read -r nx ny <<<"$(python3 "$locate" "$work/full.png" "$skin")" || fail "the window is gone after the drag"
echo "after dragging by ($dx, $dy) the window is at $nx,$ny"
if [ "$nx" -ne $((wx + dx)) ] || [ "$ny" -ne $((wy + dy)) ]; then
  fail "the drag did not move the window with the pointer"
fi
xdotool mousemove $((nx + 582)) $((ny + 380)) && sleep 0.7   # Start: hover face
shot wayland-dragged.png "$output"
stop_all
unset XDG_RUNTIME_DIR

# --- A scale factor of 2 on X11: every coordinate on the screen is twice the window's.
start_xvfb 1600x1200
run_program QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2
win=$(wait_window 'ZQ3官方下载器')
eval "$(xdotool getwindowgeometry --shell "$win")"
if [ "$WIDTH" != 1400 ] || [ "$HEIGHT" != 984 ]; then fail "window is ${WIDTH}x$HEIGHT at scale 2"; fi
hx=$X hy=$Y
xdotool mousemove $((hx + 2 * 582)) $((hy + 2 * 380)) && sleep 1   # Start: hover face
shot hidpi-main.png "1448x1032+$((hx - 24))+$((hy - 24))"
xdotool mousemove $((hx + 2 * 545)) $((hy + 2 * 330)) click 1       # Save Path
wait_window '设置下载保存的路径' >/dev/null
sleep 1
shot hidpi-folder-browser.png 1600x1200+0+0
stop_all

# --- The window alone at scale 1, for the AppStream data.
start_xvfb 1024x768
run_program QT_QPA_PLATFORM=xcb
win=$(wait_window 'ZQ3官方下载器')
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove 0 0 && sleep 1.5
import -window root "$work/full.png"
# Key-coloured skin pixels become see-through: the window's own shape.
convert "$skin" -fill white +opaque '#FF0000' -fill black -opaque '#FF0000' "$work/shape.png"
convert "$work/full.png" -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$work/shape.png" -alpha off \
  -compose CopyOpacity -composite "$out/main-window.png"
echo "wrote $out/main-window.png"
stop_all
