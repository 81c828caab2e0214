#!/usr/bin/env python3
"""Measures kovsl47-cli exporter against 128 simulated adapters at the real timing.

    python3 benchmarks/exporter.py [BUILD] [SECONDS]

BUILD is the build folder (default build/release) holding src/kovsl47-cli and
tools/kov-simulator; SECONDS how long the exporter is watched between scrapes (default 60).
Prints, once every adapter is identified: the time of a /metrics scrape (median and longest of
50), the exporter's CPU share over SECONDS with a scrape every 15 s as Prometheus makes them, its
resident memory, and the wall time of /probe against the read's own pauses (the opening 1500 ms
and eight queries of 300 ms, as `show` reads) and against `show` itself.
"""

import os
import re
import socket
import statistics
import subprocess
import sys
import time
import urllib.request

ADAPTERS = 128
READ_PAUSES = 3.9  # seconds: the opening 1500 ms and eight queries of 300 ms


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def fetch(url):
    started = time.monotonic()
    with urllib.request.urlopen(url, timeout=60) as reply:
        body = reply.read().decode()
    return time.monotonic() - started, body


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def memory_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
    watched = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    cli = os.path.join(build, "src", "kovsl47-cli")
    command_port = free_port(socket.SOCK_STREAM)
    heartbeat_port = free_port(socket.SOCK_DGRAM)
    http_port = free_port(socket.SOCK_STREAM)
    environment = dict(os.environ, LANGUAGE="en", KOVSL47_COMMAND_PORT=str(command_port),
                       KOVSL47_HEARTBEAT_PORT=str(heartbeat_port))
    environment.pop("KOVSL47_TIMING_SCALE", None)
    simulator = subprocess.Popen(
        [os.path.join(build, "tools", "kov-simulator"), "--adapters", str(ADAPTERS),
         "--command-port", str(command_port), "--heartbeat-port", str(heartbeat_port)],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    exporter = None
    try:
        time.sleep(1)
        exporter = subprocess.Popen(
            [cli, "exporter", "--listen", f"127.0.0.1:{http_port}"], env=environment,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        base = f"http://127.0.0.1:{http_port}"
        started = time.monotonic()
        while True:
            time.sleep(1)
            try:
                _, body = fetch(base + "/metrics")
            except OSError:
                continue
            if body.count("kovsl47_adapter_info{") == ADAPTERS:
                break
            if time.monotonic() - started > 300:
                sys.exit("the adapters were not all identified within 300 s")
        print(f"{ADAPTERS} adapters identified {time.monotonic() - started:.1f} s after the start")

        scrapes = []
        for _ in range(50):
            took, body = fetch(base + "/metrics")
            scrapes.append(took)
            time.sleep(0.1)
        print(f"/metrics of {ADAPTERS} adapters ({len(body)} bytes): median "
              f"{statistics.median(scrapes) * 1000:.1f} ms, longest {max(scrapes) * 1000:.1f} ms "
              f"(goal 50 ms)")
        rendered = re.search(r"^kovsl47_exporter_scrape_duration_seconds (\S+)$", body, re.M)
        print(f"  rendering alone: {float(rendered.group(1)) * 1000:.2f} ms")

        cpu_before = cpu_seconds(exporter.pid)
        watch_start = time.monotonic()
        while time.monotonic() - watch_start < watched:
            time.sleep(min(15, watched - (time.monotonic() - watch_start)))
            fetch(base + "/metrics")
        elapsed = time.monotonic() - watch_start
        share = (cpu_seconds(exporter.pid) - cpu_before) / elapsed * 100
        print(f"CPU over {elapsed:.0f} s with a scrape every 15 s: {share:.2f} % of a core "
              f"(goal 1 %)")
        print(f"resident memory: {memory_kib(exporter.pid, 'VmRSS') / 1024:.1f} MiB now, "
              f"{memory_kib(exporter.pid, 'VmHWM') / 1024:.1f} MiB at most (goal 40 MB)")

        probes = []
        for host in (2, 3, 4):
            took, body = fetch(f"{base}/probe?target=127.0.0.{host}")
            if "kovsl47_probe_success 1" not in body:
                sys.exit("a probe failed:\n" + body)
            probes.append(took)
        shows = []
        for host in (5, 6, 7):
            started = time.monotonic()
            subprocess.run([cli, "show", f"127.0.0.{host}"], env=environment, check=True,
                           stdout=subprocess.DEVNULL)
            shows.append(time.monotonic() - started)
        probe = statistics.median(probes)
        show = statistics.median(shows)
        print(f"/probe (median of 3): {probe * 1000:.0f} ms = {probe / READ_PAUSES:.4f} x the "
              f"read's pauses ({READ_PAUSES * 1000:.0f} ms; goal 1.02); `show`: "
              f"{show * 1000:.0f} ms = {show / READ_PAUSES:.4f} x")
    finally:
        for process in (exporter, simulator):
            if process:
                process.terminate()
                process.wait()


if __name__ == "__main__":
    main()
