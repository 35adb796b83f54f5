#!/usr/bin/env bash
# Sets up, builds and runs the virtual lab. Arguments go to airlab (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset plain >/dev/null
cmake --build --preset plain --target airlab
exec build/plain/lab/airlab "$@"
