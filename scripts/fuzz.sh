#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour sanitizers) and runs
# each in turn, then prints how many inputs each one ran.
#
#   scripts/fuzz.sh [DURATION] [--corpus DIR] [--only TARGET]
#
# DURATION is per target: seconds, or a number with s, m or h (default 20 s, or $FUZZ_SECONDS).
# Each target keeps what it finds in DIR/<target> (default build/fuzz/corpus), so a long run
# carries on from the last one; fuzz/seeds/<target> is read as well and never written. Inputs that
# crash go to DIR/<target>-crashes/. Skips quietly when clang is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

duration="${FUZZ_SECONDS:-20}"
corpus_root="build/fuzz/corpus"
only=""
while (($#)); do
  case "$1" in
    --corpus) corpus_root="${2:?--corpus needs a folder}"; shift 2 ;;
    --only) only="${2:?--only needs a target}"; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) duration="$1"; shift ;;
  esac
done
[[ "$duration" =~ ^([0-9]+)([smh]?)$ ]] ||
  { echo "fuzz: the duration is seconds, or a number with s, m or h, not '$duration'" >&2; exit 2; }
case "${BASH_REMATCH[2]}" in
  h) seconds=$((10#${BASH_REMATCH[1]} * 3600)) ;;
  m) seconds=$((10#${BASH_REMATCH[1]} * 60)) ;;
  *) seconds=$((10#${BASH_REMATCH[1]})) ;;
esac
((seconds > 0)) || { echo "fuzz: the duration must be positive" >&2; exit 2; }

command -v clang++ >/dev/null || { echo "fuzz: clang++ not found, skipped"; exit 0; }
targets=$(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
if [ -n "$only" ]; then
  grep -qx "$only" <<<"$targets" || { echo "fuzz: no target '$only'" >&2; exit 2; }
  targets="$only"
fi

# Every library is built with coverage instrumentation, so the fuzzer sees the code under test.
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DVELOR_SANITIZE=ON -DVELOR_FUZZ=ON -DVELOR_WERROR=ON \
      -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
# shellcheck disable=SC2086
cmake --build build/fuzz --target $targets

failed=()
report=()
for t in $targets; do
  corpus="$corpus_root/$t"
  crashes="$corpus_root/$t-crashes"
  mkdir -p "$corpus" "$crashes"
  seeds=()
  [ -d "fuzz/seeds/$t" ] && seeds=("fuzz/seeds/$t")
  echo "fuzz: $t for ${seconds}s, corpus $corpus"
  log="$corpus_root/$t.log"
  status=0
  "build/fuzz/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$crashes/" "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  inputs=$(find "$corpus" -type f | wc -l)
  report+=("$(printf '%-28s %12s executions  %6d inputs in corpus' "$t" "${runs:-?}" "$inputs")")
  if ((status != 0)); then
    failed+=("$t")
    tail -n 40 "$log"
  fi
done
printf '%s\n' "${report[@]}"
if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]} (inputs in $corpus_root/<target>-crashes/)" >&2
  exit 1
fi
