#!/usr/bin/env python3
"""Measures the data path of kovsl47-cli against the simulator's loopback plug.

    python3 benchmarks/serial.py [--build build/release] [--runs 3] [--probes 200]

Starts kov-simulator with two adapters whose serial ports carry a loopback plug, at 115200 and at
921600 baud, on free ports of their own, then measures
- `kovsl47-cli test-serial --json` at each rate: its throughput as a share of the line rate, and
  its probes' round-trip time;
- the round trip of 8-byte probes through `kovsl47-cli console` (standard input to standard
  output), against the simulator's own: the same probes from a TCP client of its own;
and prints the figures as Markdown rows.
"""

import argparse
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ADAPTERS = [("127.0.0.2", 115200), ("127.0.0.3", 921600)]
PROBE = 8


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def percentile(values, share):
    ordered = sorted(values)
    rank = max(1, -(-len(ordered) * share // 1))
    return ordered[int(rank) - 1]


def read_exactly(read, count, deadline):
    got = b""
    while len(got) < count:
        if time.monotonic() > deadline:
            raise TimeoutError(f"{len(got)} of {count} bytes came back")
        got += read(count - len(got))
    return got


def probe_bytes(index):
    # Never "$" first: after a pause the module would take "$$$" for command mode.
    return b"P" + (b"%07d" % index)[-PROBE + 1:]


def direct_round_trips(address, port, probes):
    """The simulator's own: a TCP client of its own, in data mode."""
    with socket.create_connection((address, port), timeout=2) as client:
        client.settimeout(0.3)
        try:
            while client.recv(256):  # the greeting and the client string
                pass
        except socket.timeout:
            pass
        client.settimeout(2)
        times = []
        for index in range(probes):
            sent = probe_bytes(index)
            start = time.perf_counter()
            client.sendall(sent)
            back = read_exactly(client.recv, PROBE, time.monotonic() + 2)
            times.append((time.perf_counter() - start) * 1000)
            assert back == sent, (back, sent)
        return times


def console_round_trips(cli, environment, address, probes):
    """Through kovsl47-cli console: its standard input to its standard output."""
    console = subprocess.Popen([cli, "console", address], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment,
                               bufsize=0)
    try:
        # The console has opened once the adapter's client string is told.
        deadline = time.monotonic() + 10
        told = b""
        while b"*HELLO*" not in told:
            if time.monotonic() > deadline or console.poll() is not None:
                raise RuntimeError("the console did not open: " + told.decode(errors="replace"))
            told += os.read(console.stderr.fileno(), 256)
        output = console.stdout.fileno()
        times = []
        for index in range(probes):
            sent = probe_bytes(index)
            start = time.perf_counter()
            os.write(console.stdin.fileno(), sent)
            back = read_exactly(lambda n: os.read(output, n), PROBE, time.monotonic() + 2)
            times.append((time.perf_counter() - start) * 1000)
            assert back == sent, (back, sent)
        return times
    finally:
        console.stdin.close()
        console.wait(timeout=10)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--probes", type=int, default=200)
    options = parser.parse_args()
    simulator_path = os.path.join(options.build, "tools", "kov-simulator")
    cli = os.path.join(options.build, "src", "kovsl47-cli")

    command_port = free_port(socket.SOCK_STREAM)
    heartbeat_port = free_port(socket.SOCK_DGRAM)
    with tempfile.TemporaryDirectory() as folder:
        config = os.path.join(folder, "serial.ini")
        with open(config, "w", encoding="utf-8") as ini:
            ini.write(f"[simulator]\ncommand-port = {command_port}\n"
                      f"heartbeat-target = 127.0.0.1\nheartbeat-port = {heartbeat_port}\n")
            for number, (address, baud) in enumerate(ADAPTERS):
                ini.write(f"\n[adapter]\naddress = {address}\nmac = 02:4b:4f:00:20:{number:02x}\n"
                          f"serial = loopback\nbaudrate = {baud}\n")
        simulator = subprocess.Popen([simulator_path, "--config", config],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for address, _ in ADAPTERS:
                deadline = time.monotonic() + 10
                while True:
                    try:
                        socket.create_connection((address, command_port), timeout=1).close()
                        break
                    except OSError:
                        if time.monotonic() > deadline:
                            raise
                        time.sleep(0.05)
            time.sleep(0.5)
            environment = dict(os.environ, LANGUAGE="en", LC_ALL="C.UTF-8",
                               KOVSL47_COMMAND_PORT=str(command_port),
                               KOVSL47_HEARTBEAT_PORT=str(heartbeat_port),
                               KOVSL47_NEIGHBOUR_TABLE=os.path.join(folder, "arp"),
                               XDG_STATE_HOME=os.path.join(folder, "state"))

            print("| Baud | test-serial bytes | Throughput share (median of runs) | "
                  "test-serial probes p50 / p99 |")
            print("| --- | --- | --- | --- |")
            for address, baud in ADAPTERS:
                size = 65536 if baud <= 115200 else 262144
                shares, p50s, p99s = [], [], []
                for _ in range(options.runs):
                    run = subprocess.run([cli, "test-serial", address, "--bytes", str(size),
                                          "--json"], env=environment, capture_output=True,
                                         text=True, check=False)
                    document = json.loads(run.stdout)
                    if run.returncode != 0:
                        sys.exit(f"test-serial {address}: {run.returncode} {run.stderr}")
                    shares.append(document["throughput_share"])
                    p50s.append(document["round_trip_ms"]["p50"])
                    p99s.append(document["round_trip_ms"]["p99"])
                print(f"| {baud} | {size} | {statistics.median(shares) * 100:.2f} % "
                      f"({', '.join(f'{s * 100:.2f}' for s in shares)}) | "
                      f"{statistics.median(p50s):.2f} / {statistics.median(p99s):.2f} ms |")

            print()
            print("| Baud | Probes | Direct TCP p50 / p99 | console p50 / p99 | "
                  "console p99 beyond direct |")
            print("| --- | --- | --- | --- | --- |")
            for address, baud in ADAPTERS:
                direct = direct_round_trips(address, command_port, options.probes)
                through = console_round_trips(cli, environment, address, options.probes)
                print(f"| {baud} | {options.probes} | {percentile(direct, 0.5):.2f} / "
                      f"{percentile(direct, 0.99):.2f} ms | {percentile(through, 0.5):.2f} / "
                      f"{percentile(through, 0.99):.2f} ms | "
                      f"{percentile(through, 0.99) - percentile(direct, 0.99):+.2f} ms |")
        finally:
            simulator.terminate()
            simulator.wait(timeout=10)


if __name__ == "__main__":
    main()
