#!/usr/bin/env bash
# The applets used by a person on Wine: installs what it needs, builds the Windows binaries, makes
# a fresh 32-bit prefix with an installed PC Card (tests/wine_story/story.reg, imported by Wine's
# regedit) whose driver is up with no link (tests/windows/idle_device.c), starts Xvfb and a Wine
# desktop with a taskbar, and plays a person with xdotool on the real windows, found by their
# titles and control identifiers (tests/windows/wine_person.cpp says where they are): the tray
# starts (a second start exits), the panel opens from the tray's menu, every page is visited, a
# network name and a WEP key are typed, OK; the panel opens again through its setup entry on the
# About page, the About box from the sheet's system menu; the tray stops. A picture of the
# screen after each step goes into DIR, named by step, checked to show the window expected. Then
# the registry is exported with regedit and compared with what the same steps leave on the Linux
# face (tests/wine_story/). Fails, saying why, when anything cannot run.
#   bash scripts/wine.sh --screenshots DIR
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

pictures=
while (($#)); do
  case "$1" in
    --screenshots)
      pictures=${2:?--screenshots needs a folder}
      shift 2
      ;;
    -h | --help)
      sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *)
      echo "wine.sh: unknown argument $1 (usage: bash scripts/wine.sh --screenshots DIR)"
      exit 2
      ;;
  esac
done
[ -n "$pictures" ] || { echo "usage: bash scripts/wine.sh --screenshots DIR"; exit 2; }
fail() {
  echo "FAIL the story on Wine: $*"
  exit 1
}

# The Windows build installs what is missing: the cross tools, Wine, Xvfb and the X tools,
# ImageMagick and xdotool.
bash scripts/windows.sh --build-only
# The Linux face's side of the comparison, in the test command's own build.
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize --target wine_story_linux >/dev/null

build=$root/build/windows
for file in bin/airpanel.cpl bin/airtray.exe bin/airtext.dll bin/airhint.dll bin/airgate.dll \
            tests/wine_person.exe tests/call_configure.exe tests/idle_device.sys; do
  [ -f "$build/$file" ] || fail "$file is not built"
done
for tool in Xvfb xdpyinfo xdotool import convert identify; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
work=$build/story
mkdir -p "$pictures"
pictures=$(cd "$pictures" && pwd)
case "$pictures/" in "$work"/*) fail "the pictures' folder must lie outside $work, which each run makes anew" ;; esac
rm -f "$pictures"/*.png
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX="$work/prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
what="the story on Wine"
source tests/windows/wine_display.sh
trap wine_display_stop EXIT

echo "== a fresh prefix"
timeout 300 wineboot -i >/dev/null 2>&1 || fail "wineboot could not make the prefix"
wineserver -w
# Windows XP: the NT family at major version 5, where the adapter lives in the network class key.
wine winecfg -v winxp >/dev/null 2>&1
velor=$WINEPREFIX/drive_c/velor
mkdir -p "$velor"
cp "$build"/bin/{airpanel.cpl,airtray.exe,airtext.dll,airhint.dll,airgate.dll} "$velor/"
cp "$build/tests/call_configure.exe" "$velor/"
cp "$build/tests/idle_device.sys" "$WINEPREFIX/drive_c/windows/system32/drivers/velorstory.sys"
# Every program opens on one desktop, "velor", which has a taskbar with its notification area.
cat >"$work/desktop.reg" <<'EOF'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="velor"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"velor"="1024x768"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops\velor]
"EnableShell"=dword:00000001
EOF
wine regedit "$(winepath -w "$work/desktop.reg")" >/dev/null 2>&1 || fail "regedit refused the desktop's settings"
wine regedit "$(winepath -w "$root/tests/wine_story/story.reg")" >/dev/null 2>&1 ||
  fail "regedit refused tests/wine_story/story.reg"
wineserver -w

# The adapter's driver, in Wine's device host; the server stays up so the device does too.
wineserver -p
wine sc create velorstory type= kernel start= demand \
  binPath= 'C:\windows\system32\drivers\velorstory.sys' >/dev/null 2>&1 ||
  fail "the adapter's driver could not be registered"
wine sc start velorstory >/dev/null 2>&1 || fail "the adapter's driver did not start"

wine explorer /desktop=velor,1024x768 >/dev/null 2>&1 &
desktop_x=
for _ in $(seq 100); do
  desktop_x=$(xdotool search --name 'velor - Wine desktop' 2>/dev/null | head -1) || true
  [ -n "$desktop_x" ] && break
  sleep 0.2
done
[ -n "$desktop_x" ] || fail "Wine's desktop did not open"
# Screen positions Windows gives are inside the desktop's X window.
eval "$(xdotool getwindowgeometry --shell "$desktop_x")"
origin_x=$X origin_y=$Y

eyes() { wine "$build/tests/wine_person.exe" "$@" 2>/dev/null | tr -d '\r'; }
# wait_until SECONDS WHAT COMMAND...: runs the command until it succeeds.
wait_until() {
  local seconds=$1 what=$2
  shift 2
  local until=$((SECONDS + seconds))
  while ((SECONDS < until)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.5
  done
  fail "$what (waited ${seconds} s)"
}
absent() { ! eyes find "$1" >/dev/null; }
# The notification area as a person sees it: Wine draws its icons in the taskbar itself, one
# 20-pixel cell each from the right end; a cell of the bar's plain grey holds none. Prints the
# middle of each icon, rightmost first.
tray_icons() {
  local tx ty tw th k x colours
  read -r tx ty tw th < <(eyes taskbar) || return 1
  import -window root "$work/now.png"
  for k in 0 1 2 3; do
    x=$((tx + tw - 20 * (k + 1)))
    colours=$(convert "$work/now.png" -crop "20x${th}+$((origin_x + x))+$((origin_y + ty))" \
      +repage -format '%k' info:)
    ((colours >= 2)) || break
    echo "$((x + 10)) $((ty + th / 2))"
  done
}
has_tray_icon() { [ -n "$(tray_icons)" ]; }
no_tray_icon() { [ -z "$(tray_icons)" ]; }
# The middle of each item of the popup menu on the screen, read from its picture ("X Y" a line).
menu_items() {
  local mx my mw mh y
  read -r mx my mw mh < <(eyes menu) || return 1
  import -window root "$work/menu.png"
  convert "$work/menu.png" -crop "${mw}x${mh}+$((origin_x + mx))+$((origin_y + my))" +repage \
    -colorspace gray -depth 8 gray:- | python3 tests/windows/menu_rows.py "$mw" "$mh" |
    while read -r y; do echo "$((mx + mw / 2)) $((my + y))"; done
}
click_at() { xdotool mousemove --sync $((origin_x + $1)) $((origin_y + $2)) click 1; }
click_control() {
  local x y
  read -r x y < <(eyes control "$1" "$2") || fail "control $2 is not shown in \"$1\""
  click_at "$x" "$y"
  sleep 0.3
}
keys() {
  xdotool windowfocus --sync "$desktop_x"
  xdotool key --delay 80 "$@"
  sleep 0.5
}

# The sheet's tabs, clicked as a person does who reads them: across each row of the tab control
# until the page wanted shows (known by a control of its own). Rows move as tabs are chosen, so
# the places are tried in turn.
tab_places() {
  local tx ty tw th row column
  read -r tx ty tw th < <(eyes rect "$sheet" 12320) || return 1
  for row in 0 1 2; do
    for column in 0 1 2 3 4 5; do
      echo "$((tx + tw * (2 * column + 1) / 12)) $((ty + 8 + 17 * row))"
    done
  done
}
goto_page() {
  local wanted=$1 place
  eyes control "$sheet" "$wanted" >/dev/null && return 0
  for _ in 1 2; do
    while read -r place; do
      click_at $place
      sleep 0.3
      eyes control "$sheet" "$wanted" >/dev/null && return 0
    done < <(tab_places)
  done
  fail "no tab of \"$sheet\" shows the page with control $wanted"
}

step=0
checked=0
# shot NAME KIND WHAT: a picture of the screen, taken once the expected thing is shown, and
# checked to hold it: KIND "window" (WHAT: part of its title), "box" (a message box), "tray"
# (the icon) or "gone" (no window with WHAT in its title is shown).
shot() {
  local name=$1 kind=$2 what=${3:-} rect picture colours
  step=$((step + 1))
  picture=$(printf '%s/%02d-%s.png' "$pictures" "$step" "$name")
  case "$kind" in
    window)
      wait_until 20 "no window \"$what\" for the picture $name" eyes find "$what"
      sleep 0.5
      rect=$(eyes find "$what") || fail "the window \"$what\" went before the picture $name"
      ;;
    tray)
      wait_until 20 "no tray icon for the picture $name" has_tray_icon
      local x y
      read -r x y < <(tray_icons | head -1)
      rect="$((x - 10)) $((y - 10)) 20 20"
      ;;
    box)
      wait_until 20 "no message box for the picture $name" eyes box
      sleep 0.5
      rect=$(eyes box | head -1) || fail "the message box went before the picture $name"
      what="the message box \"$(eyes box | tail -1)\""
      ;;
    gone)
      wait_until 20 "\"$what\" is still shown for the picture $name" absent "$what"
      rect="0 0 1024 768"
      ;;
  esac
  import -window root "$picture"
  # The picture shows something, and the window's part of it is more than one colour.
  read -r rx ry rw rh <<<"$rect"
  colours=$(convert "$picture" -crop "${rw}x${rh}+$((origin_x + rx))+$((origin_y + ry))" +repage \
    -format '%k' info:)
  ((colours >= 3)) || fail "the picture $name is blank where \"${what:-the icon}\" is ($colours colours)"
  echo "ok   $(printf "%4d s" "$SECONDS") $(basename "$picture"): $kind ${what:+\"$what\" }($colours colours there)"
  checked=$((checked + 1))
}

sheet="Wireless Settings"
echo "== the person"
# Logon starts the tray as its start-up entry says.
(cd "$velor" && wine airtray.exe START >/dev/null 2>&1) &
tray_job=$!
shot tray-started tray
# A second copy hands over and ends; one icon stays.
(cd "$velor" && timeout 60 wine airtray.exe >/dev/null 2>&1) || fail "a second start of the tray did not end"
[ "$(tray_icons | wc -l)" = 1 ] || fail "a second start of the tray left another icon"
shot second-start-ended tray

# The tray's menu, and Configure (its second item) from it.
read -r x y < <(tray_icons | head -1)
click_at "$x" "$y"
wait_until 10 "the tray's menu did not open" eyes menu
sleep 0.5
step=$((step + 1))
picture=$(printf '%s/%02d-tray-menu.png' "$pictures" "$step")
import -window root "$picture"
read -r mx my mw mh < <(eyes menu)
colours=$(convert "$picture" -crop "${mw}x${mh}+$((origin_x + mx))+$((origin_y + my))" +repage \
  -format '%k' info:)
((colours >= 3)) || fail "the picture of the tray's menu is blank"
echo "ok   $(basename "$picture"): the menu ($colours colours there)"
checked=$((checked + 1))
mapfile -t items < <(menu_items)
((${#items[@]} >= 9)) || fail "the tray's menu shows ${#items[@]} items, not its nine commands"
click_at ${items[1]}
shot panel-configuration window "$sheet"
eyes control "$sheet" 1039 >/dev/null || fail "the panel did not open on its configuration page"

# Every page, by its tab, and back to the configuration page.
for page in encryption:1050 survey:1090 about:1048 card:1067 link:1058 configuration:1039; do
  goto_page "${page##*:}"
  shot "page-${page%%:*}" window "$sheet"
done

# The network's name on the configuration page.
click_control "$sheet" 1039
keys Home shift+End
xdotool type --delay 60 velor-wep
shot typed-network-name window "$sheet"
# A 64-bit key in hexadecimal on the encryption page.
goto_page 1050
click_control "$sheet" 1050
keys Down Return
click_control "$sheet" 1080
click_control "$sheet" 1032
xdotool type --delay 60 0102030405
shot typed-wep-key window "$sheet"
click_control "$sheet" 1
# The driver refuses what the pages send it: each refusal is a message box the person reads and
# accepts, until the sheet has closed.
refusals=0
until ! eyes find "$sheet" >/dev/null; do
  if eyes box >/dev/null; then
    refusals=$((refusals + 1))
    ((refusals <= 4)) || fail "the panel keeps showing messages: $(eyes box | tail -1)"
    shot "refusal-$refusals" box
    keys Return
  fi
  ((SECONDS < 600)) || fail "the panel did not close"
  sleep 0.5
done
shot panel-closed gone "$sheet"

# The setup entry on the About page, and the About box from the sheet's system menu.
(cd "$velor" && wine call_configure.exe ABOUT >"$work/configure.txt" 2>&1) &
configure_job=$!
shot panel-about-page window "$sheet"
eyes control "$sheet" 1048 >/dev/null || fail "the panel did not open on its About page"
# The sheet's system menu: its last item is the one the sheet adds, "About AIRPANEL...".
keys alt+space
wait_until 10 "the sheet's system menu did not open" eyes menu
sleep 0.5
mapfile -t items < <(menu_items)
((${#items[@]} >= 2)) || fail "the sheet's system menu shows ${#items[@]} items"
click_at ${items[-1]}
shot about-box window "About Tessavo Wireless Settings"
click_control "About Tessavo Wireless Settings" 1
shot about-box-closed window "$sheet"
click_control "$sheet" 2
wait "$configure_job" || true
grep -q STATUS_USERCANCEL "$work/configure.txt" ||
  fail "Configure did not end as cancelled: $(cat "$work/configure.txt")"

# The tray told to stop.
(cd "$velor" && timeout 60 wine airtray.exe STOP >/dev/null 2>&1) || fail "the tray's STOP did not end"
wait "$tray_job" || true
wait_until 10 "the tray's icon stayed after STOP" no_tray_icon
shot tray-stopped gone "$sheet"

echo "== the registry"
export_key() {
  wine regedit /E "$(winepath -w "$work/$1")" "$2" >/dev/null 2>&1 || fail "regedit could not export $2"
}
export_key wine-class.reg 'HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Class\{4d36e972-e325-11ce-bfc1-08002be10318}'
export_key wine-software.reg 'HKEY_LOCAL_MACHINE\Software'
computer=$(wine reg query 'HKLM\System\CurrentControlSet\Control\ComputerName\ComputerName' \
  /v ComputerName 2>/dev/null | tr -d '\r' | awk '$1 == "ComputerName" {print $3}')
[ -n "$computer" ] || fail "Wine reports no computer name"
"$root/build/sanitize/tests/wine_story/wine_story_linux" tests/wine_story/story.reg \
  tests/wine_story/story.toml "$work/linux.reg" "$computer" >"$work/linux-timeline.txt" ||
  fail "the story on the Linux face did not run: $(tail -3 "$work/linux-timeline.txt")"
python3 tests/wine_story/compare_registry.py "$work/linux.reg" "$work/wine-class.reg" \
  "$work/wine-software.reg" || fail "the registry on Wine differs from the Linux face's"
echo "wine story: $((checked + 1)) passed, 0 failed"
