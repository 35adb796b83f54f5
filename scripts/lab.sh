#!/usr/bin/env bash
# Sets up, builds and runs the virtual lab. Arguments go to airlab (try --help); paths in them are
# taken from the folder the script is started in, as any command takes them.
# VELOR_AIRLAB=PATH runs that airlab instead, without setting up or building (the tests do).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
airlab="${VELOR_AIRLAB:-}"
if [[ -z "$airlab" ]]; then
    (
        cd "$root"
        bash scripts/setup.sh
        cmake --preset plain >/dev/null
        cmake --build --preset plain --target airlab
    )
    airlab="$root/build/plain/lab/airlab"
fi
exec "$airlab" "$@"
