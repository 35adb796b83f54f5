#!/usr/bin/env bash
# Explores the drivers' concurrent entry points under seeded schedules on two virtual
# processors (sanitized build): a table of story, seeds run, failures and the first failing
# seed; non-zero on any failure. `--seed N` replays one schedule with its trace.
#
#   bash scripts/explore.sh [SEEDS] [--story NAME] [--seed N]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j4 --target explore >/dev/null
exec build/sanitize/tests/explore/explore "$@"
