#!/usr/bin/env bash
# The two Windows packages as a player gets them, under Wine:
#   - the portable zip holds one folder with the executable, its DLLs, the Qt
#     plugins, Qt's Chinese catalogue and qt.conf, and every DLL in it is imported
#     by the executable or by another file of the package (nothing more);
#   - the installer installs exactly those files for the current user without
#     asking, with the Start-menu entry and the uninstall entry; the installed
#     program starts; the uninstaller removes exactly what was installed and keeps
#     the player's settings file.
#
# Runs inside scripts/windows/wine-run --sh. Environment: ZQ3_PACKAGES (the
# folder of the packages, build-windows/packages).
set -euo pipefail
: "${ZQ3_PACKAGES:?}" "${WINEPREFIX:?}"
zip=$(ls "$ZQ3_PACKAGES"/ZQ3Downloader-*-win64.zip)
setup=$(ls "$ZQ3_PACKAGES"/ZQ3Downloader-*-setup.exe)
root=$(mktemp -d "${TMPDIR:-/var/tmp}/zq3-wine-packages.XXXXXX")
xvfb_pid=
trap '[ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null; rm -rf "$root"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

echo "== the portable zip"
(cd "$root" && unzip -q "$zip")
[ "$(ls "$root")" = ZQ3Downloader ] || fail "the zip does not hold one folder ZQ3Downloader: $(ls "$root")"
unpacked=$root/ZQ3Downloader
for f in ZQ3Downloader.exe qt.conf translations/qtbase_zh_CN.qm plugins/platforms/qwindows.dll; do
  [ -f "$unpacked/$f" ] || fail "the zip lacks $f"
done
# Every DLL beside the executable is imported by a file of the package.
imported=$(find "$unpacked" -name '*.exe' -o -name '*.dll' | while read -r f; do
  x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p'
done | tr 'A-Z' 'a-z' | sort -u)
for dll in "$unpacked"/*.dll; do
  name=$(basename "$dll" | tr 'A-Z' 'a-z')
  grep -qx "$name" <<<"$imported" || fail "$name is in the zip but nothing imports it"
done
echo "$(find "$unpacked" -type f | wc -l) files, every DLL imported"

echo "== the installer"
wine "$setup" /S
wineserver --wait
installed=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Programs/ZQ3Downloader
[ -d "$installed" ] || fail "nothing was installed in $installed"
diff <(cd "$unpacked" && find . -type f | sort) <(cd "$installed" && find . -type f ! -name uninstall.exe | sort) ||
  fail "the installed files differ from the zip's"
find "$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu" -name 'ZQ3官方下载器.lnk' |
  grep -q . || fail "no Start-menu entry"
# reg writes in the console's code page (936).
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZQ3Downloader' /v DisplayName |
  iconv -f GBK -t UTF-8 | grep -q 'ZQ3官方下载器' || fail "no uninstall entry"
echo "installed: $(find "$installed" -type f | wc -l) files, Start-menu entry, uninstall entry"

echo "== the installed program starts"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -nolisten unix 3>"$root/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$root/display" ] && break; sleep 0.1; done
export DISPLAY=:$(tr -d '[:space:]' <"$root/display")
(cd "$installed" && exec wine ./ZQ3Downloader.exe >/dev/null 2>&1) &
program=$!
sleep 8
kill -0 $program 2>/dev/null || fail "the installed program ended at once"
kill $program
wait $program 2>/dev/null || true
wineserver --kill >/dev/null 2>&1 || true

echo "== the uninstaller"
printf '[DOWNLOADER]\r\nLAST_SAVE_PATH=D:\\\r\n' >"$installed/ZQ3Downloader.ini"
wine "$installed/uninstall.exe" /S
for _ in $(seq 100); do [ ! -f "$installed/ZQ3Downloader.exe" ] && break; sleep 0.1; done
wineserver --wait
left=$(cd "$installed" && find . -mindepth 1 | sort)
[ "$left" = ./ZQ3Downloader.ini ] || fail "after the uninstall the folder holds: $left"
! find "$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu" -name '*.lnk' | grep -q ZQ3 ||
  fail "the Start-menu entry stayed"
echo "removed what was installed; the settings file stayed"
echo PASS
