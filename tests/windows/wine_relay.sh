#!/usr/bin/env bash
# The lab's relay driver on Wine: airrelay.sys, loaded by Wine's device host, makes the devices the
# lab serves and forwards a program's I/O controls to it. First against a lab that lies
# (relay_fake_lab.py: in-place and buffered output, partial answers, every status the lab sends,
# answers that are not answers), then against `airlab --serve` running the default scenario,
# whose adapters answer by their addresses, and through which airgate.dll, with the registry of the
# lab's machine imported, finds and asks them. Usage: wine_relay.sh BUILD_DIR AIRLAB
set -euo pipefail
build=$(cd "$1" && pwd)
airlab=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX="$build/wine-relay" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export DISPLAY=  # console programs only
probe="$build/tests/relay_probe.exe"
work=$(mktemp -d /tmp/velor-relay.XXXXXX)
lab_pid=""
cleanup() {
  [ -z "$lab_pid" ] || kill "$lab_pid" 2>/dev/null || true
  wine sc stop airrelay >/dev/null 2>&1 || true
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

[ -f "$WINEPREFIX/system.reg" ] || { wineboot -i >/dev/null 2>&1; wineserver -w; }
# The device host must outlive each program.
wineserver -p
cp "$build/bin/lab/airrelay.sys" "$WINEPREFIX/drive_c/windows/system32/drivers/"
wine sc query airrelay >/dev/null 2>&1 ||
  wine sc create airrelay type= kernel start= demand \
    binPath= 'C:\windows\system32\drivers\airrelay.sys' >/dev/null

failed=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then echo "ok   $1"; else echo "FAIL $1: expected '$2', got '$3'"; failed=1; fi
}
# Starts the relay on the channel in folder $1; the lab side must be waiting there.
start_relay() {
  wine reg add 'HKLM\System\CurrentControlSet\Services\airrelay\Parameters' /v Channel \
    /t REG_SZ /d "$(winepath -w "$1")" /f >/dev/null
  timeout 60 wine sc start airrelay >/dev/null
}
wait_for() {  # wait_for FILE TEXT
  for _ in $(seq 100); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  echo "FAIL nothing said '$2' in $1:"; cat "$1"; exit 1
}
# The probe's line for one request, without the device name.
result() { sed -n "$1p" "$work/probe.txt" | tr -d '\r' | cut -d' ' -f2-; }

# --- The lying lab.
python3 "$here/relay_fake_lab.py" "$work/fake" >"$work/fake.txt" 2>&1 &
lab_pid=$!
wait_for "$work/fake.txt" "fake lab: waiting"
start_relay "$work/fake"
requests=(fake1,1,6 fake1,2,6,0x00170000 fake1,3,6)
for row in 0 1 2 3 4 5 6 7; do requests+=("fake1,$((0x100 + row)),2"); done
requests+=(fake1,4,6 fake1,1,6 fake1,5,6)
timeout 60 wine "$probe" "${requests[@]}" >"$work/probe.txt" || true
wine sc stop airrelay >/dev/null 2>&1 || true
wait "$lab_pid" || true
lab_pid=""
check "in place: the answer over the caller's bytes" \
  "0x00000001 ok=1 error=0 returned=4 buffer=01020304EEEE" "$(result 1)"
check "buffered: only the returned bytes reach the caller" \
  "0x00000002 ok=1 error=0 returned=3 buffer=AABBCCEEEEEE" "$(result 2)"
check "a partial answer is ERROR_MORE_DATA" "ok=0 error=234" "$(result 3 | cut -d' ' -f2,3)"
errors=(1 21 31 50 87 122 170 1167)
for row in 0 1 2 3 4 5 6 7; do
  check "status $row reads back as error ${errors[$row]}" "ok=0 error=${errors[$row]}" \
    "$(result $((4 + row)) | cut -d' ' -f2,3)"
done
check "more output than room is refused (ERROR_IO_DEVICE)" "ok=0 error=1117" \
  "$(result 12 | cut -d' ' -f2,3)"
check "after a lie the channel is closed" "ok=0 error=1167" "$(result 13 | cut -d' ' -f2,3)"
check "the lab heard nothing after the lie" "0" "$(grep -c 'case 0x5' "$work/fake.txt" || true)"

# --- The lab itself.
"$airlab" default --serve "$work/serve" --seconds 120 >"$work/lab.txt" 2>&1 &
lab_pid=$!
wait_for "$work/lab.txt" "serve: waiting for the relay"
start_relay "$work/serve"
wait_for "$work/lab.txt" "serve: devices"
cp "$work/serve/machine.reg" "$work/lab.txt.reg"
read -r -a names <<<"$(grep -o 'serve: devices .*' "$work/lab.txt" | sed 's/^serve: devices //; s/,//g')"
requests=()
for name in "${names[@]}"; do
  requests+=("$name,0x01010102,6" "$name,0x01010102,2" "$name,0xFFFFFF01,4")
done
timeout 60 wine "$probe" "${requests[@]}" >"$work/probe.txt" || true
# airgate itself, with the registry of the lab's machine: the adapters as programs find them.
wine regedit "$(winepath -w "$work/serve/machine.reg")" >/dev/null 2>&1
timeout 60 wine "$build/tests/relay_airgate.exe" "$(winepath -w "$build/bin/airgate.dll")" \
  2>&1 | tr -d '\r' >"$work/airgate.txt" || true
wine sc stop airrelay >/dev/null 2>&1 || true
status=0
wait "$lab_pid" || status=$?
lab_pid=""
check "the lab serves its three adapters" "3" "${#names[@]}"
line=1
for name in "${names[@]}"; do
  said=$(grep -o "serve: $name I/O control 0x00170002 query 0x01010102: error 0, 6 bytes [0-9A-F]*" \
    "$work/lab.txt" | awk '{print $NF}' | head -n 1)
  check "$name: its address as the lab answered it" \
    "0x01010102 ok=1 error=0 returned=6 buffer=$said" "$(result $line)"
  check "$name: a short buffer is ERROR_INSUFFICIENT_BUFFER" "ok=0 error=122 returned=4294967295 buffer=EEEE" \
    "$(result $((line + 1)) | cut -d' ' -f2-)"
  check "$name: an unknown request is ERROR_NOT_SUPPORTED" "ok=0 error=50" \
    "$(result $((line + 2)) | cut -d' ' -f2,3)"
  line=$((line + 3))
done
check "airgate finds the lab's three adapters" "adapters 3" "$(head -n 1 "$work/airgate.txt")"
for name in "${names[@]}"; do
  # On the NT 5 class a description is the class key's instance and its DriverDesc.
  description=$(awk -v id="\"NetCfgInstanceId\"=\"$name\"" '
    /^\[/ { n = split($0, part, "\\"); key = substr(part[n], 1, length(part[n]) - 1); desc = "" }
    /^"DriverDesc"=/ { desc = substr($0, 15, length($0) - 15) }
    $0 == id { print "[" key "] " desc }' "$work/lab.txt.reg" | tr -d '\r')
  said=$(grep -o "serve: $name I/O control 0x00170002 query 0x01010102: error 0, 6 bytes [0-9A-F]*" \
    "$work/lab.txt" | awk '{print $NF}' | head -n 1)
  check "airgate: $name by its description, address and network" \
    "$name|$description|$said|velor-lab" "$(grep -F "$name|" "$work/airgate.txt")"
done
check "the lab saw the relay go" "1" "$(grep -c 'serve: channel ended: the relay closed the channel' "$work/lab.txt")"
check "the lab's run ended clean" "0" "$status"
if ((failed)); then
  echo "--- probe"; cat "$work/probe.txt"; echo "--- lab"; grep -v '^ *[0-9.]* *air ' "$work/lab.txt" | tail -30
fi
echo "wine relay: $([ $failed = 0 ] && echo passed || echo FAILED)"
exit $failed
