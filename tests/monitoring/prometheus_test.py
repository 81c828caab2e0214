#!/usr/bin/env python3
"""kovsl47-cli exporter scraped by a real Prometheus server, with the scrape jobs of
contrib/prometheus/prometheus.yml and its alert rules, against simulated adapters.

    prometheus_test.py path/to/kovsl47-cli path/to/kov-simulator path/to/contrib/prometheus

Checks through the server's HTTP API that the adapters show up, that an adapter whose
heartbeats stop shows down within three of its intervals and a scrape, that a setting changed
with kovsl47-cli set shows as drift on that adapter's probe (and on no other), and that the
drift alert of the rules fires for it, and that the adapters' password, given to the exporter
in a file, shows in no series the server holds. Every process runs on free ports of its own and ends
with the test, also when it fails or is killed.
"""

import ctypes
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request
from pathlib import Path

import yaml

PROMETHEUS = "/usr/bin/prometheus"
TEST_LIMIT = 150  # seconds, for the whole run
HEARTBEAT_INTERVAL = 0.5  # seconds
SCRAPE_INTERVAL = 1  # seconds
# Down within three heartbeat intervals and one scrape, plus one rule evaluation and the slack a
# loaded test machine needs.
DOWN_LIMIT = 3 * HEARTBEAT_INTERVAL + SCRAPE_INTERVAL + 3

STAYING = {"127.0.0.61": "02:4b:4f:00:61:61", "127.0.0.62": "02:4b:4f:00:61:62"}
STOPPED = {"127.0.0.63": "02:4b:4f:00:61:63"}
CHANGED = "127.0.0.61"
# The exporter reads this adapter's settings with the password from its --password-file.
LOCKED = "127.0.0.62"
PASSWORD = "pw-4711-never-shown"
ADAPTERS = {**STAYING, **STOPPED}

SIMULATOR_CONFIG = """\
[simulator]
command-port = {command_port}
heartbeat-target = 127.0.0.1
heartbeat-port = {heartbeat_port}
heartbeat-interval = {interval}
reboot-time = 300
"""
ADAPTER_CONFIG = """
[adapter]
address = {address}
mac = {mac}
"""
LOCKED_CONFIG = "password = %s\n" % PASSWORD


class Failure(Exception):
    pass


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def die_with_parent():
    """Children get SIGTERM when this test ends in any way, ctest's kill at its timeout too."""
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class Processes:
    """The processes the test started, each with its log, all ended by stop_all."""

    def __init__(self, work):
        self.work = work
        self.running = {}

    def start(self, name, arguments, environment=None):
        log = (self.work / (name + ".log")).open("w")
        process = subprocess.Popen([str(argument) for argument in arguments], stdout=log,
                                   stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                   env=environment, preexec_fn=die_with_parent)
        log.close()
        self.running[name] = process
        return process

    def stop(self, name):
        process = self.running.pop(name)
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

    def stop_all(self):
        for name in list(self.running):
            self.stop(name)

    def log(self, name):
        path = self.work / (name + ".log")
        return path.read_text(errors="replace") if path.exists() else ""

    def check_alive(self, name):
        process = self.running.get(name)
        if process is not None and process.poll() is not None:
            raise Failure("%s ended with exit code %d:\n%s"
                          % (name, process.returncode, self.log(name)[-3000:]))


def wait_for(what, check, limit, processes=None, names=()):
    """Polls check() until it returns something true; that value, or a Failure after limit."""
    deadline = time.monotonic() + limit
    last = None
    while True:
        for name in names:
            processes.check_alive(name)
        try:
            last = check()
        except (OSError, ValueError) as error:
            last = error
        else:
            if last:
                return last
        if time.monotonic() > deadline:
            raise Failure("%s: not within %.1f s (last seen: %r)" % (what, limit, last))
        time.sleep(0.2)


def http_get(url, timeout=5):
    with urllib.request.urlopen(url, timeout=timeout) as answer:
        return answer.read().decode()


class PrometheusApi:
    def __init__(self, port):
        self.base = "http://127.0.0.1:%d" % port

    def query(self, expression):
        """The instant vector as {frozenset of labels: value}."""
        answer = json.loads(http_get(self.base + "/api/v1/query?" +
                                     urllib.parse.urlencode({"query": expression})))
        if answer.get("status") != "success":
            raise Failure("query %s: %r" % (expression, answer))
        return {frozenset(item["metric"].items()): float(item["value"][1])
                for item in answer["data"]["result"]}

    def by(self, label, expression):
        return {dict(labels).get(label): value
                for labels, value in self.query(expression).items()}

    def alerts(self):
        answer = json.loads(http_get(self.base + "/api/v1/alerts"))
        return answer["data"]["alerts"]


def command_port(processes, deadline):
    """The command port the first simulator chose, from the network it prints on start."""
    pattern = re.compile(r"adapter %s:(\d+)" % re.escape(next(iter(STAYING))))
    found = wait_for("the simulator's command port",
                     lambda: pattern.search(processes.log("simulator")), deadline,
                     processes, ["simulator"])
    return int(found.group(1))


def simulator_config(path, command_port_number, heartbeat_port, adapters):
    text = SIMULATOR_CONFIG.format(command_port=command_port_number,
                                   heartbeat_port=heartbeat_port,
                                   interval=int(HEARTBEAT_INTERVAL * 1000))
    text += "".join(ADAPTER_CONFIG.format(address=address, mac=mac) +
                    (LOCKED_CONFIG if address == LOCKED else "")
                    for address, mac in adapters.items())
    path.write_text(text)
    return path


def prometheus_config(contrib, exporter_address, rules):
    """The example's two jobs, aimed at this test's exporter and adapters, scraped each second,
    with the rules in a copy whose alerts fire at once (their for: is promtool's part)."""
    example = yaml.safe_load((contrib / "prometheus.yml").read_text())
    jobs = {job["job_name"]: job for job in example["scrape_configs"]}
    metrics, probe = jobs["kovsl47"], jobs["kovsl47-probe"]
    metrics["static_configs"] = [{"targets": [exporter_address]}]
    probe["static_configs"] = [{"targets": sorted(ADAPTERS)}]
    # Only the exporter's address is replaced: the example's relabelling stays as it is.
    replacing = [rule for rule in probe["relabel_configs"]
                 if rule.get("target_label") == "__address__"]
    if len(replacing) != 1:
        raise Failure("the example's probe job does not send the scrape to the exporter: %r"
                      % probe["relabel_configs"])
    replacing[0]["replacement"] = exporter_address
    for job in (metrics, probe):
        job["scrape_interval"] = "%ds" % SCRAPE_INTERVAL
    probe["scrape_interval"] = "2s"
    probe["scrape_timeout"] = "2s"

    loaded = yaml.safe_load((contrib / "kovsl47.rules.yml").read_text())
    for group in loaded["groups"]:
        for rule in group["rules"]:
            if "for" in rule:
                rule["for"] = "0s"
    rules.write_text(json.dumps(loaded))
    return {"global": {"scrape_interval": "%ds" % SCRAPE_INTERVAL,
                       "evaluation_interval": "%ds" % SCRAPE_INTERVAL},
            "rule_files": [str(rules)],
            "scrape_configs": [metrics, probe]}


def environment(work, command_port_number, heartbeat_port):
    variables = {name: value for name, value in os.environ.items()
                 if not name.startswith("KOVSL47_")}
    variables.update({
        "HOME": str(work / "home"),
        "LANGUAGE": "en",
        "LC_ALL": "C.UTF-8",
        "KOVSL47_TIMING_SCALE": "0.1",
        "KOVSL47_COMMAND_PORT": str(command_port_number),
        "KOVSL47_HEARTBEAT_PORT": str(heartbeat_port),
    })
    return variables


def run_cli(cli, arguments, variables):
    completed = subprocess.run([str(cli)] + arguments, env=variables, capture_output=True,
                               text=True, stdin=subprocess.DEVNULL, timeout=60)
    if completed.returncode != 0:
        raise Failure("kovsl47-cli %s ended with %d:\n%s%s"
                      % (" ".join(arguments), completed.returncode, completed.stdout,
                         completed.stderr))
    return completed.stdout


def run(cli, simulator, contrib, work, processes):
    heartbeat_port = free_port(socket.SOCK_DGRAM)
    exporter_port = free_port(socket.SOCK_STREAM)
    prometheus_port = free_port(socket.SOCK_STREAM)
    (work / "home").mkdir()

    # The adapter that is to stop runs in a simulator of its own, on the first one's command
    # port, so that ending that process ends exactly its heartbeats.
    processes.start("simulator", [simulator, "--config", simulator_config(
        work / "simulator.ini", 0, heartbeat_port, STAYING)])
    port = command_port(processes, 10)
    processes.start("stopping-simulator", [simulator, "--config", simulator_config(
        work / "stopping.ini", port, heartbeat_port, STOPPED)])
    variables = environment(work, port, heartbeat_port)

    profile = work / "profile.json"
    run_cli(cli, ["export", CHANGED, "-o", str(profile)], variables)
    password_file = work / "password"
    password_file.write_text(PASSWORD + "\n")
    password_file.chmod(0o600)

    exporter_address = "127.0.0.1:%d" % exporter_port
    # --probe-cache 0: each probe scrape reads the adapter anew, so the change shows at once.
    processes.start("exporter", [cli, "exporter", "--listen", exporter_address,
                                 "--profile", profile, "--probe-cache", "0",
                                 "--password-file", password_file], variables)
    wait_for("the exporter answers /metrics",
             lambda: "kovsl47_adapters" in http_get("http://%s/metrics" % exporter_address),
             20, processes, ["exporter"])

    config = work / "prometheus.yml"
    config.write_text(json.dumps(prometheus_config(contrib, exporter_address,
                                                   work / "kovsl47.rules.yml")))
    processes.start("prometheus", [PROMETHEUS, "--config.file=%s" % config,
                                   "--storage.tsdb.path=%s" % (work / "data"),
                                   "--web.listen-address=127.0.0.1:%d" % prometheus_port])
    api = PrometheusApi(prometheus_port)
    wait_for("Prometheus is ready",
             lambda: "Ready" in http_get(api.base + "/-/ready"), 30, processes, ["prometheus"])
    watched = ["simulator", "stopping-simulator", "exporter", "prometheus"]

    # Every adapter up, each open one named by its address and MAC (a locked one is named by
    # its MAC only where the neighbour table knows it, never on loopback), and each probe reads
    # its adapter without drift: the profile is what all three hold.
    expected_up = {(address, mac): 1.0 for address, mac in ADAPTERS.items() if address != LOCKED}
    wait_for("kovsl47_adapter_up is 1 for %s" % sorted(ADAPTERS),
             lambda: {(dict(labels)["address"], dict(labels)["mac"]): value
                      for labels, value in api.query("kovsl47_adapter_up").items()
                      if dict(labels)["address"] != LOCKED} == expected_up
             and api.by("address", "kovsl47_adapter_up").get(LOCKED) == 1.0,
             30, processes, watched)
    wait_for("kovsl47_probe_success is 1 with no drift for %s" % sorted(ADAPTERS),
             lambda: api.by("instance", "kovsl47_probe_success") == dict.fromkeys(ADAPTERS, 1.0)
             and api.by("instance", "kovsl47_probe_drift_settings")
             == dict.fromkeys(ADAPTERS, 0.0), 30, processes, watched)
    print("up: %s" % json.dumps(api.by("address", "kovsl47_adapter_up"), sort_keys=True))

    # Heartbeats stop: down within three intervals and a scrape; the others stay up.
    processes.stop("stopping-simulator")
    watched.remove("stopping-simulator")
    stopped_at = time.monotonic()
    wait_for("kovsl47_adapter_up of %s turns 0" % sorted(STOPPED),
             lambda: api.by("address", "kovsl47_adapter_up")
             == {**dict.fromkeys(STAYING, 1.0), **dict.fromkeys(STOPPED, 0.0)},
             DOWN_LIMIT, processes, watched)
    print("down after %.1f s (limit %.1f s)" % (time.monotonic() - stopped_at, DOWN_LIMIT))

    # A change away from the profile: drift on that adapter's probe, in those settings only.
    run_cli(cli, ["set", CHANGED, "baud=115200", "parity=even"], variables)
    wait_for("kovsl47_probe_drift_settings of %s is 2" % CHANGED,
             lambda: api.by("instance", "kovsl47_probe_drift_settings").get(CHANGED) == 2.0,
             30, processes, watched)
    drifted = api.by("setting", 'kovsl47_probe_drift{instance="%s"}' % CHANGED)
    if drifted != {"baud": 1.0, "parity": 1.0}:
        raise Failure("kovsl47_probe_drift of %s: %r" % (CHANGED, drifted))
    others = {instance: value for instance, value
              in api.by("instance", "kovsl47_probe_drift_settings").items()
              if instance != CHANGED and value != 0}
    if others:
        raise Failure("drift shown on unchanged adapters: %r" % others)
    print("drift: %s" % json.dumps(api.by("instance", "kovsl47_probe_drift_settings"),
                                   sort_keys=True))

    # The rules, loaded into the server: the drift alert fires for that adapter alone and
    # names its settings; the silent adapter's alert fires as well.
    def firing(name):
        return [alert for alert in api.alerts()
                if alert["labels"]["alertname"] == name and alert["state"] == "firing"]
    drift_alerts = wait_for("KOVSL47SettingsDrift fires",
                            lambda: firing("KOVSL47SettingsDrift"), 20, processes, watched)
    if [alert["labels"].get("instance") for alert in drift_alerts] != [CHANGED]:
        raise Failure("KOVSL47SettingsDrift fires for %r" % drift_alerts)
    description = drift_alerts[0]["annotations"].get("description", "")
    if "baud parity" not in description:
        raise Failure("the drift alert does not name the settings: %r" % description)
    print("alert: %s" % json.dumps({"labels": drift_alerts[0]["labels"],
                                    "annotations": drift_alerts[0]["annotations"]},
                                   sort_keys=True))
    silent = wait_for("KOVSL47AdapterSilent fires",
                      lambda: firing("KOVSL47AdapterSilent"), 20, processes, watched)
    if [alert["labels"].get("address") for alert in silent] != list(STOPPED):
        raise Failure("KOVSL47AdapterSilent fires for %r" % silent)

    # The password served the probes of the locked adapter and shows nowhere.
    held = http_get(api.base + "/api/v1/query?" + urllib.parse.urlencode(
        {"query": '{__name__=~"kovsl47_.+"}'}))
    held += http_get("http://%s/metrics" % exporter_address)
    held += http_get("http://%s/probe?target=%s" % (exporter_address, LOCKED), timeout=10)
    if PASSWORD in held:
        raise Failure("the password shows in a series")


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: %s KOVSL47-CLI KOV-SIMULATOR CONTRIB-PROMETHEUS" % sys.argv[0])
    if not os.access(PROMETHEUS, os.X_OK):
        print("FAIL: %s is not installed (scripts/install-dependencies.sh)" % PROMETHEUS)
        return 1
    cli, simulator, contrib = (Path(argument).resolve() for argument in sys.argv[1:])
    # A signal ends the test through the finally below, which ends every process.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit("ended by signal %d" % number))
    signal.signal(signal.SIGALRM, lambda number, frame: sys.exit(
        "FAIL: the test did not end within %d s" % TEST_LIMIT))
    signal.alarm(TEST_LIMIT)
    work = Path(tempfile.mkdtemp(prefix="kov-prometheus-"))
    processes = Processes(work)
    try:
        run(cli, simulator, contrib, work, processes)
    except Failure as failure:
        print("FAIL: %s" % failure)
        for name in ("exporter", "simulator", "prometheus"):
            print("--- %s log (end):\n%s" % (name, processes.log(name)[-2500:]))
        return 1
    finally:
        processes.stop_all()
        shutil.rmtree(work, ignore_errors=True)
    print("PASS: Prometheus saw the adapters, the stopped one down, the drift and its alert")
    return 0


if __name__ == "__main__":
    sys.exit(main())
