#!/usr/bin/env bash
# Installs what is missing, builds the utility and starts it.
#
#   bash scripts/run.sh                   # the utility on the PC's network
#   bash scripts/run.sh --with-simulator  # first the example network of simulated adapters
#                                         # (tools/simulator/example.ini) and a simulated
#                                         # NetworkManager that sees its access points, then
#                                         # the utility; as root the password-protected adapter
#                                         # runs on a test host (tools/simulator/locked-host.ini)
#
# It builds in build/release (CMake preset release); KOV_BUILD_JOBS sets the build jobs (2 by
# default).
set -euo pipefail
cd "$(dirname "$0")/.."

with_simulator=false
case "${1:-}" in
  "") ;;
  --with-simulator) with_simulator=true ;;
  *) echo "usage: $0 [--with-simulator]" >&2; exit 2 ;;
esac

bash scripts/install-dependencies.sh
cmake --preset release >/dev/null
cmake --build --preset release --parallel "${KOV_BUILD_JOBS:-2}" --target KOVSL47 kovsl47-cli kov-simulator

if ! $with_simulator; then
  exec build/release/src/KOVSL47
fi

log=$(mktemp)
simulators=()
networkManager=""
namespace=""
veth=""
cleanUp() {
  # The simulated NetworkManager ends its bus daemon and its mock itself.
  for process in "${simulators[@]}" $networkManager; do
    kill "$process" 2>/dev/null || true
    wait "$process" 2>/dev/null || true
  done
  # Deleting one end of the veth pair deletes the other and the route; the namespace goes last.
  if [[ -n "$veth" ]]; then
    ip link del "$veth" 2>/dev/null || true
  fi
  if [[ -n "$namespace" ]]; then
    ip netns del "$namespace" 2>/dev/null || true
  fi
  rm -f "$log" "$log.host" "$log.wifi"
}
trap cleanUp EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# The utility names a password-protected adapter from the kernel's neighbour table, which holds
# no entry for a loopback address. As root, the example's locked adapter (127.0.0.3) runs on a
# test host of its own instead: a network namespace joined to the PC by a veth pair, at the
# addresses of tools/simulator/locked-host.ini.
startLockedHost() {
  if ((EUID != 0)) || ! command -v ip >/dev/null; then
    return 1
  fi
  if ip -4 route show match 10.213.47.3 | grep -qv '^default'; then
    echo "10.213.47.0/24 is in use on this PC: no test host for the locked adapter" >&2
    return 1
  fi
  namespace=kovsim$$
  veth=kovpc$$
  local host=kovhost$$
  if ! { ip netns add "$namespace" &&
    ip link add "$veth" type veth peer name "$host" netns "$namespace" address 02:4b:4f:00:10:b2 &&
    ip addr add 10.213.47.1/24 dev "$veth" &&
    ip link set "$veth" up &&
    ip -n "$namespace" addr add 10.213.47.3/24 dev "$host" &&
    ip -n "$namespace" addr add 10.213.47.13/24 dev "$host" &&
    ip -n "$namespace" addr add 10.213.47.23/24 dev "$host" &&
    ip -n "$namespace" addr add 10.213.47.33/24 dev "$host" &&
    ip -n "$namespace" link set "$host" up &&
    ip -n "$namespace" link set lo up; }; then
    ip link del "$veth" 2>/dev/null || true
    ip netns del "$namespace" 2>/dev/null || true
    veth=""
    namespace=""
    echo "The test host for the locked adapter could not be made" >&2
    return 1
  fi
  ip netns exec "$namespace" build/release/tools/kov-simulator \
    --config tools/simulator/locked-host.ini >"$log.host" 2>&1 &
  simulators+=($!)
}

logs=("$log")
if startLockedHost; then
  logs+=("$log.host")
  build/release/tools/kov-simulator --config tools/simulator/example.ini \
    --leave-out 127.0.0.3 >"$log" 2>&1 &
  listed="127.0.0.2, 127.0.0.4 and the password-protected adapter on the test host 10.213.47.3"
else
  build/release/tools/kov-simulator --config tools/simulator/example.ini >"$log" 2>&1 &
  listed="127.0.0.2 and 127.0.0.4; the password-protected adapter on 127.0.0.3 is left out, \
as the neighbour table has no entry for a loopback address (as root it runs on a test host)"
fi
simulators+=($!)

# Easy Settings lists the networks the PC sees, which NetworkManager reports on the system bus.
# Here a simulated one on a bus of its own reports the example's access points; only the utility
# is given that bus, and the PC's system bus is left alone.
/usr/bin/python3 tools/simulator/simulated-networkmanager.py \
  --config tools/simulator/example.ini >"$log.wifi" 2>&1 &
networkManager=$!

running() {
  for simulator in "${simulators[@]}"; do
    kill -0 "$simulator" 2>/dev/null || return 1
  done
}
# The utility searches at once: start it when the adapters are up.
for _ in $(seq 50); do
  up=true
  for file in "${logs[@]}"; do
    grep -q "Ctrl-C ends" "$file" || up=false
  done
  if $up || ! running; then
    break
  fi
  sleep 0.1
done
if ! running; then
  cat "${logs[@]}" >&2
  echo "The simulator did not start (are ports 2000 and 55555 free?)" >&2
  exit 1
fi

systemBus=""
for _ in $(seq 150); do
  systemBus=$(sed -n 's/^DBUS_SYSTEM_BUS_ADDRESS=//p' "$log.wifi")
  if [[ -n "$systemBus" ]] || ! kill -0 "$networkManager" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
if [[ -z "$systemBus" ]]; then
  cat "$log.wifi" >&2
  echo "The simulated NetworkManager did not start" >&2
  exit 1
fi

# The adapters with the addresses they move to, and what the utility's Wi-Fi scan shows with the
# keys the access points take: what Easy Settings can be tried with.
for file in "${logs[@]}"; do
  sed -n '1,/Ctrl-C ends/{/Ctrl-C ends/!p}' "$file"
done
sed -n '/^simulated-networkmanager: wlan0/,/^DBUS_SYSTEM_BUS_ADDRESS=/{/^DBUS_SYSTEM_BUS_/!p}' \
  "$log.wifi"
echo "Simulator running (log: ${logs[*]}; NetworkManager calls: $log.wifi);" \
  "the search lists $listed"
DBUS_SYSTEM_BUS_ADDRESS="$systemBus" build/release/src/KOVSL47
