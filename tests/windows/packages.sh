#!/usr/bin/env bash
# The two Windows packages as a player gets them, under Wine:
#   - the portable zip holds one folder with the executable, its DLLs, the Qt
#     plugins, Qt's Chinese catalogue and qt.conf, and every DLL in it is imported
#     by the executable or by another file of the package (nothing more);
#   - the installer refuses a folder that holds another program's files (and
#     leaves them as they are); it installs exactly those files for the current
#     user without asking, with the Start-menu entry and the uninstall entry, and
#     installs again over its own install (also one made before it marked its
#     installs); the installed program starts; the uninstaller removes exactly
#     what was installed and the records the program keeps for the user, and
#     keeps the player's settings file and install log.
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

user_dir=$WINEPREFIX/drive_c/users/$(id -un)
installed=$user_dir/AppData/Local/Programs/ZQ3Downloader
records=$user_dir/AppData/Local/ZQ3Downloader
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZQ3Downloader'
# Runs the installer silently (into the folder given, else its default one) and
# prints its exit status.
install() {
  local status=0
  wine "$setup" /S ${1:+"/D=$1"} >&2 || status=$?
  wineserver --wait
  echo $status
}

echo "== the installer refuses a folder that holds another program's files"
other=$WINEPREFIX/drive_c/Other
mkdir -p "$other"
printf 'another program' >"$other/Qt6Core.dll"
printf 'another program' >"$other/libcrypto-3-x64.dll"
status=$(install 'C:\Other')
[ "$status" != 0 ] || fail "the installer took a folder holding another program's files"
[ "$(cat "$other/Qt6Core.dll")$(cat "$other/libcrypto-3-x64.dll")" = "another programanother program" ] ||
  fail "the other program's DLLs were changed"
[ "$(cd "$other" && find . -type f | LC_ALL=C sort | tr '\n' ' ')" = "./Qt6Core.dll ./libcrypto-3-x64.dll " ] ||
  fail "the installer put files beside another program's: $(ls "$other")"
! wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "a refused install left an uninstall entry"
echo "refused with status $status; the other program's files are as they were"

echo "== the installer"
[ "$(install)" = 0 ] || fail "the install into the default folder failed"
[ -d "$installed" ] || fail "nothing was installed in $installed"
diff <(cd "$unpacked" && find . -type f | sort) \
  <(cd "$installed" && find . -type f ! -name uninstall.exe ! -name ZQ3Downloader.installed | sort) ||
  fail "the installed files differ from the zip's"
find "$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu" -name 'ZQ3官方下载器.lnk' |
  grep -q . || fail "no Start-menu entry"
# reg writes in the console's code page (936).
wine reg query "$uninstall_key" /v DisplayName |
  iconv -f GBK -t UTF-8 | grep -q 'ZQ3官方下载器' || fail "no uninstall entry"
echo "installed: $(find "$installed" -type f | wc -l) files, Start-menu entry, uninstall entry"
[ "$(install)" = 0 ] || fail "a second install over the first failed"
# An install made before installs were marked: known by the uninstall entry.
rm "$installed/ZQ3Downloader.installed"
[ "$(install)" = 0 ] || fail "an install over an earlier unmarked one failed"
[ -f "$installed/ZQ3Downloader.installed" ] || fail "the install is not marked"
echo "installed again over its own install, marked or not"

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
printf '====> Install command: \r\nD:\\ZQ3_Full_Setup.exe\r\n' >"$installed/ZQ3Downloader.log"
# What the program keeps for the user: records, their markers, the move journal
# and a replacement cut short.
mkdir -p "$records"
hash=0123456789abcdef0123456789abcdef01234567
for f in $hash.resume $hash.writing move.journal $hash.resume.AbCdEf012345.tmp; do printf 'x' >"$records/$f"; done
wine "$installed/uninstall.exe" /S
for _ in $(seq 100); do [ ! -f "$installed/ZQ3Downloader.exe" ] && break; sleep 0.1; done
wineserver --wait
left=$(cd "$installed" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')
[ "$left" = "./ZQ3Downloader.ini ./ZQ3Downloader.log " ] || fail "after the uninstall the folder holds: $left"
[ ! -e "$records" ] || fail "the records folder stayed, holding: $(ls -A "$records")"
! find "$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu" -name '*.lnk' | grep -q ZQ3 ||
  fail "the Start-menu entry stayed"
echo "removed what was installed and the records; the settings file and the log stayed"
echo PASS
