#!/usr/bin/python3
# -*- coding: utf-8 -*-
# Brings one KOV-SL47 adapter to the settings a playbook gives, through "kovsl47-cli apply".
# The program does the work (the field checks, the reads, the writes, the one save and restart);
# this module only writes the profile, runs it and turns its JSON document into a task result.

DOCUMENTATION = r"""
---
module: kovsl47_adapter
short_description: Bring a KOV-SL47 adapter to the wanted settings
description:
  - Writes the given settings as a profile into a file only its owner can read, runs
    C(kovsl47-cli apply --json PROFILE ADAPTER) on the managed host and removes the file again.
  - The program checks every value as the windows of the utility do before anything is sent,
    reads the adapter, and writes only what differs, with one save and one restart.
    An adapter that already has the settings is left alone, so the task is idempotent.
  - In check mode the program runs with C(--dry-run); it reads the adapter and reports what
    it would change, and nothing is sent beyond the reads.
  - Each task works on one adapter. To roll a change out to a fleet a few adapters at a time,
    use the play's C(serial) and C(max_fail_percentage) (or C(any_errors_fatal)) - the same as
    C(kovsl47-cli apply --canary N --max-failed N) does for adapters applied in one run.
  - An adapter that saved its settings but could not be restarted fails the task with
    I(changed) true (status C(saved-not-restarted)); the next run restarts it and reports
    C(restarted), changed, even when nothing else differs.
  - The adapter's own access password never passes through the module; give I(password_file),
    or set C(KOVSL47_PASSWORD) in the task's environment. A new password and the Wi-Fi key can
    come from files too (I(settings.password_file), I(settings.key_file)); the profile then
    names the file, and the secret is read only by the program.
options:
  adapter:
    description:
      - The adapter, as C(kovsl47-cli) names it - an IPv4 address (reached directly, no
        heartbeat needed), a device name C(DaVad-UZA-xx) or a MAC address (both found by a
        heartbeat search).
      - Exactly one adapter; anything else, such as C(--all), is refused by the program and
        nothing is sent.
    type: str
    required: true
  settings:
    description:
      - The wanted settings, with the keys of C(kovsl47-cli set). Keys left out keep the
        adapter's value.
      - I(password) and I(key) are secrets - they are never shown in the task's output, in
        its returned values or in its diff, where they stand as C(***).
    type: dict
    required: true
    suboptions:
      baud:
        description: The baud rate - 2400, 4800, 9600, 19200, 38400, 57600, 115200 or 230400.
        type: int
      parity:
        description: C(none), C(even) or C(odd).
        type: str
      flow:
        description: C(none) or C(hardware).
        type: str
      dhcp:
        description: Whether the adapter takes its address by DHCP on the network it joins.
        type: bool
      ip:
        description: The static address, used without I(dhcp).
        type: str
      netmask:
        description: The static subnet mask, used without I(dhcp).
        type: str
      gateway:
        description: The static default gateway, used without I(dhcp).
        type: str
      ssid:
        description: The network to join by name, at most 32 characters.
        type: str
      auth:
        description: The network's security - C(open), C(wep) or C(wpa).
        type: str
      key:
        description:
          - The network's WEP key or WPA passphrase, at most 63 characters.
          - No adapter reports its key, so it cannot be compared; give it only when the
            network or its security changes.
          - Mutually exclusive with I(key_file).
        type: str
      key_file:
        description:
          - A file on the managed host whose first line is the network's WEP key or WPA
            passphrase, in place of I(key). The key stays in the file; the profile only names
            it, and the program reads it.
        type: path
      password:
        description:
          - The adapter's new access password, at most 31 characters; an empty string for none.
          - The adapter's current password, which the program needs to read and write it, comes
            from I(password_file) instead.
          - Mutually exclusive with I(settings.password_file).
        type: str
      password_file:
        description:
          - A file on the managed host whose first line is the adapter's new access password, in
            place of I(password). The password stays in the file; the profile only names it, and
            the program reads it.
          - Not the current password, which is the I(password_file) beside I(settings).
        type: path
      lease:
        description: The DHCP lease in hours - 1, 2, 3, 6, 12 or 24.
        type: int
      match:
        description: The serial terminate character in hex, at most 7f; an empty string for none.
        type: str
      size:
        description: The serial data receive size in bytes, at most 1420.
        type: int
      timer:
        description: The serial buffer flush timer in milliseconds, at most 5000.
        type: int
      open:
        description: Sent to the serial side when a TCP client connects; at most 31 characters.
        type: str
      close:
        description: Sent to the serial side when a TCP client disconnects; at most 31 characters.
        type: str
      remote:
        description: Sent to the TCP client when it connects; at most 31 characters.
        type: str
  password_file:
    description:
      - A file on the managed host whose first line is the adapter's current access password,
        passed to the program as C(--password-file).
      - Without it the program takes C(KOVSL47_PASSWORD) from the environment; an adapter that
        asks for a password then fails the task.
    type: path
  executable:
    description: The C(kovsl47-cli) to run, by name on the C(PATH) or as a path.
    type: path
    default: kovsl47-cli
  log:
    description: The audit log the program appends to, passed as C(--log).
    type: path
notes:
  - The module runs on the managed host, which must reach the adapter; the
    C(KOVSL47_COMMAND_PORT), C(KOVSL47_HEARTBEAT_PORT) and C(KOVSL47_TIMING_SCALE) variables of
    the task's environment reach the program as they are.
  - I(settings) is not hidden as a whole, so that the task shows what it asks for; only its
    I(password) and I(key) are. C(kovsl47-cli) reports them as C(***) in I(changes), and so the
    diff, and Ansible replaces their text wherever else it would show, the task's invocation
    included.
  - Supports check mode and diff mode.
requirements:
  - kovsl47-cli with the apply command
author:
  - KOVSL47 developers
"""

EXAMPLES = r"""
- name: Serial side of the bench adapter
  kovsl47_adapter:
    adapter: 192.168.1.20
    settings:
      baud: 115200
      parity: none
      size: 128
      timer: 20

- name: A new access password, the current one from a file
  kovsl47_adapter:
    adapter: DaVad-UZA-a1
    settings:
      password: "{{ vault_kovsl47_password }}"
    password_file: /etc/kovsl47/password
    log: /var/log/kovsl47-apply.log

- name: Join the office network, the key and the new password kept in files on the host
  kovsl47_adapter:
    adapter: 192.168.1.20
    settings:
      ssid: Office Net
      auth: wpa
      key_file: /etc/kovsl47/office.key
      password_file: /etc/kovsl47/new-password
    password_file: /etc/kovsl47/password
"""

RETURN = r"""
status:
  description:
    - What the program did with the adapter - C(unchanged), C(changed), C(restarted) (saved
      settings that waited for a restart), C(planned) (check mode with changes), C(refused)
      (a value the adapter's settings do not allow, or a fixed address another host holds;
      nothing sent), C(failed), C(saved-not-restarted) or C(not-verified).
  returned: when the program got as far as the adapter
  type: str
  sample: changed
changes:
  description: The settings that differed, with their values as C(kovsl47-cli set) takes them.
  returned: when the program got as far as the adapter
  type: list
  elements: dict
  contains:
    key:
      description: The key of C(kovsl47-cli set).
      type: str
    current:
      description: The adapter's value before, as C(kovsl47-cli diff --json) gives it (a number,
        true or false, or text); C(***) for a secret.
      type: raw
    wanted:
      description: The value of I(settings), typed the same way; C(***) for a secret.
      type: raw
  sample: [{"key": "baud", "current": 9600, "wanted": 115200}]
mac:
  description: The adapter's MAC address.
  returned: when the program got as far as the adapter
  type: str
  sample: "02:4b:4f:00:10:a1"
address:
  description: The IPv4 address the adapter was reached at.
  returned: when the program got as far as the adapter
  type: str
  sample: 192.168.1.20
address_after:
  description:
    - The IPv4 address the adapter answered at after its restart, which differs from
      I(address) when the change moved it (a new static address, another network).
  returned: when the adapter was written and found again after its restart
  type: str
  sample: 192.168.1.21
messages:
  description: What the program said about the adapter, such as why it failed.
  returned: when the program got as far as the adapter
  type: list
  elements: str
changed:
  description:
    - Whether the adapter was written - also when the task failed after the write went out,
      such as an adapter that saved the settings and then was not found again.
  returned: always
  type: bool
rc:
  description: The program's exit code.
  returned: always
  type: int
  sample: 0
"""

import json
import os
import re
import tempfile

from ansible.module_utils.basic import AnsibleModule

PROFILE_FORMAT = "kovsl47-profile/1"
# Ansible hides the values of these wherever they would show; the program shows them as "***".
SECRET_KEYS = ("password", "key")
# The secrets that may come from a file on the managed host instead, by the option of each.
SECRET_FILES = {"password_file": "password", "key_file": "key"}

SETTING_TYPES = {
    "baud": "int", "parity": "str", "flow": "str",
    "dhcp": "bool", "ip": "str", "netmask": "str", "gateway": "str",
    "ssid": "str", "auth": "str", "key": "str",
    "password": "str", "lease": "int", "match": "str", "size": "int", "timer": "int",
    "open": "str", "close": "str", "remote": "str",
}


def setting_options():
    options = {}
    for key, kind in SETTING_TYPES.items():
        options[key] = {"type": kind}
        if key in SECRET_KEYS:
            options[key]["no_log"] = True
    for option in SECRET_FILES:
        # A path, not the secret: it may show.
        options[option] = {"type": "path", "no_log": False}
    return options


def profile_of(settings):
    """The profile for the settings given: Ansible fills every key left out with None. A secret
    from a file stands in it as "@FILE", which the program reads; the secret itself is never
    written into the profile."""
    profile = {"format": PROFILE_FORMAT}
    for key, value in settings.items():
        if value is None:
            continue
        if key in SECRET_FILES:
            profile[SECRET_FILES[key]] = "@" + os.path.abspath(value)
        else:
            profile[key] = value
    return profile


def write_profile(module, profile):
    # mkstemp creates the file for its owner alone (0600): the profile may hold secrets.
    handle, path = tempfile.mkstemp(prefix="kovsl47-profile-", suffix=".json", dir=module.tmpdir)
    with os.fdopen(handle, "w", encoding="utf-8") as stream:
        json.dump(profile, stream, sort_keys=True)
    return path


def program_path(module, executable):
    if os.sep in executable:
        return executable
    return module.get_bin_path(executable, required=True)


def apply_command(module, profile_path):
    params = module.params
    command = [program_path(module, params["executable"]), "apply", "--json"]
    if module.check_mode:
        command.append("--dry-run")
    if params["password_file"]:
        command += ["--password-file", params["password_file"]]
    if params["log"]:
        command += ["--log", params["log"]]
    # After "--" an adapter such as "--all" is a name the program refuses, never an option.
    return command + ["--", profile_path, params["adapter"]]


def report_of(stdout):
    """The program's JSON document, or None when stdout holds none."""
    try:
        report = json.loads(stdout)
    except ValueError:
        return None
    return report if isinstance(report, dict) else None


def shown(value):
    """A value of a change as the diff shows it: text as it is, anything else as JSON."""
    return value if isinstance(value, str) else json.dumps(value)


def diff_of(changes, adapter):
    before = "".join("%s: %s\n" % (change["key"], shown(change["current"])) for change in changes)
    after = "".join("%s: %s\n" % (change["key"], shown(change["wanted"])) for change in changes)
    return {"before": before, "after": after,
            "before_header": "%s (now)" % adapter, "after_header": "%s (wanted)" % adapter}


def failure_message(report, adapter_report, stderr, rc):
    """The program's own words: its error document, the adapter's messages, or stderr."""
    messages = []
    if report is not None and isinstance(report.get("error"), dict):
        messages = report["error"].get("messages") or []
    if not messages and adapter_report is not None:
        messages = adapter_report.get("messages") or []
    if not messages and stderr.strip():
        messages = stderr.strip().splitlines()
    if messages:
        return " ".join(message.strip() for message in messages)
    if adapter_report is not None:
        return "kovsl47-cli apply ended with exit code %d and the status %r" % (
            rc, adapter_report.get("status"))
    return "kovsl47-cli apply ended with exit code %d" % rc


def without_profile_place(message, profile_path):
    """The program names the profile and the line of a refused value; the profile is this
    module's own file, whose name and lines mean nothing to the playbook."""
    return re.sub(re.escape(profile_path) + r": (line \d+: )?", "", message)


def adapter_result(adapter_report):
    result = {
        "status": adapter_report.get("status"),
        "changes": adapter_report.get("changes") or [],
        "mac": adapter_report.get("mac"),
        "address": adapter_report.get("address"),
        "messages": adapter_report.get("messages") or [],
    }
    if adapter_report.get("address_after"):
        result["address_after"] = adapter_report["address_after"]
    return result


def was_written(adapter_report):
    """Whether the adapter took a write: changed; restarted with settings saved before; written
    and then not found or not as asked (not-verified); saved but not restarted; or failed after
    the adapter had acknowledged a command."""
    if "written" in adapter_report:
        return bool(adapter_report["written"])
    status = adapter_report.get("status")
    if status in ("changed", "restarted", "not-verified", "saved-not-restarted"):
        return True
    outcome = adapter_report.get("outcome")
    return status == "failed" and isinstance(outcome, dict) and bool(outcome.get("acknowledged"))


def main():
    module = AnsibleModule(
        argument_spec={
            "adapter": {"type": "str", "required": True},
            "settings": {"type": "dict", "required": True, "options": setting_options(),
                         "mutually_exclusive": [[secret, option]
                                                for option, secret in SECRET_FILES.items()]},
            # A path, not the password: it may show.
            "password_file": {"type": "path", "no_log": False},
            "executable": {"type": "path", "default": "kovsl47-cli"},
            "log": {"type": "path"},
        },
        supports_check_mode=True,
    )

    profile_path = write_profile(module, profile_of(module.params["settings"]))
    try:
        rc, stdout, stderr = module.run_command(apply_command(module, profile_path))
    finally:
        os.remove(profile_path)

    report = report_of(stdout)
    adapters = report.get("adapters") if report is not None else None
    adapter_report = adapters[0] if isinstance(adapters, list) and len(adapters) == 1 else None
    result = {"rc": rc, "changed": False}
    if adapter_report is not None:
        result.update(adapter_result(adapter_report))
        # A failed task still says whether the adapter was written, so that a handler or a
        # retry knows it now holds something else.
        result["changed"] = was_written(adapter_report)

    # apply --dry-run calls an adapter with changes "planned"; without it, "changed", or
    # "restarted" for one whose settings were saved before but waited for a restart.
    changed_statuses = ("planned",) if module.check_mode else ("changed", "restarted")
    status = result.get("status")
    if rc != 0 or status not in ("unchanged",) + changed_statuses:
        message = failure_message(report, adapter_report, stderr, rc)
        module.fail_json(msg=without_profile_place(message, profile_path), stderr=stderr,
                         **result)

    result["changed"] = status in changed_statuses
    if module._diff:
        result["diff"] = diff_of(result["changes"], module.params["adapter"])
    module.exit_json(**result)


if __name__ == "__main__":
    main()
