#!/usr/bin/env bash
# Runs the hostile adapter tests and writes what they saw to docs/faults.md.
# Usage: scripts/fault-table.sh [build directory]
# Without an argument it configures the CMake preset dev (build/dev) and builds the tests there;
# a build directory given instead must already be configured with the tests (build/test, the
# sanitizer tree of scripts/test.sh, for one). KOV_BUILD_JOBS sets the build jobs (2 by default).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-dependencies.sh

export QT_QPA_PLATFORM=offscreen
if (($# == 0)); then
  build=build/dev
  cmake --preset dev >/dev/null
else
  build=$1
fi
cmake --build "$build" --parallel "${KOV_BUILD_JOBS:-2}" --target hostile_tests
"$build/tests/hostile_tests" --gtest_filter='Cases/*' --write-fault-table="$PWD/docs/faults.md"
echo "docs/faults.md written from the tests' observations"
