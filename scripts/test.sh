#!/usr/bin/env bash
# Sets up, builds the sanitizer configuration and runs every test, then each fuzz target for a
# bounded time when clang is present.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
bash scripts/fuzz.sh
ctest --preset sanitize --parallel 2
