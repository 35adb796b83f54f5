# Sourced by the checks on Wine that need windows: starts Xvfb on a display of its own and sets
# DISPLAY; the caller's EXIT trap calls wine_display_stop. Needs $what (the check's name).
for tool in Xvfb xdpyinfo xwd convert; do
  command -v "$tool" >/dev/null || { echo "FAIL $what: $tool is not installed"; exit 1; }
done

# A display of our own: a number no lock file claims and no server (in any namespace) answers;
# Xvfb refuses one whose socket is taken, and then the next is tried.
xvfb=
for display in $(shuf -i 200-899 -n 40); do
  [ -e "/tmp/.X$display-lock" ] && continue
  xdpyinfo -display ":$display" >/dev/null 2>&1 && continue
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp 2>/dev/null &
  xvfb=$!
  for _ in $(seq 50); do
    xdpyinfo -display ":$display" >/dev/null 2>&1 && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$xvfb" 2>/dev/null && xdpyinfo -display ":$display" >/dev/null 2>&1; then break; fi
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  xvfb=
done
wine_display_stop() {
  wineserver -k 2>/dev/null || true
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
}
[ -n "$xvfb" ] || { echo "FAIL $what: no free X display for Xvfb"; exit 1; }
export DISPLAY=":$display"
# Wine's desktop process keeps the display of the first program of a session: start afresh.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
