#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test. Any sanitizer report fails the run, and so does any compiler warning.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-dependencies.sh

build=build/test
# No display is needed, also not for listing the window tests while building.
export QT_QPA_PLATFORM=offscreen

# First an optimised build of everything, tests included: some warnings (GCC's
# -Wmaybe-uninitialized among them) come only with the optimiser. It is only built; the tests
# run once, in the sanitizer build below.
cmake -S . -B build/relcheck -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOV_BUILD_TESTS=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build/relcheck --parallel 2

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOV_SANITIZE=ON -DKOV_BUILD_TESTS=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build "$build" --parallel 2

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure --timeout 300

# The parsers once more under libFuzzer, briefly: 100000 inputs per target.
bash scripts/fuzz.sh 100000
