#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour sanitizers) and runs
# each for a bounded time. Skips quietly when clang or the targets are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-20}"
command -v clang++ >/dev/null || { echo "fuzz: clang++ not found, skipped"; exit 0; }
ls fuzz/fuzz_*.cpp >/dev/null 2>&1 || { echo "fuzz: no targets yet, skipped"; exit 0; }
# Every library is built with coverage instrumentation, so the fuzzer sees the code under test.
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DVELOR_SANITIZE=ON -DVELOR_FUZZ=ON \
      -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
targets=$(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
cmake --build build/fuzz --target $targets
for t in $targets; do
  corpus="build/fuzz/corpus/$t"
  mkdir -p "$corpus"
  seeds=""
  [ -d "fuzz/seeds/$t" ] && seeds="fuzz/seeds/$t"
  echo "fuzz: $t for ${seconds}s"
  "build/fuzz/fuzz/$t" -max_total_time="$seconds" -print_final_stats=0 "$corpus" $seeds 2>&1 | tail -n 3
done
