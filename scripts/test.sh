#!/usr/bin/env bash
# Sets up, checks the layout, builds the sanitizer configuration and runs every test, cross-builds
# the Windows binaries and checks them (PE files, airgate and the applets on Wine, a person's
# story on Wine's desktop: scripts/wine.sh), then runs every fuzz target for a bounded time when
# clang is present (FUZZ_SECONDS per target, 20 by default, side by side, one per core; 0 leaves
# fuzzing out). Prints how long each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."

times=()
stage() {
  local name="$1" start=$SECONDS
  shift
  echo "== $name"
  "$@"
  times+=("$(printf '%-10s %6d s' "$name" $((SECONDS - start)))")
}
summary() {
  local status=$?
  echo "== stage times"
  printf '%s\n' "${times[@]}"
  ((status == 0)) || echo "== failed in the stage after the last one listed"
}
trap summary EXIT

build_lab() {
  # The lab command builds the optimised configuration, whose warnings differ: keep it building.
  cmake --preset plain >/dev/null
  cmake --build --preset plain --target airlab
}
build_sanitize() {
  cmake --preset sanitize >/dev/null
  cmake --build --preset sanitize
}
windows_stage() {
  bash scripts/windows.sh
  # A person's story with the applets on Wine, bounded; its pictures stay in the build folder.
  local status=0
  timeout 1200 bash scripts/wine.sh --screenshots build/windows/story-pictures || status=$?
  ((status != 124)) || echo "FAIL the story on Wine: not done within 20 minutes"
  return "$status"
}

stage setup bash scripts/setup.sh
stage format bash scripts/format.sh
stage build build_sanitize
stage tests ctest --preset sanitize --parallel 2
stage lab build_lab
stage windows windows_stage
[ "${FUZZ_SECONDS:-20}" = 0 ] || stage fuzz bash scripts/fuzz.sh
