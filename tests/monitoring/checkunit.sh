#!/usr/bin/env bash
# The exporter's system unit as systemd reads it: systemd-analyze verify finds no error and no
# warning (an unknown or misspelt key is only a warning to it), and the sandbox keeps the
# service's exposure at "OK" or better. Needs no running systemd.
# Arguments: the unit file and the kovsl47-cli built here, which stands in for /usr/bin's copy
# (verify wants the ExecStart program to exist).
set -uo pipefail
unit=$1 cli=$2
# systemd-analyze security rates 0 to 100; up to 20 is what it calls OK.
exposure_limit=20

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy="$work/$(basename "$unit")"
sed "s|/usr/bin/kovsl47-cli|$cli|g" "$unit" >"$copy"
grep -q "^ExecStart=$cli exporter " "$copy" || fail "ExecStart does not start /usr/bin/kovsl47-cli exporter"

if ! report=$(systemd-analyze verify --man=no "$copy" 2>&1); then
  fail "systemd-analyze verify rejects the unit: $report"
elif [[ -n "$report" ]]; then
  fail "systemd-analyze verify warns about the unit: $report"
fi

if ! security=$(systemd-analyze security --offline=yes --threshold=$exposure_limit "$copy" 2>&1); then
  fail "the unit's exposure is above $exposure_limit: $(grep -E '^(→|✗)' <<<"$security" | cut -c1-60)"
fi

# The password reaches the exporter as a credential file, never as an argument or variable.
grep -q '^LoadCredential=password:/etc/kovsl47/password$' "$unit" ||
  fail "the unit does not load the password as a credential"
grep -q -- '--password-file ${CREDENTIALS_DIRECTORY}/password' "$unit" ||
  fail "the exporter does not read the password from the credential"

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the exporter's unit passes systemd-analyze verify and is sandboxed"
