#!/usr/bin/env python3
"""Checks the Grafana dashboard of contrib/grafana: valid JSON, a data-source variable of type
datasource for Prometheus, every panel and query on that variable (no data source name or uid of
one installation), each query valid PromQL (promtool checks it as a recording rule) and on the
exporter's series only, and no panel id twice.

    checkdashboard.py DASHBOARD.json [PROMTOOL]
"""

import json
import re
import subprocess
import sys
import tempfile
from pathlib import Path

# The series kovsl47-cli exporter offers on /metrics and /probe.
SERIES = {
    "kovsl47_adapter_up", "kovsl47_adapter_last_heartbeat_timestamp_seconds",
    "kovsl47_adapter_heartbeats_total", "kovsl47_adapter_heartbeat_interval_seconds",
    "kovsl47_adapter_info", "kovsl47_adapters", "kovsl47_exporter_build_info",
    "kovsl47_exporter_scrape_duration_seconds", "kovsl47_exporter_identification_failures_total",
    "kovsl47_probe_success", "kovsl47_probe_duration_seconds", "kovsl47_probe_failure_info",
    "kovsl47_probe_drift", "kovsl47_probe_drift_settings",
}
VARIABLE = "datasource"
REFERENCES = {"${%s}" % VARIABLE, "$%s" % VARIABLE}


def panels_of(container):
    for panel in container.get("panels", []):
        yield panel
        yield from panels_of(panel)  # the panels of a collapsed row


def datasource_references(node, path):
    """Every "datasource" anywhere in the document, with where it stands."""
    if isinstance(node, dict):
        for key, value in node.items():
            if key == "datasource":
                yield path, value
            yield from datasource_references(value, "%s.%s" % (path, key))
    elif isinstance(node, list):
        for index, value in enumerate(node):
            yield from datasource_references(value, "%s[%d]" % (path, index))


def is_variable(reference):
    if isinstance(reference, str):
        return reference in REFERENCES
    return (isinstance(reference, dict) and reference.get("uid") in REFERENCES
            and reference.get("type", "prometheus") == "prometheus")


def check(dashboard, promtool):
    complaints = []
    variables = [entry for entry in dashboard.get("templating", {}).get("list", [])
                 if entry.get("name") == VARIABLE]
    if (len(variables) != 1 or variables[0].get("type") != "datasource"
            or variables[0].get("query") != "prometheus"):
        complaints.append("no variable '%s' of type datasource for prometheus" % VARIABLE)
    if "__inputs" in dashboard:
        complaints.append("__inputs ties the dashboard to an imported data source")

    panels = list(panels_of(dashboard))
    if not panels:
        complaints.append("the dashboard has no panel")
    ids = [panel.get("id") for panel in panels]
    for twice in sorted({i for i in ids if ids.count(i) > 1}, key=str):
        complaints.append("panel id %s is used twice" % twice)

    for panel in panels:
        name = "panel %r" % panel.get("title")
        if panel.get("type") == "row":
            continue
        if not is_variable(panel.get("datasource")):
            complaints.append("%s does not use ${%s}: %r" % (name, VARIABLE, panel.get("datasource")))
        if not panel.get("targets"):
            complaints.append("%s has no query" % name)
        for target in panel.get("targets", []):
            expression = target.get("expr", "")
            unknown = set(re.findall(r"\bkovsl47_[a-z_]+", expression)) - SERIES
            if unknown:
                complaints.append("%s asks for series the exporter does not offer: %s"
                                  % (name, ", ".join(sorted(unknown))))
            if not expression.strip():
                complaints.append("%s has an empty query" % name)
    for path, reference in datasource_references(dashboard, "dashboard"):
        if not is_variable(reference):
            complaints.append("%s is a fixed data source: %r" % (path, reference))

    if promtool:
        complaints += check_promql(panels, promtool)
    return complaints


def check_promql(panels, promtool):
    """Each query as a recording rule: promtool check rules parses them all."""
    rules = []
    for panel in panels:
        for target in panel.get("targets", []):
            if target.get("expr", "").strip():
                rules.append({"record": "dashboard:panel%s:%s" % (panel.get("id"), target.get("refId")),
                              "expr": target["expr"]})
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "queries.yml"
        # JSON is YAML.
        path.write_text(json.dumps({"groups": [{"name": "dashboard", "rules": rules}]}))
        completed = subprocess.run([promtool, "check", "rules", str(path)],
                                   capture_output=True, text=True)
    if completed.returncode != 0:
        return ["promtool rejects a query:\n" + completed.stdout + completed.stderr]
    return []


def main():
    path = Path(sys.argv[1])
    promtool = sys.argv[2] if len(sys.argv) > 2 else None
    try:
        dashboard = json.loads(path.read_text())
    except ValueError as error:
        print("FAIL: %s is no JSON: %s" % (path, error))
        return 1
    complaints = check(dashboard, promtool)
    for complaint in complaints:
        print("FAIL: " + complaint)
    if complaints:
        return 1
    print("%s: every panel on ${%s}, every query valid" % (path.name, VARIABLE))
    return 0


if __name__ == "__main__":
    sys.exit(main())
