#!/usr/bin/env bash
# Sets up, builds the sanitizer configuration and runs every test, then each fuzz target for a
# bounded time when clang is present.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
bash scripts/fuzz.sh
# The lab command builds the optimised configuration, whose warnings differ: keep it building.
cmake --preset plain >/dev/null
cmake --build --preset plain --target airlab
ctest --preset sanitize --parallel 2
