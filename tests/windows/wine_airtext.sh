#!/usr/bin/env bash
# airtext.dll through Wine's dialog manager, on a virtual X display of its own: every dialog is
# created and checked (airtext_wine check), and with PICTURES_DIR a picture of a few of them is
# saved there. Usage: wine_airtext.sh BUILD_DIR [PICTURES_DIR]
set -euo pipefail
build=$(cd "$1" && pwd)
pictures=${2:-}
export WINEPREFIX="$build/wine" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
program="$build/tests/airtext_wine.exe"
what="airtext on Wine"
source "$(dirname "$0")/wine_display.sh"
trap wine_display_stop EXIT
dll=$(winepath -w "$build/bin/airtext.dll" 2>/dev/null)

# The first start in a fresh prefix creates it, which takes a while.
[ -f "$WINEPREFIX/system.reg" ] || { timeout 300 wineboot -i >/dev/null 2>&1; wineserver -w; }

status=0
timeout 120 wine "$program" "$dll" check || status=1

if [ -n "$pictures" ]; then
  mkdir -p "$pictures"
  # The configuration page wide and portrait, the encryption page, the about box, a tray dialog.
  for id in 264 265 268 990 259; do
    timeout 60 wine "$program" "$dll" show "$id" &
    shown=$!
    sleep 3
    picture="$pictures/dialog-$id.png"
    xwd -root -silent | convert xwd:- -trim +repage "$picture"
    # A shown dialog is larger than a few pixels and has more than its background.
    read -r width height colours < <(identify -format '%w %h %k\n' "$picture")
    if ((width < 100 || height < 50 || colours < 3)); then
      echo "FAIL dialog $id: the picture is blank (${width}x${height}, $colours colours)"
      status=1
    else
      echo "ok   dialog $id: a picture of ${width}x${height} with $colours colours"
    fi
    kill "$shown" 2>/dev/null || true
    wait "$shown" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
  done
fi
exit "$status"
