#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour sanitizers), runs them
# side by side (as many at a time as the machine has cores) and ends with a table: target,
# executions, edges, corpus size, findings.
#
#   scripts/fuzz.sh [DURATION] [--corpus DIR] [--only TARGET] [--jobs N]
#
# DURATION is per target: seconds, or a number with s, m or h (default 20 s, or $FUZZ_SECONDS).
# --jobs N runs N targets at a time (default: one per core). Each target keeps what it finds in
# DIR/<target> (default $FUZZ_CORPUS, else ~/.cache/velor-fuzz), outside the repository, so a
# long run carries on from the last one; fuzz/seeds/<target> is read as well and never written.
# Inputs that fail go to DIR/<target>-crashes/, the run's log to DIR/<target>.log. Skips quietly
# when clang is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

duration="${FUZZ_SECONDS:-20}"
corpus_root="${FUZZ_CORPUS:-${XDG_CACHE_HOME:-$HOME/.cache}/velor-fuzz}"
only=""
jobs=$(nproc)
while (($#)); do
  case "$1" in
    --corpus) corpus_root="${2:?--corpus needs a folder}"; shift 2 ;;
    --only) only="${2:?--only needs a target}"; shift 2 ;;
    --jobs) jobs="${2:?--jobs needs a number}"; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "fuzz: --jobs must be a positive number" >&2; exit 2; }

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
cmake --build build/fuzz -j "$jobs" --target $targets

# One target's run; its status (0: no finding) goes to DIR/<target>.status.
run() {
  local t="$1" corpus="$corpus_root/$1" crashes="$corpus_root/$1-crashes"
  mkdir -p "$corpus" "$crashes"
  local seeds=()
  [ -d "fuzz/seeds/$t" ] && seeds=("fuzz/seeds/$t")
  local dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  # Findings are the failing inputs of this run, not of earlier ones kept in the same folder.
  touch "$corpus_root/$t.start"
  local s=0
  # Allocation stacks are not recorded (a tenth of a driver bench's time goes to them); a failing
  # input run again with ASAN_OPTIONS set to anything, or through its replay test, shows them.
  ASAN_OPTIONS="${ASAN_OPTIONS:-malloc_context_size=0}" \
    "build/fuzz/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=120 \
      -rss_limit_mb=2048 -artifact_prefix="$crashes/" "${dict[@]}" "$corpus" "${seeds[@]}" \
      >"$corpus_root/$t.log" 2>&1 || s=$?
  echo "$s" >"$corpus_root/$t.status"
}

mkdir -p "$corpus_root"
echo "fuzz: $(wc -w <<<"$targets") targets for ${seconds}s each, $jobs at a time, corpora in $corpus_root"
for t in $targets; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  rm -f "$corpus_root/$t.status"
  run "$t" &
done
wait

failed=()
printf '| %-30s | %12s | %6s | %11s | %8s |\n' target executions edges "corpus size" findings
printf '|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..32})" "$(printf -- '-%.0s' {1..14})" \
  "$(printf -- '-%.0s' {1..8})" "$(printf -- '-%.0s' {1..13})" "$(printf -- '-%.0s' {1..10})"
for t in $targets; do
  log="$corpus_root/$t.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  edges=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | sed 's/cov: //')
  inputs=$(find "$corpus_root/$t" -type f | wc -l)
  # libFuzzer keeps slow inputs there too (slow-unit-*): slow is no finding.
  findings=$(find "$corpus_root/$t-crashes" -type f ! -name 'slow-unit-*' \
               -newer "$corpus_root/$t.start" | wc -l)
  st=$(cat "$corpus_root/$t.status" 2>/dev/null || echo 1)
  if ((st != 0)); then
    failed+=("$t")
    ((findings > 0)) || findings=1
  fi
  printf '| %-30s | %12s | %6s | %11s | %8s |\n' "$t" "${runs:-?}" "${edges:-?}" "$inputs" "$findings"
done
if ((${#failed[@]})); then
  for t in "${failed[@]}"; do echo "== $t"; tail -n 30 "$corpus_root/$t.log"; done
  echo "fuzz: failed: ${failed[*]} (inputs in $corpus_root/<target>-crashes/)" >&2
  exit 1
fi
