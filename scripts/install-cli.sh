#!/usr/bin/env bash
# Builds kovsl47-cli alone, without the windows (the "cli" preset: Qt Core and D-Bus, no window
# library), and installs it with its manual page and bash completion under the prefix given
# (/usr/local by default). Installs the Debian packages the build needs first; like them, the
# installation wants root or sudo when the prefix is not the user's own.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${1:-/usr/local}
bash scripts/install-dependencies.sh --cli
cmake --preset cli >/dev/null
cmake --build --preset cli --parallel "${KOV_BUILD_JOBS:-2}"
sudo=""
if ((EUID != 0)) && [[ ! -w $prefix ]]; then
  sudo="sudo"
fi
$sudo cmake --install build/cli --prefix "$prefix"
