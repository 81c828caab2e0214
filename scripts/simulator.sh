#!/usr/bin/env bash
# Builds the adapter simulator and starts it; arguments go to the simulator
# (default: the example network of tools/simulator/example.ini). KOV_BUILD_JOBS sets the build
# jobs (2 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh
cmake --preset release >/dev/null
cmake --build --preset release --parallel "${KOV_BUILD_JOBS:-2}" --target kov-simulator
if (($# == 0)); then
  set -- --config tools/simulator/example.ini
fi
exec build/release/tools/kov-simulator "$@"
