#!/usr/bin/env bash
# The applets on Wine, on a virtual X display of its own with a Wine desktop (taskbar and
# notification area): airtray.exe starts and keeps running, a second start exits at once, and
# one with START has the running copy open the panel on its configuration page; the
# panel's Configure opens the sheet of an installed adapter (registry as Windows XP holds it),
# every page is shown and made with its controls, and Cancel closes it; a network name typed on
# the configuration page is in the adapter's key after OK. Every failure says why.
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
  # The other checks share the prefix: their programs run on no desktop of Wine's.
  wine reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f >/dev/null 2>&1 || true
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

# An adapter installed as Windows XP keeps it, made anew for each run. Without a driver its
# device is a stand-in that opens and answers no request (a link to /dev/null in Wine's device
# folder), so the panel finds the adapter and its pages show what they show when the driver does
# not answer.
guid="{5E55A0F0-0000-4000-8000-000000000001}"
wine winecfg -v winxp >/dev/null 2>&1
# Every program runs on one Wine desktop named "shell", which has a taskbar and notification
# area, so that the programs see each other's windows (broadcasts reach one desktop's windows).
printf '%s\r\n' 'REGEDIT4' '' '[HKEY_CURRENT_USER\Software\Wine\Explorer]' '"Desktop"="shell"' '' \
  '[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]' '"shell"="1024x768"' '' \
  '[-HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Class\{4d36e972-e325-11ce-bfc1-08002be10318}\0001]' '' \
  '[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Class\{4d36e972-e325-11ce-bfc1-08002be10318}\0001]' \
  '"DriverDesc"="Tessavo Wireless LAN PC Card"' "\"NetCfgInstanceId\"=\"$guid\"" '"AIRGATE"="1"' '' \
  >"$build/tests/applets.reg"
wine regedit "$(winepath -w "$build/tests/applets.reg")" >/dev/null 2>&1
wineserver -w
ln -sfn /dev/null "$WINEPREFIX/dosdevices/$(echo "$guid" | tr '[:upper:]' '[:lower:]')"

lock="Tessavo Status Tray Applet"
wine "$bin/airtray.exe" >/dev/null 2>&1 &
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
# A start with START tells the running copy, which opens the panel on its configuration page.
timeout 30 wine "$bin/airtray.exe" START >/dev/null 2>&1 || true
if out=$(timeout 60 wine "$program" sheet Configuration 2>&1); then
  echo "$out"
  result ok "tray: a START start has the running copy open the panel"
else
  echo "$out"
  result fail "tray: a START start did not open the panel on its configuration page"
fi

# The tray's sheet lets go of the one-sheet lock as it closes.
for _ in $(seq 50); do
  wine "$program" running "Tessavo Wireless Settings" 2>/dev/null || break
  sleep 0.2
done

# The sheet of a PC Card adapter on the NT family has six pages.
cpl=$(winepath -w "$bin/airpanel.cpl")
if out=$(timeout 120 wine "$program" panel "$cpl" 6 2>&1); then
  echo "$out"
  result ok "panel: Configure opened every page, and Cancel closed the sheet"
else
  echo "$out"
  result fail "panel: Configure did not open every page, or Cancel did not close it"
fi
# A network name typed on the configuration page is in the adapter's key after OK.
if out=$(timeout 120 wine "$program" panel "$cpl" 6 WineNet 2>&1); then
  echo "$out"
  result ok "panel: OK saved the typed network name"
else
  echo "$out"
  result fail "panel: OK did not save the typed network name"
fi
echo "wine applets: $passed passed, $failed failed"
((failed == 0))
