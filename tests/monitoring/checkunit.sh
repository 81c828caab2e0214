#!/usr/bin/env bash
# shellcheck disable=SC2016 # the unit's own ${...} and $... are matched as text
# The exporter's system unit as systemd reads it: systemd-analyze verify finds no error and no
# warning (an unknown or misspelt key is only a warning to it), the sandbox keeps the
# service's exposure at "OK" or better, and its command line starts the exporter. Needs no
# running systemd.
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

# The unit's command line as systemd would run it, its variables filled in (the options with a
# profile): the exporter takes every argument and serves /metrics.
free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.'"$1"'); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
listen=127.0.0.1:$(free_port SOCK_STREAM)
mkdir "$work/credentials"
echo some-password >"$work/credentials/password"
printf '{"format": "kovsl47-profile/1", "baud": 9600, "parity": "none"}\n' >"$work/profile.json"
command=$(sed -n 's/^ExecStart=//p' "$copy")
command=${command//'${KOVSL47_EXPORTER_LISTEN}'/$listen}
command=${command//'${CREDENTIALS_DIRECTORY}'/$work/credentials}
command=${command//'$KOVSL47_EXPORTER_OPTIONS'/--profile $work/profile.json}
read -ra arguments <<<"$command"
KOVSL47_HEARTBEAT_PORT=$(free_port SOCK_DGRAM) "${arguments[@]}" >"$work/exporter.log" 2>&1 &
exporter=$!
metrics=""
for _ in $(seq 50); do
  kill -0 "$exporter" 2>/dev/null || break
  if { exec 3<>"/dev/tcp/${listen%:*}/${listen#*:}"; } 2>/dev/null; then
    printf 'GET /metrics HTTP/1.0\r\n\r\n' >&3
    metrics=$(cat <&3)
    exec 3<&-
    break
  fi
  sleep 0.2
done
kill "$exporter" 2>/dev/null
wait "$exporter" 2>/dev/null
grep -q '^kovsl47_adapters ' <<<"$metrics" ||
  fail "the unit's command line does not serve /metrics: ${arguments[*]}: $(cat "$work/exporter.log")"

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the exporter's unit passes systemd-analyze verify and is sandboxed"
