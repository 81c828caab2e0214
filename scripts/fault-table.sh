#!/usr/bin/env bash
# Runs the hostile adapter tests and writes what they saw to docs/faults.md.
# Usage: scripts/fault-table.sh [build directory, default build/dev]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/dev}
export QT_QPA_PLATFORM=offscreen
cmake --build "$build" --target hostile_tests
"$build/tests/hostile_tests" --gtest_filter='Cases/*' --write-fault-table="$PWD/docs/faults.md"
echo "docs/faults.md written from the tests' observations"
