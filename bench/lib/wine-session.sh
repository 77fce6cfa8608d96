# The Wine session of a drill that runs the Windows program: an X server of
# its own, and the prefix's Local AppData pointed at drive L: (a disk under
# test), as a player may have moved it, so that the program's records land
# there through the system's own lookup. Sourced inside scripts/windows/wine-run
# --sh (WINEPREFIX is that run's own view of the prefix), not run.
# shellcheck shell=bash

# wine_session_start: sets DISPLAY; false when the X server or the registry
# change fails.
wine_session_start() {
  local fd
  exec {fd}< <(exec Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp -nolisten unix 2>/dev/null)
  local display=''
  read -r -t 20 display <&"$fd" || true
  [ -n "$display" ] || return 1
  export DISPLAY=:$display
  wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' \
    /v 'Local AppData' /t REG_EXPAND_SZ /d 'L:\AppData' /f >/dev/null 2>&1 || return 1
  # Written out by a server that ends cleanly: a later cut ends the server hard.
  wineserver -w
}

# wine_prefix_whole: the prefix's registry files are whole and still point
# Local AppData at L: (a cut ends Wine hard; its prefix must stay usable).
wine_prefix_whole() {
  local f
  for f in system.reg user.reg userdef.reg; do
    [ "$(head -c 21 "$WINEPREFIX/$f" 2>/dev/null)" = "WINE REGISTRY Version" ] || return 1
  done
  grep -aq '^"Local AppData"=str(2):"L:\\\\AppData"' "$WINEPREFIX/user.reg"
}
