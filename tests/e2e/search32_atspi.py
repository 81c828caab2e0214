#!/usr/bin/python3
"""32 adapters found by the search at start and listed in the order they were first heard.

The program runs on an X server of its own with the AT-SPI bridge always on and is read only
through the accessibility bus, as in mainwindow_atspi.py, whose helpers this script uses. Once
the search's wait window shows, the 32 adapters come up one after the other, each a simulator of
its own, in an order unlike that of their addresses, a little apart: each sends its first
heartbeat as it starts. The script reads the wait window's count of the adapters identified and
heard while the search runs, then checks that the device table lists all 32, with their names,
in the order they came up.

run_atspi.sh starts it inside a private session bus with XDG_RUNTIME_DIR set to a
private directory.
"""

import os
import re
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mainwindow_atspi as base  # noqa: E402
from mainwindow_atspi import Failure, check, wait_for  # noqa: E402

OVERALL_LIMIT = 150
ADAPTER_COUNT = 32
# The order the adapters come up in, by the last number of their addresses (102 to 133: clear of
# the addresses of the example network, which may run beside this test).
ORDER = [117, 104, 129, 111, 102, 133, 123, 108, 114, 126, 105, 120, 131, 110, 103, 127,
         116, 122, 107, 132, 112, 125, 106, 119, 130, 109, 124, 115, 128, 113, 121, 118]
# Between two adapters coming up: well above the scheduling jitter of a loaded machine, and all
# 32 up long before the listen's 20 empty polls of half a second have passed.
START_GAP = 0.15
COUNT_TEXT = re.compile(r"Identified (\d+) of (\d+) adapters heard\.")


def address_of(host):
    return "127.0.0.%d" % host


def mac_of(host):
    return "02:4b:4f:00:30:%02x" % host


def write_network(workdir, host):
    """One adapter at the program's real ports and heartbeat rate; returns the file's path."""
    path = os.path.join(workdir, "adapter-%d.ini" % host)
    with open(path, "w") as network:
        network.write("[simulator]\n"
                      "command-port = %d\n"
                      "heartbeat-target = 127.0.0.1\n"
                      "heartbeat-port = %d\n"
                      "heartbeat-interval = 1000\n"
                      "\n[adapter]\n"
                      "address = %s\n"
                      "mac = %s\n" % (base.COMMAND_PORT, base.HEARTBEAT_PORT,
                                      address_of(host), mac_of(host)))
    return path


def run(arguments, processes):
    deadline = base.Deadline(OVERALL_LIMIT)
    runtime_dir = os.environ.get("XDG_RUNTIME_DIR", "")
    check(runtime_dir.startswith(arguments.workdir),
          "XDG_RUNTIME_DIR (%r) is not the private directory under %s"
          % (runtime_dir, arguments.workdir))
    check("DBUS_SESSION_BUS_ADDRESS" in os.environ, "no session bus: run under dbus-run-session")
    check(sorted(ORDER) == list(range(102, 102 + ADAPTER_COUNT)), "ORDER names each adapter once")

    base.ADAPTER_ADDRESSES = [address_of(host) for host in ORDER]
    base.check_ports_free()
    networks = [write_network(arguments.workdir, host) for host in ORDER]
    display = base.start_x_server(arguments.workdir, processes, deadline)
    base.let_the_registry_type(display)
    system_bus = base.start_network_manager(arguments.workdir, processes, deadline)

    desktop = pyatspi.Registry.getDesktop(0)
    print("applications on the accessibility bus before the start: %d" % desktop.childCount)
    env = base.program_environment(display, runtime_dir, system_bus)
    # The user's settings of the windows (the order of the search among them) start empty.
    env["XDG_CONFIG_HOME"] = os.path.join(arguments.workdir, "config")
    program = base.Process(base.PROGRAM_NAME, [arguments.program],
                           os.path.join(arguments.workdir, "program.log"), env=env)
    processes.append(program)
    application = wait_for("the program to appear on the accessibility bus",
                           lambda: base.find_application(desktop, program.pid),
                           20, deadline, [program])
    main_window = wait_for("the main window \"%s\"" % base.MAIN_WINDOW_TITLE,
                           lambda: base.showing_window(application, base.MAIN_WINDOW_TITLE),
                           10, deadline, [program])
    base.check_search_window(application, program, deadline)

    # The listen runs: the adapters come up one by one.
    simulators = []
    for host, network in zip(ORDER, networks):
        simulator = base.Process("kov-simulator %s" % address_of(host),
                                 [arguments.simulator, "--config", network],
                                 os.path.join(arguments.workdir, "simulator-%d.log" % host))
        processes.append(simulator)
        simulators.append(simulator)
        time.sleep(START_GAP)
    print("%d adapters up, one every %.2f s" % (len(simulators), START_GAP))

    counts = []

    def search_ended():
        window = base.showing_window(application, base.SEARCH_WINDOW_TITLE)
        if window is None:
            return True
        for text in base.window_texts(window):
            found = COUNT_TEXT.search(text)
            if found and (not counts or counts[-1] != found.groups()):
                counts.append(found.groups())
        return False

    started = time.monotonic()
    wait_for("the search to end (the window \"%s\" to close)" % base.SEARCH_WINDOW_TITLE,
             search_ended, 90, deadline, [program] + simulators)
    print("search ended %.1f s after the last adapter came up" % (time.monotonic() - started))
    print("counts read in the wait window (identified, heard): %s" % counts)
    check(counts, "the wait window never showed a count like \"Identified 3 of 5 adapters "
          "heard.\"")
    for identified, heard in counts:
        check(int(identified) <= int(heard),
              "the wait window counted %s identified of %s heard" % (identified, heard))

    table = base.find_table(main_window)
    cells = table.queryTable()
    wait_for("%d rows in the device table" % ADAPTER_COUNT,
             lambda: cells.nRows >= ADAPTER_COUNT, 5, deadline, [program])
    rows = base.table_cells(cells)
    address_column = base.COLUMN_HEADINGS.index("IP Address")
    name_column = base.COLUMN_HEADINGS.index("Device Name")
    heard = [address_of(host) for host in ORDER]
    # Adapters of another simulator on this machine may answer on the same ports: their rows
    # are told and passed over.
    others = [row for row in rows if row[address_column] not in heard]
    if others:
        print("rows of adapters outside this test, passed over: %s" % others)
    ours = [row for row in rows if row[address_column] in heard]
    listed = [row[address_column] for row in ours]
    check(listed == heard,
          "the device table lists\n  %s\nexpected the order the adapters came up in\n  %s"
          % (listed, heard))
    for row, host in zip(ours, ORDER):
        expected_name = "DaVad-UZA-%s" % mac_of(host)[-2:]
        check(row[name_column] == expected_name,
              "the adapter at %s is named %r, expected %s"
              % (row[address_column], row[name_column], expected_name))
    print("all %d adapters listed in the order they came up" % ADAPTER_COUNT)


if __name__ == "__main__":
    # The output of 32 simulators would bury the program's: only the program's is shown.
    sys.exit(base.run_test(__doc__.splitlines()[0], run, with_config=False,
                           tails_of={base.PROGRAM_NAME}))
