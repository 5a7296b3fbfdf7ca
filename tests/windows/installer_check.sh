#!/usr/bin/env bash
# installer_check.sh SETUP.exe: the installer under Wine, silently, in a Wine prefix of its own:
# the program lands in Program Files with a Start-menu entry; the uninstaller takes away what
# was installed and leaves the lists alone (the data.mdb beside the program, the user's
# %APPDATA%\Melova\data.mdb).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
setup=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
export MELOVA_WINEPREFIX=$work/prefix
unset DISPLAY
trap '"$(dirname "$(command -v wine64 || echo /usr/lib/wine/wine64)")/wineserver" -k 2>/dev/null || true; rm -rf "$work"' EXIT
run() { "$here/../../scripts/windows/wine-run" --prefixes= "$@"; }
fail() { echo "FAIL $*"; exit 1; }

run "$setup" /S
drive=$MELOVA_WINEPREFIX/drive_c
dir="$drive/Program Files/Melova"
for f in melova.exe Qt6Core.dll platforms/qwindows.dll data.mdb uninstall.exe; do
  [ -f "$dir/$f" ] || fail "installed: $f is missing"
done
echo "ok   installed into C:\\Program Files\\Melova"
[ -f "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Melova.lnk" ] || fail "no Start-menu entry"
echo "ok   the Start menu has Melova"

appdata=$drive/users/$(id -un)/AppData/Roaming/Melova
mkdir -p "$appdata" && echo "the user's list" > "$appdata/data.mdb"
echo "a list kept beside the program" > "$dir/data.mdb"
# The uninstaller runs on from a copy of itself in %TEMP%: wait for its work.
run "$dir/uninstall.exe" /S
for _ in $(seq 600); do [ -f "$dir/uninstall.exe" ] || break; sleep 0.1; done
[ ! -f "$dir/melova.exe" ] && [ ! -f "$dir/platforms/qwindows.dll" ] && [ ! -f "$dir/uninstall.exe" ] ||
  fail "the uninstaller left program files behind: $(cd "$dir" && find . -type f | tr '\n' ' ')"
[ ! -f "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Melova.lnk" ] || fail "the Start-menu entry stays"
echo "ok   the uninstaller takes the program and its Start-menu entry away"
[ "$(cat "$dir/data.mdb")" = "a list kept beside the program" ] || fail "the data.mdb beside the program is gone"
[ "$(cat "$appdata/data.mdb")" = "the user's list" ] || fail "the user's data.mdb is gone"
[ "$(cd "$dir" && find . -type f)" = "./data.mdb" ] || fail "left behind: $(cd "$dir" && find . -type f | tr '\n' ' ')"
echo "ok   ...and leaves both lists alone"
