#!/usr/bin/env bash
# The install exports on Wine, called by their decorated names as a setup program calls them,
# once as Windows XP and once as Windows 98. Headless: a console program.
# Usage: wine_install.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
export WINEPREFIX="$build/wine" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export DISPLAY=  # console programs only; no window may open
trap 'wineserver -k 2>/dev/null || true' EXIT
[ -f "$WINEPREFIX/system.reg" ] || { timeout 300 wineboot -i >/dev/null 2>&1; wineserver -w; }
dll=$(winepath -w "$build/tests/install_exports.dll" 2>/dev/null)
status=0
for case in "winxp nt" "win98 win9x"; do
  read -r version family <<<"$case"
  wine winecfg -v "$version" >/dev/null 2>&1
  wine "$build/tests/install_wine.exe" "$dll" "$family" | sed "s/^\(ok  \|FAIL\)/& [$version]/" ||
    status=1
done
wine winecfg -v winxp >/dev/null 2>&1
exit "$status"
