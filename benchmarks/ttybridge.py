#!/usr/bin/env python3
"""kovsl47-cli tty against one simulated adapter with a loopback plug, at the adapters' own
timing (no scaling), on ports of its own so that it can run beside other simulators.

    benchmarks/ttybridge.py throughput   10**7 bytes at 921600 baud, every byte compared
    benchmarks/ttybridge.py endurance    10 minutes at 115200 baud carrying data: CPU and memory
    benchmarks/ttybridge.py latency      one-byte round trips, through tty and on a data connection
    benchmarks/ttybridge.py restart      data flowing again after the adapter restarts

The programs are taken from BUILD (default build/release): BUILD/src/kovsl47-cli and
BUILD/tools/kov-simulator.
"""
import os
import random
import select
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty as ttymodule

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("BUILD", os.path.join(ROOT, "build", "release"))
CLI = os.path.join(BUILD, "src", "kovsl47-cli")
SIMULATOR = os.path.join(BUILD, "tools", "kov-simulator")
ADDRESS = "127.0.0.47"
TICK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Setup:
    """The simulator with one loopback adapter at the rate, and tty on it."""

    def __init__(self, baud, reboot_ms=3000):
        self.dir = tempfile.mkdtemp(prefix="kov-tty-bench-")
        self.port = free_port(socket.SOCK_STREAM)
        config = os.path.join(self.dir, "network.ini")
        with open(config, "w") as f:
            f.write(f"""[simulator]
command-port = {self.port}
heartbeat-target = 127.0.0.1
heartbeat-port = {free_port(socket.SOCK_DGRAM)}
reboot-time = {reboot_ms}

[adapter]
address = {ADDRESS}
mac = 02:4b:4f:00:10:47
baudrate = {baud}
serial = loopback
""")
        self.log = []
        self.simulator = subprocess.Popen([SIMULATOR, "--config", config],
                                          stdout=subprocess.PIPE, text=True)
        threading.Thread(target=self._read_log, daemon=True).start()
        self.link = os.path.join(self.dir, "ttyKOV0")
        self.tty = None

    def _read_log(self):
        for line in self.simulator.stdout:
            self.log.append((time.monotonic(), line.rstrip("\n")))

    def wait_log(self, text, after=0.0, limit=30.0):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            for when, line in list(self.log):
                if when >= after and text in line:
                    return when
            time.sleep(0.005)
        raise RuntimeError(f"no '{text}' in the simulator's log")

    def environment(self):
        env = dict(os.environ)
        env["KOVSL47_COMMAND_PORT"] = str(self.port)
        env["LANGUAGE"] = "en"
        return env

    def start_tty(self):
        self.wait_log("adapter " + ADDRESS)
        self.tty = subprocess.Popen([CLI, "tty", ADDRESS, "--link", self.link],
                                    env=self.environment(), stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True)
        end = time.monotonic() + 30
        while not os.path.exists(self.link):
            if self.tty.poll() is not None or time.monotonic() > end:
                raise RuntimeError("tty did not start: " + self.tty.stderr.read())
            time.sleep(0.01)
        # The link comes before the data connection: wait for that too.
        time.sleep(2.5)

    def open_port(self):
        fd = os.open(self.link, os.O_RDWR | os.O_NOCTTY)
        ttymodule.setraw(fd)
        return fd

    def close(self):
        if self.tty and self.tty.poll() is None:
            self.tty.send_signal(signal.SIGTERM)
            self.tty.wait(10)
        self.simulator.send_signal(signal.SIGINT)
        self.simulator.wait(10)


def process_usage(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / TICK
    with open(f"/proc/{pid}/statm") as f:
        rss = int(f.read().split()[1]) * PAGE
    return cpu, rss


def carry(fd, data, rate, on_progress=None):
    """Writes the data paced at the byte rate while reading back; returns what came back."""
    back = bytearray()
    sent = 0
    start = time.monotonic()
    chunk = max(64, rate // 50)
    last_report = start
    while len(back) < len(data):
        now = time.monotonic()
        # Never more in flight than the adapter's buffer of 4096 bytes holds: a sender that
        # fell behind (a busy machine) must not catch up in one burst the line cannot take.
        due = min(len(data), int((now - start) * rate) + chunk, len(back) + 3000)
        wants_write = sent < due
        readable, writable, _ = select.select([fd], [fd] if wants_write else [], [], 0.01)
        if readable:
            back += os.read(fd, 65536)
        if writable and wants_write:
            sent += os.write(fd, data[sent:due])
        if sent == len(data) and not readable and now - last_data(back, now) > 5:
            break
        if on_progress and now - last_report >= 1:
            last_report = now
            on_progress(sent, len(back))
    return bytes(back)


_last = {"size": -1, "when": 0.0}


def last_data(back, now):
    if len(back) != _last["size"]:
        _last["size"] = len(back)
        _last["when"] = now
    return _last["when"]


def throughput():
    setup = Setup(921600)
    try:
        setup.start_tty()
        fd = setup.open_port()
        data = random.Random(47).randbytes(10**7)
        # 10 bits a byte on the line; a little under the rate, as a sender with no flow
        # control must stay.
        rate = int(921600 / 10 * 0.99)
        start = time.monotonic()
        back = carry(fd, data, rate)
        seconds = time.monotonic() - start
        lost = len(data) - len(back)
        first = next((i for i, (a, b) in enumerate(zip(data, back)) if a != b), None)
        print(f"throughput: {len(back)} of {len(data)} bytes back in {seconds:.1f} s "
              f"({len(back) / seconds / 1000:.1f} kB/s); lost {lost}; "
              f"first difference {'none' if first is None else first}; "
              f"overruns in the log: {sum('overrun' in l for _, l in setup.log)}")
        os.close(fd)
    finally:
        setup.close()


def endurance(minutes=10.0):
    setup = Setup(115200)
    try:
        setup.start_tty()
        fd = setup.open_port()
        cpu0, rss0 = process_usage(setup.tty.pid)
        t0 = time.monotonic()
        # About half the line's capacity, both ways, the whole time.
        rate = 115200 // 10 // 2
        data = random.Random(1).randbytes(int(rate * minutes * 60))
        samples = []

        def progress(sent, got):
            samples.append((time.monotonic() - t0,) + process_usage(setup.tty.pid))

        back = carry(fd, data, rate, progress)
        seconds = time.monotonic() - t0
        cpu1, rss1 = process_usage(setup.tty.pid)
        print(f"endurance: {seconds:.0f} s at 115200 baud, {len(back)} of {len(data)} bytes back "
              f"intact: {back == data}")
        print(f"  CPU {cpu1 - cpu0:.2f} s = {100 * (cpu1 - cpu0) / seconds:.2f} % of one core")
        print(f"  resident memory at start {rss0 / 1024:.0f} KiB, at end {rss1 / 1024:.0f} KiB, "
              f"largest {max(s[2] for s in samples) / 1024:.0f} KiB")
        os.close(fd)
    finally:
        setup.close()


def round_trips(send, receive, count):
    times = []
    for i in range(count):
        byte = bytes([0x41 + i % 26])
        start = time.perf_counter()
        send(byte)
        got = b""
        while not got:
            got = receive()
        times.append(time.perf_counter() - start)
        time.sleep(0.01)
    times.sort()
    return times


def quantiles(times):
    def at(q):
        return times[min(len(times) - 1, int(q * len(times)))] * 1000
    return f"median {at(0.5):.2f} ms, p99 {at(0.99):.2f} ms, max {times[-1] * 1000:.2f} ms"


def latency(count=1000):
    setup = Setup(115200)
    try:
        setup.wait_log("adapter " + ADDRESS)
        # The simulator's own: a data connection straight to it.
        direct = socket.create_connection((ADDRESS, setup.port))
        time.sleep(1.0)
        direct.recv(4096)  # the greeting
        direct_times = round_trips(direct.sendall, lambda: direct.recv(4096), count)
        direct.close()
        time.sleep(0.5)
        setup.start_tty()
        fd = setup.open_port()
        tty_times = round_trips(lambda b: os.write(fd, b), lambda: os.read(fd, 4096), count)
        os.close(fd)
        print(f"latency, {count} one-byte round trips at 115200 baud:")
        print(f"  on a data connection: {quantiles(direct_times)}")
        print(f"  through tty:          {quantiles(tty_times)}")
        middle, high = count // 2, int(0.99 * count)
        print(f"  tty adds: median {1000 * (tty_times[middle] - direct_times[middle]):.2f} ms, "
              f"p99 {1000 * (tty_times[high] - direct_times[high]):.2f} ms")
    finally:
        setup.close()


def restart(rounds=5):
    setup = Setup(115200, reboot_ms=3000)
    try:
        setup.wait_log("adapter " + ADDRESS)
        results = []
        for _ in range(rounds):
            # A command connection opened first leaves room for tty's data connection and
            # restarts the adapter under it.
            command = socket.create_connection((ADDRESS, setup.port))
            time.sleep(1.0)
            command.recv(4096)
            command.sendall(b"$$$")
            time.sleep(0.5)
            command.recv(4096)
            # The adapter closes a connection that comes while tty's data connection is open:
            # a tty of its own for each round.
            setup.start_tty()
            fd = setup.open_port()
            os.write(fd, b"x")
            select.select([fd], [], [], 5)
            os.read(fd, 4096)
            asked = time.monotonic()
            command.sendall(b"reboot\r\n")
            back = setup.wait_log("back on the network", after=asked)
            command.close()
            # Round trips until one comes back.
            while True:
                os.write(fd, b"y")
                readable, _, _ = select.select([fd], [], [], 0.02)
                if readable and os.read(fd, 4096):
                    break
            flowing = time.monotonic()
            results.append(flowing - back)
            os.close(fd)
            setup.tty.send_signal(signal.SIGTERM)
            setup.tty.wait(10)
            time.sleep(0.5)
        print("restart: data flowing again after the adapter's return: " +
              ", ".join(f"{r:.2f} s" for r in results))
    finally:
        setup.close()


if __name__ == "__main__":
    modes = {"throughput": throughput, "endurance": endurance, "latency": latency,
             "restart": restart}
    if len(sys.argv) != 2 or sys.argv[1] not in modes:
        sys.exit(__doc__)
    modes[sys.argv[1]]()
