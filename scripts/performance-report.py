#!/usr/bin/env python3
"""Writes docs/performance.md from the output of scripts/benchmark.sh.

    performance-report.py LOG REPORT
"""
import datetime
import os
import platform
import re
import subprocess
import sys

log_path, report_path = sys.argv[1], sys.argv[2]
output = open(log_path, encoding="utf-8", errors="replace").read()


def command(*arguments):
    try:
        return subprocess.run(arguments, capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def cpu_model():
    for line in open("/proc/cpuinfo", encoding="utf-8"):
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return platform.processor() or "unknown"


def memory():
    for line in open("/proc/meminfo", encoding="utf-8"):
        if line.startswith("MemTotal:"):
            return "%.1f GiB" % (int(line.split()[1]) / 1024 / 1024)
    return "unknown"


def os_name():
    for line in open("/etc/os-release", encoding="utf-8"):
        if line.startswith("PRETTY_NAME="):
            return line.split("=", 1)[1].strip().strip('"')
    return "unknown"


rows = []
for line in output.splitlines():
    fields = line.split("\t")
    if fields[0] != "summary" or len(fields) != 6:
        continue
    what, pauses, wall, stall, resident = fields[1], float(fields[2]), float(fields[3]), \
        float(fields[4]), int(fields[5])
    rows.append("| %s | %s | %.1f | %s | %s | %s |" % (
        what,
        "%.0f" % pauses if pauses > 0 else "—",
        wall,
        "%.4f" % (wall / pauses) if pauses > 0 else "—",
        "%.1f" % stall if stall >= 0 else "—",
        "%d" % resident if resident > 0 else "—"))
if not rows:
    sys.exit("no measurements in %s: did the benchmarks fail?" % log_path)

load = os.getloadavg()
report = """# Performance

Made by `bash scripts/performance.sh` on %(date)s, which runs every benchmark of
`scripts/benchmark.sh` (the README says what each measures) in one go against simulated adapters
at the program's real timing, Release build.

**Machine:** %(cpu)s, %(cores)d cores, %(memory)s memory; %(os)s, Linux %(kernel)s; %(qt)s;
%(compiler)s. Load average before the report was written: %(load)s.

The wall time is the median of the runs. "Wall / pauses" is that time over the fixed pauses the
program must wait by its timing table (1.0000 would be no time spent besides them). The longest
UI stall is the worst delay of a 10 ms timer on the user-interface thread during the
measurement: every adapter operation runs on a worker behind the wait window, so none holds that
thread for its length.

The `kovsl47-cli` rows are processes of their own, timed from their start to their end, with the
peak resident memory of the process. For `list --expect 32 --jobs 32` the pauses are the wait for
the first round of heartbeats as it fell in each run (from the start of the process to the first
identification) plus one adapter's identification (2400 ms): the 32 identifications overlap,
against the 86800 ms of the window's one-at-a-time search of the same adapters. `list --expect 256
--jobs 128` of 256 adapters is held the same way against that wait plus two rounds of
identifications (4800 ms; the goal is within 1.10). `show` reads the settings window's seven
queries and "get mac" (3600 + 300 ms). `apply` of a profile that changes the receive size sends
that one setting; one adapter's share is its read (3900 ms: the opening 1500 and eight queries of
300), the write (3300 ms: the opening 1500, "set comm size" 300 and save 1500, then "reboot"), its
restart (3000 ms in the simulator) and the verifying read (3900 ms): 14100 ms. All 32 at once are
held against one share, with `--jobs 1` against 32 shares and with `--canary 1` (the first adapter
alone, then the other 31 at once) against two; its goal is within 2.1 times one adapter's apply,
measured while that adapter is the only one heard. One adapter's apply is also measured once while
the other 31 send heartbeats. `diff` of the 32 is held against its rounds of one read (3900 ms
each): four at the default eight at a time, one with `--jobs 32`. Named by MAC or taken with
`--all`, the 32 are first found by one search, its listen of twenty empty polls (10000 ms) and one
round of identifications (2400 ms), then read once for `diff` (16300 ms) or applied as one share
(26500 ms); the goal is by MAC within 1.1 times `--all`.

| Measurement | Fixed pauses (ms) | Median wall (ms) | Wall / pauses | Longest UI stall (ms) | Resident (kB) |
| --- | --- | --- | --- | --- | --- |
%(rows)s

## The benchmarks' output

```
%(output)s
```
""" % {
    "date": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
    "cpu": cpu_model(),
    "cores": os.cpu_count(),
    "memory": memory(),
    "os": os_name(),
    "kernel": platform.release(),
    "qt": "Qt " + command("dpkg-query", "-W", "-f=${Version}", "libqt6core6"),
    "compiler": command("g++", "--version").splitlines()[0] if command("g++", "--version") != "unknown" else "unknown",
    "load": " ".join("%.2f" % value for value in load),
    "rows": "\n".join(rows),
    # The benchmarks' own lines: the summary lines are in the table, the build's are no result.
    "output": "\n".join(line for line in output.splitlines()
                        if not line.startswith("summary\t") and not re.match(r"\[\d+/\d+\] ", line)),
}
open(report_path, "w", encoding="utf-8").write(report)
print("wrote %s" % report_path)
