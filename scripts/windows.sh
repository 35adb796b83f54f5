#!/usr/bin/env bash
# The real targets: installs the cross compiler and Wine when missing, cross-builds the drivers and
# the libraries for 32-bit Windows into build/windows/ (binaries in build/windows/bin/, the lab's
# relay driver in bin/lab/), inspects each binary as a PE file, runs airgate.dll and the install
# exports on Wine, puts airtext.dll through Wine's dialog manager, runs the tray and the panel on a
# Wine desktop and has the relay driver on Wine reach the adapters `airlab --serve` runs.
# `--build-only` stops after the build.
set -euo pipefail
cd "$(dirname "$0")/.."

# The build machine's compiler and TOML library build the metafile generator (and the resource
# script generator); the rest is the cross toolchain and Wine.
packages=(cmake ninja-build python3 g++ pkg-config libtomlplusplus-dev
          g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686 wine wine32:i386
          # The dialogs on Wine: a virtual display, its inspection, pictures of it.
          xvfb x11-utils x11-apps imagemagick
          # A person on them (scripts/wine.sh).
          xdotool)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  # Wine runs 32-bit programs with its i386 half.
  dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build=build/windows
# The applets' resource script is written by a tool of the build machine from the resource
# library's tables (the files behind platform/airtext/resource_tables.h, and their layout helper).
host=build/windows-host
mkdir -p "$host"
c++ -std=c++20 -O1 -I. -o "$host/airtext_rc" tools/airtext_rc/*.cpp \
  platform/airtext/{strings,panel_dialogs,tray_dialogs,icons,form}.cpp
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVELOR_WERROR=ON -DVELOR_HOST_AIRTEXT_RC="$PWD/$host/airtext_rc" \
  >/dev/null
cmake --build "$build" -j "${WINDOWS_JOBS:-4}"
[ "${1:-}" = --build-only ] && exit 0

python3 tests/windows/pe_check.py "$build/bin"
bash tests/windows/wine_airgate.sh "$build"
bash tests/windows/wine_airtext.sh "$build"
bash tests/windows/wine_install.sh "$build"
bash tests/windows/wine_applets.sh "$build"
# The lab's relay driver on Wine, against a lab that lies and against airlab itself (the Linux
# build of it, which the lab command builds too).
bash scripts/setup.sh >/dev/null
cmake --preset plain >/dev/null
cmake --build --preset plain --target airlab
bash tests/windows/wine_relay.sh "$build" build/plain/lab/airlab
