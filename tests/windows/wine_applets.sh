#!/usr/bin/env bash
# The applets on Wine, on a virtual X display of its own with a Wine desktop (taskbar and
# notification area): airtray.exe starts and keeps running, a second start exits at once; the
# panel's Configure opens the sheet of an installed adapter (registry as Windows XP holds it),
# every page is shown and made with its controls, and Cancel closes it. Every failure says why.
# Usage: wine_applets.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
bin="$build/bin"
export WINEPREFIX="$build/wine" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
program="$build/tests/applets_wine.exe"
what="applets on Wine"
source "$(dirname "$0")/wine_display.sh"
tray=
stop() {
  if [ -n "$tray" ]; then
    kill "$tray" 2>/dev/null || true
    wait "$tray" 2>/dev/null || true
  fi
  wine_display_stop
}
trap stop EXIT

# The first start in a fresh prefix creates it, which takes a while.
[ -f "$WINEPREFIX/system.reg" ] || { timeout 300 wineboot -i >/dev/null 2>&1; wineserver -w; }
# The libraries are found on the program path, as an installation puts them on the system's.
export WINEPATH
WINEPATH=$(winepath -w "$bin")
passed=0 failed=0
result() {
  if [ "$1" = ok ]; then
    echo "ok   $2"
    passed=$((passed + 1))
  else
    echo "FAIL $2"
    failed=$((failed + 1))
  fi
}

# An adapter installed as Windows XP keeps it. Without a driver its device is a stand-in that
# opens and answers no request (a link to /dev/null in Wine's device folder), so the panel finds
# the adapter and its pages show what they show when the driver does not answer.
guid="{5E55A0F0-0000-4000-8000-000000000001}"
wine winecfg -v winxp >/dev/null 2>&1
printf '%s\r\n' 'REGEDIT4' '' \
  '[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Class\{4d36e972-e325-11ce-bfc1-08002be10318}\0001]' \
  '"DriverDesc"="Tessavo Wireless LAN PC Card"' "\"NetCfgInstanceId\"=\"$guid\"" '"AIRGATE"="1"' '' \
  >"$build/tests/applets.reg"
wine regedit "$(winepath -w "$build/tests/applets.reg")" >/dev/null 2>&1
wineserver -w
ln -sfn /dev/null "$WINEPREFIX/dosdevices/$(echo "$guid" | tr '[:upper:]' '[:lower:]')"

timeout 60 wine explorer /desktop=shell,1024x768 >/dev/null 2>&1 &
desktop=$!
sleep 2
lock="Tessavo Status Tray Applet"
wine explorer /desktop=shell,1024x768 "$(winepath -w "$bin/airtray.exe")" >/dev/null 2>&1 &
tray=$!
running=no
for _ in $(seq 100); do
  if wine "$program" running "$lock" 2>/dev/null; then running=yes; break; fi
  sleep 0.2
done
if [ "$running" = yes ]; then
  result ok "tray: airtray.exe runs and holds its lock"
else
  result fail "tray: airtray.exe did not take its lock within 20 s"
fi
if timeout 30 wine "$bin/airtray.exe" >/dev/null 2>&1; then
  result ok "tray: a second start exits at once"
else
  result fail "tray: a second start did not exit within 30 s (or failed)"
fi
if wine "$program" running "$lock" 2>/dev/null; then
  result ok "tray: the first copy runs on after the second start"
else
  result fail "tray: the first copy ended with the second start"
fi

# The sheet of a PC Card adapter on the NT family has six pages.
if out=$(timeout 120 wine "$program" panel "$(winepath -w "$bin/airpanel.cpl")" 6 2>&1); then
  echo "$out"
  result ok "panel: Configure opened every page"
else
  echo "$out"
  result fail "panel: Configure did not open every page"
fi
kill "$desktop" 2>/dev/null || true
echo "wine applets: $passed passed, $failed failed"
((failed == 0))
