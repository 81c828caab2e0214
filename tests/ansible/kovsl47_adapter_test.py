#!/usr/bin/env python3
"""Runs adapter.yml under ansible-playbook against four simulated adapters, with the
kovsl47_adapter module from contrib/ansible/library, and fails when the playbook does, when the
new password or a secret from a file shows anywhere in its output or when the audit log misses
the change.

    kovsl47_adapter_test.py path/to/kovsl47-cli path/to/kov-simulator path/to/library

Exit code 77 (skipped) when ansible-playbook is not installed. The run is hermetic: its own
ansible.cfg, home and temporary folders, no ANSIBLE_* or KOVSL47_* variable of the caller.
"""

import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SKIPPED = 77
HERE = Path(__file__).resolve().parent
PLAYBOOK_LIMIT = 240  # seconds
OUTPUT_SHOWN = 12000  # characters
OLD_PASSWORD = "old-pass-4711"
NEW_PASSWORD = "new-pass-0815"
FILED_PASSWORD = "filed-pass-2024"
FILED_KEY = "filed-wifi-key-2024"

ADAPTERS = {"plain": "127.0.0.2", "locked": "127.0.0.3", "faulty": "127.0.0.4",
            "moving": "127.0.0.5"}

# Its own free command port on each address and its own heartbeat port, so that other tests
# with simulators of their own can run beside it.
SIMULATOR_CONFIG = """\
[simulator]
command-port = 0
heartbeat-target = 127.0.0.1
heartbeat-port = {heartbeat_port}
heartbeat-interval = 200
reboot-time = 300

[adapter]
address = {plain}
mac = 02:4b:4f:00:47:02

[adapter]
address = {locked}
mac = 02:4b:4f:00:47:03
password = {password}

[adapter]
address = {faulty}
mac = 02:4b:4f:00:47:04
error-on-command = set comm size

[adapter]
address = {moving}
mac = 02:4b:4f:00:47:05
"""

# Stands in for kovsl47-cli where only the module is under test: keeps its arguments and the
# profile it was given, and reports one unchanged adapter.
RECORDING_CLI = """\
#!/usr/bin/env python3
import json, sys
with open({capture!r}, "w") as kept:
    json.dump({{"argv": sys.argv[1:], "profile": open(sys.argv[-2]).read()}}, kept)
print(json.dumps({{"dry_run": False, "adapters": [{{"address": sys.argv[-1], "mac": "",
                                                "status": "unchanged", "changes": [],
                                                "messages": []}}]}}))
"""

ANSIBLE_CONFIG = """\
[defaults]
library = {library}
local_tmp = {temp}/local
remote_tmp = {temp}/remote
interpreter_python = auto_silent
retry_files_enabled = false
"""


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def command_port(log_path, simulator, deadline):
    """The command port the simulator chose, from the network it prints on start."""
    pattern = re.compile(r"adapter %s:(\d+)" % re.escape(ADAPTERS["plain"]))
    while time.monotonic() < deadline:
        found = pattern.search(log_path.read_text(errors="replace"))
        if found:
            return int(found.group(1))
        if simulator.poll() is not None:
            break
        time.sleep(0.05)
    sys.exit("FAIL: the simulator did not start:\n" + log_path.read_text(errors="replace"))


def hermetic_environment(work, command_port_number, heartbeat_port):
    environment = {name: value for name, value in os.environ.items()
                   if not name.startswith(("ANSIBLE_", "KOVSL47_"))}
    environment.update({
        "HOME": str(work / "home"),
        "ANSIBLE_CONFIG": str(work / "ansible.cfg"),
        "LANGUAGE": "en",
        "LC_ALL": "C.UTF-8",
        "KOVSL47_TIMING_SCALE": "0.1",
        "KOVSL47_COMMAND_PORT": str(command_port_number),
        "KOVSL47_HEARTBEAT_PORT": str(heartbeat_port),
    })
    return environment


def check_playbook(completed):
    """Every complaint about the playbook's run; empty when it passed. The playbook's own assert
    tasks hold the expectations, so a failed task is a failed run."""
    complaints = []
    if completed.returncode != 0:
        # The failed task is near the end; the whole output at -vvv is long.
        complaints.append("ansible-playbook ended with exit code %d:\n...%s\n%s"
                          % (completed.returncode, completed.stdout[-OUTPUT_SHOWN:],
                             completed.stderr[-OUTPUT_SHOWN:]))
    # At -vvv every result is shown whole, the module's invocation and its diff included.
    for secret in (NEW_PASSWORD, FILED_PASSWORD, FILED_KEY):
        if secret in completed.stdout + completed.stderr:
            complaints.append("the secret %s shows in the output of ansible-playbook" % secret)
    return complaints


def check_audit_log(path):
    """The module passes log as --log: the password change is in the program's audit log."""
    if not path.exists():
        return ["the audit log %s was not written" % path]
    text = path.read_text(errors="replace")
    if ADAPTERS["locked"] not in text:
        return ["the audit log does not name %s:\n%s" % (ADAPTERS["locked"], text)]
    return []


def run(cli, simulator_path, library, work):
    heartbeat_port = free_udp_port()
    config = work / "simulator.ini"
    config.write_text(SIMULATOR_CONFIG.format(heartbeat_port=heartbeat_port,
                                              password=OLD_PASSWORD, **ADAPTERS))
    (work / "home").mkdir()
    (work / "ansible.cfg").write_text(ANSIBLE_CONFIG.format(library=library, temp=work))
    password_file = work / "password"
    password_file.write_text(OLD_PASSWORD + "\n")
    password_file.chmod(0o600)
    secret_files = {}
    for name, secret in (("filed_password", FILED_PASSWORD), ("filed_key", FILED_KEY)):
        secret_files[name] = work / name
        secret_files[name].write_text(secret + "\n")
        secret_files[name].chmod(0o600)
    recording_cli = work / "recording-cli"
    recording_cli.write_text(RECORDING_CLI.format(capture=str(work / "recorded.json")))
    recording_cli.chmod(0o700)
    variables = work / "variables.json"
    variables.write_text(json.dumps(dict(
        ADAPTERS, cli=str(cli), password_file=str(password_file), new_password=NEW_PASSWORD,
        audit_log=str(work / "audit.log"), recording_cli=str(recording_cli),
        recorded=str(work / "recorded.json"), filed_secrets=[FILED_PASSWORD, FILED_KEY],
        **{name: str(path) for name, path in secret_files.items()})))

    simulator_log = work / "simulator.log"
    with simulator_log.open("w") as log:
        simulator = subprocess.Popen([str(simulator_path), "--config", str(config)],
                                     stdout=log, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL)
    try:
        port = command_port(simulator_log, simulator, time.monotonic() + 10)
        try:
            completed = subprocess.run(
                ["ansible-playbook", "-vvv", "-i", "localhost,", str(HERE / "adapter.yml"),
                 "-e", "@" + str(variables)],
                env=hermetic_environment(work, port, heartbeat_port), cwd=work,
                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                timeout=PLAYBOOK_LIMIT)
        except subprocess.TimeoutExpired:
            return ["ansible-playbook did not end within %d s" % PLAYBOOK_LIMIT]
    finally:
        simulator.terminate()
        try:
            simulator.wait(timeout=10)
        except subprocess.TimeoutExpired:
            simulator.kill()
            simulator.wait()

    complaints = check_playbook(completed)
    if not complaints:
        complaints = check_audit_log(work / "audit.log")
    if complaints:
        complaints.append("simulator log:\n" + simulator_log.read_text(errors="replace")[-4000:])
    return complaints


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: %s KOVSL47-CLI KOV-SIMULATOR LIBRARY" % sys.argv[0])
    if shutil.which("ansible-playbook") is None:
        print("SKIP: ansible-playbook is not installed (scripts/install-dependencies.sh)")
        return SKIPPED
    cli, simulator, library = (Path(argument).resolve() for argument in sys.argv[1:])
    with tempfile.TemporaryDirectory(prefix="kov-ansible-") as work:
        complaints = run(cli, simulator, library, Path(work))
    for complaint in complaints:
        print("FAIL: " + complaint)
    if not complaints:
        print("PASS: the playbook's checks held, the password stayed hidden, the log has the change")
    return 1 if complaints else 0


if __name__ == "__main__":
    sys.exit(main())
