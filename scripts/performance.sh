#!/usr/bin/env bash
# Runs every benchmark in one go (scripts/benchmark.sh, about forty minutes against simulated
# adapters at the real timing) and writes docs/performance.md: one table of the measurements,
# each against the fixed pauses it must wait where it has them, the machine it ran on, and the
# benchmarks' whole output. Run it on a machine doing nothing else: the user-interface delays
# measure the machine as much as the program.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
log=build/performance.log
bash scripts/benchmark.sh 2>&1 | tee "$log"
/usr/bin/python3 scripts/performance-report.py "$log" docs/performance.md
