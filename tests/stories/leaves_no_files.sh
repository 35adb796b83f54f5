#!/bin/sh
# Runs a test program from an empty folder of its own and fails when the program leaves anything
# there: scratch files belong in the build folder, never in whatever folder a person runs from.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
"$@" >/dev/null
left=$(ls -A)
if [ -n "$left" ]; then
    echo "left in the folder it ran from: $left"
    exit 1
fi
