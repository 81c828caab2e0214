#!/usr/bin/env bash
# Builds an optimised tree and runs the benchmarks against simulated adapters at the real timing:
# one settings read (five times), then device searches with 1, 8 and 32 adapters, and twenty
# searches in one process to show that memory does not grow, then five starts of the utility
# itself, each with its search of eight adapters, then, five times each, See Settings and the
# Applies of the serial, Wi-Fi action and Wi-Fi connect windows, Research and the factory reset,
# driven through the windows, then three runs of Easy Settings, from Next to the Current Settings
# of the adapter at its new address, and last kovsl47-cli against 32 adapters: the listing that
# ends with the 32nd heartbeat, the listing with the defaults, one reading of the settings, a
# profile applied and compared in several ways (one at a time among them, eight minutes), the
# program's start, and the listing of 256 adapters. Takes about forty minutes.
# KOV_BUILD_JOBS sets the build jobs (2 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${KOV_BUILD_JOBS:-2}
bash scripts/install-dependencies.sh
cmake --preset release >/dev/null
cmake --build --preset release --parallel "$jobs" --target settingsread_benchmark search_benchmark
build/release/benchmarks/settingsread_benchmark 5
for adapters in 1 8 32; do
  build/release/benchmarks/search_benchmark "$adapters" 1
done
build/release/benchmarks/search_benchmark 1 20
# The searches one at a time, as the windows' option has them (about two minutes more), and three
# searches of 32 adapters identified while the listen goes on, with the event loop's stall.
for adapters in 1 8 32; do
  build/release/benchmarks/search_benchmark "$adapters" 1 --one-at-a-time
done
build/release/benchmarks/search_benchmark 32 3
cmake --build --preset release --parallel "$jobs" --target startup_benchmark settings_benchmark \
  easysettings_benchmark
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} build/release/benchmarks/startup_benchmark 5
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} build/release/benchmarks/settings_benchmark 5
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} build/release/benchmarks/easysettings_benchmark 3
cmake --build --preset release --parallel "$jobs" --target cli_benchmark
build/release/benchmarks/cli_benchmark 3
