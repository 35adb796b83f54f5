#!/usr/bin/env bash
# Runs airgate.dll on Wine, once per platform class: Wine is told which version to report, the
# case's registry is imported with regedit, and the test program runs the case. Headless: the
# programs are console programs. Usage: wine_airgate.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
export WINEPREFIX="$build/wine" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export DISPLAY=  # console programs only; no window may open
program="$build/tests/airgate_wine.exe"
dll=$(winepath -w "$build/bin/airgate.dll" 2>/dev/null)
trap 'wineserver -k 2>/dev/null || true' EXIT

# The first start in a fresh prefix creates it, which takes a while.
[ -f "$WINEPREFIX/system.reg" ] || { wineboot -i >/dev/null 2>&1; wineserver -w; }

passed=0 failed=0
for version in win2k winxp nt40 win98 win31; do
  wine winecfg -v "$version" >/dev/null 2>&1
  wine "$program" reg "$version" >"$build/tests/$version.reg"
  wine regedit "$(winepath -w "$build/tests/$version.reg")" >/dev/null 2>&1
  wineserver -w
  if out=$(wine "$program" run "$version" "$dll" 2>&1); then
    echo "ok   airgate on Wine as $version"
    passed=$((passed + 1))
  else
    echo "FAIL airgate on Wine as $version"
    echo "$out"
    failed=$((failed + 1))
  fi
done
wineserver -w
echo "wine: $passed passed, $failed failed"
((failed == 0))
