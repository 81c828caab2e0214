#!/usr/bin/env bash
# systemd-analyze verify on the tty template unit, with its program at the built one's path (the
# check wants ExecStart to exist) and an instance named as an adapter. A setting systemd cannot
# parse is only a warning there, so any word on its output fails the check too. Needs no running
# systemd; skipped (77) where systemd-analyze is missing.
set -euo pipefail

unit=$1
program=$2

if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is missing: not checked"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|/usr/bin/kovsl47-cli|$program|" "$unit" >"$work/kovsl47-tty@.service"
cp "$work/kovsl47-tty@.service" "$work/kovsl47-tty@192.168.1.20.service"

status=0
for checked in "$work/kovsl47-tty@.service" "$work/kovsl47-tty@192.168.1.20.service"; do
  if ! output=$(systemd-analyze verify --man=no "$checked" 2>&1); then
    status=1
  fi
  if [[ -n $output ]]; then
    echo "$output"
    status=1
  fi
done
grep -q '^ExecStart=.*--password-file %d/' "$unit" || { echo "the password is not a credential"; status=1; }
exit $status
