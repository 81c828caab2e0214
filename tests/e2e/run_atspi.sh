#!/usr/bin/env bash
# Runs one end-to-end script (mainwindow_atspi.py, profiles_atspi.py, ...) against the given
# program and simulator on a private session bus, with XDG_RUNTIME_DIR (the program's
# single-instance lock, the accessibility bus) in a private directory that is removed afterwards.
# The whole run is cut off after the given number of seconds; further arguments go to the script.
#
#   run_atspi.sh mainwindow_atspi.py 215 path/to/KOVSL47 path/to/kov-simulator --config FILE
set -euo pipefail

if (($# < 4)); then
  echo "usage: $0 SCRIPT SECONDS KOVSL47 kov-simulator [ARGUMENTS...]" >&2
  exit 2
fi
script=$1
limit=$2
program=$3
simulator=$4
shift 4
here=$(cd "$(dirname "$0")" && pwd)

workdir=$(mktemp -d "${TMPDIR:-/tmp}/kov-e2e.XXXXXX")
trap 'rm -rf "$workdir"' EXIT
mkdir -m 700 "$workdir/runtime"
export XDG_RUNTIME_DIR="$workdir/runtime"

# timeout signals its whole process group, so the X server, the simulator and the program go
# with the script; the session bus ends when its only client does.
status=0
timeout --kill-after=10 "$limit" \
  dbus-run-session -- /usr/bin/python3 "$here/$script" \
  --program "$program" --simulator "$simulator" --workdir "$workdir" "$@" || status=$?
if ((status == 124 || status == 137)); then
  echo "FAIL: the test did not end within $limit s" >&2
fi
exit "$status"
