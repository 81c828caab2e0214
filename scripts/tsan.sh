#!/usr/bin/env bash
# Builds the core's tests, the window tests and the command-line tests with ThreadSanitizer in
# build/tsan (CMake preset tsan) and runs each once; any report fails the run. The command-line
# tests run kovsl47-cli, built with the sanitizer too, as a child process with these options: a
# report in the program's adapter workers fails the test that ran it. Too slow for the two cores of the test
# machine, so it is not part of scripts/test.sh: run it by hand after a change to the threads
# (docs/threads.md). KOV_BUILD_JOBS sets the build jobs (2 by default).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/tsan
jobs=${KOV_BUILD_JOBS:-2}

cmake --preset tsan
cmake --build --preset tsan --parallel "$jobs" --target core_tests shell_tests cli_tests

export QT_QPA_PLATFORM=offscreen
# Qt is not built with ThreadSanitizer: its loads and stores are invisible anyway, and
# ignore_noninstrumented_modules hides the rest of them too, the copies, allocations and frees
# Qt makes through the C library (its event queue and thread pools, whose futex locks the
# sanitizer cannot see). Every access of the program's own code is still checked.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1"
TSAN_OPTIONS+=":suppressions=$PWD/tests/tsan.supp"
# ThreadSanitizer makes the code several times slower; the timing checks keep their lower bounds
# and allow this much more on top.
export KOV_TEST_TIMING_SLACK_MS=${KOV_TEST_TIMING_SLACK_MS:-2000}

# Left out: the tests that start a child process (localedef, ip, dbus-daemon and the mock
# NetworkManager, a second copy of the utility). Qt starts children with
# clone(CLONE_VM | CLONE_VFORK); this ThreadSanitizer takes that for a fork and does the child's
# bookkeeping in the parent's memory, after which it ignores the main thread's locking (false
# reports on every mutex the simulator holds) and ends the process at the next thread start.
"$build/tests/core_tests" --gtest_filter='-AccessPointScan*:*/AccessPointScan*:JapaneseLegacyLocaleTest.*:NeighbourNamespaceTest.*'
"$build/tests/shell_tests" --gtest_filter='-SingleInstanceTest.*'
# The command-line tests start kovsl47-cli with posix_spawn, which the sanitizer does not see;
# left out are those that start a child through Qt: the watch (WatchTest) and the mock
# NetworkManager.
"$build/tests/cli_tests" --gtest_filter='-WatchTest.*:CliJoinTest.networksAndJoinTakeTheSecurityTheComputerSees'
