#!/usr/bin/env bash
# Builds the fuzz targets of the parsers with clang (build/fuzz) and runs each one for a fixed
# number of executions, starting from its seed corpus in tests/fuzz/corpus/. Fails when any
# target crashes or breaks one of its properties.
#
#   bash scripts/fuzz.sh [executions]        default 100000 per target
#   KOV_FUZZ_TARGETS="heartbeat dipswitch"   runs only these targets
#   KOV_BUILD_JOBS=1                         build jobs (2 by default)
#
# The tree is the CMake preset fuzz (clang++-14, -DKOV_FUZZ=ON, warnings as errors).
#
# The corpus grows in a scratch copy, so the repository stays as it is. A crashing input is kept
# in that scratch directory and its path printed.
set -euo pipefail
cd "$(dirname "$0")/.."

executions=${1:-100000}
if ! [[ "$executions" =~ ^[0-9]+$ ]] || ((executions == 0)); then
  echo "usage: $0 [executions]" >&2
  exit 2
fi

bash scripts/install-dependencies.sh

build=build/fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target kov_fuzz_targets --parallel "${KOV_BUILD_JOBS:-2}"

targets=${KOV_FUZZ_TARGETS:-$(ls tests/fuzz/corpus)}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kov-fuzz.XXXXXX")
# Sanitizer reports end the run as a crash would; libFuzzer then keeps the input.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

failed=()
for target in $targets; do
  corpus="$scratch/$target/corpus"
  mkdir -p "$corpus"
  cp tests/fuzz/corpus/"$target"/* "$corpus"/
  log="$scratch/$target/log"
  start=$(date +%s%N)
  status=0
  # One process, one target at a time: the machine is shared. Replies are at most 2 KiB; longer
  # inputs only repeat what 4 KiB already shows.
  "$build/tests/fuzz/fuzz_$target" -runs="$executions" -max_len=4096 -timeout=20 \
    -print_final_stats=1 -artifact_prefix="$scratch/$target/" "$corpus" >"$log" 2>&1 || status=$?
  seconds=$(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.1f", ns / 1e9 }')
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  files=$(find "$corpus" -type f | wc -l)
  if ((status == 0)); then
    printf '%-18s %10s executions %8s s  corpus %5d files  no crash\n' \
      "$target" "${runs:-?}" "$seconds" "$files"
  else
    printf '%-18s %10s executions %8s s  CRASH (exit %d), see %s\n' \
      "$target" "${runs:-?}" "$seconds" "$status" "$log"
    grep -E 'ERROR|property broken|runtime error|Test unit written' "$log" | head -n 5 || true
    failed+=("$target")
  fi
done

if ((${#failed[@]} > 0)); then
  echo "fuzzing failed: ${failed[*]} (inputs and logs in $scratch)" >&2
  exit 1
fi
rm -rf "$scratch"
