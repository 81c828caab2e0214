#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test. Any sanitizer report fails the run, and so does any compiler warning.
# The builds are the CMake presets relcheck (build/relcheck) and asan (build/test); KOV_BUILD_JOBS
# sets the build jobs (2 by default).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-dependencies.sh

build=build/test
jobs=${KOV_BUILD_JOBS:-2}
# No display is needed, also not for listing the window tests while building.
export QT_QPA_PLATFORM=offscreen

# First an optimised build of everything, tests included: some warnings (GCC's
# -Wmaybe-uninitialized among them) come only with the optimiser. It is only built; the tests
# run once, in the sanitizer build below.
cmake --preset relcheck
cmake --build --preset relcheck --parallel "$jobs"

cmake --preset asan
cmake --build --preset asan --parallel "$jobs"

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Two at a time: the tests spend most of their time in the simulated adapters' pauses, each
# simulator and fixture on ports of its own; the end-to-end test of the desktop runs alone.
# KOV_TEST_JOBS sets how many.
ctest --test-dir "$build" --output-on-failure --timeout 300 --parallel "${KOV_TEST_JOBS:-2}"

# The parsers once more under libFuzzer, briefly: 100000 inputs per target.
bash scripts/fuzz.sh 100000
