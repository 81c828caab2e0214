#!/usr/bin/python3
"""The Serial Monitor as a person with a screen reader meets it, against a loopback adapter.

The program runs on an X server of its own with the AT-SPI bridge always on; this script reaches
it only through the accessibility bus. It waits for the search at start, selects the one adapter,
whose serial port is a loopback plug, and presses "Serial Monitor" in the main window. In the
monitor it waits for the connection, types a line, sends it with the line end chosen and reads
the adapter's echo and the byte counters back from the window. Then it closes the monitor and
checks that the adapter takes a new data client, and presses "Exit".

run_atspi.sh starts it inside a private session bus with XDG_RUNTIME_DIR set to a
private directory. The helpers are the main window test's.
"""

import os
import socket
import sys

import pyatspi

import mainwindow_atspi as common
from mainwindow_atspi import Failure, check, wait_for

OVERALL_LIMIT = 120

ADAPTER_ADDRESS = "127.0.0.2"
MONITOR_BUTTON = "Serial Monitor"
MONITOR_TITLE = "Serial Monitor - %s"
STATE_NAME = "Connection state"
CONNECTED_TEXT = "Connected to %s (%s)."
LINE_FIELD = "Line to send"
LINE_END_LIST = "Line end"
RECEIVED_VIEW = "Received data"
TYPED_LINE = "hello monitor"
# CR LF after the line: the echo shows the two as escapes.
LINE_END = "CR LF"
ECHO_SHOWN = "hello monitor\\r\\n"
SENT_BYTES = len(TYPED_LINE) + 2


def start_simulator(arguments, workdir, processes, deadline):
    log_path = os.path.join(workdir, "simulator.log")
    simulator = common.Process("kov-simulator",
                               [arguments.simulator, "--config", arguments.config],
                               log_path, piped=True)
    processes.append(simulator)
    log = common.SimulatorLog(simulator.popen.stdout, log_path)
    wait_for("the simulator to start its adapter",
             lambda: log.find(r"^kov-simulator: 1 adapter\(s\)"), 10, deadline, [simulator])
    return simulator


def named(window, name, roles):
    found = [child for child in common.controls_by_role(window, roles) if child.name == name]
    check(len(found) == 1, "expected one control %r in \"%s\", found %d; its controls: %s"
                           % (name, window.name, len(found), common.control_list(window)))
    return found[0]


def counters_text(window):
    for child in common.controls_by_role(window, (pyatspi.ROLE_LABEL,)):
        if child.name.startswith("Sent:"):
            return child.name
    return None


def data_client_accepted():
    """A client in data mode gets the greeting; one the adapter has no room for is closed at
    once without it."""
    with socket.create_connection((ADAPTER_ADDRESS, common.COMMAND_PORT), timeout=5) as client:
        return common.read_until(client, b"*HELLO*", "a new data client of %s" % ADAPTER_ADDRESS)


def use_monitor(application, main_window, program, deadline):
    table = common.find_table(main_window)
    common.wait_for_search_end(application, table, program, deadline)
    rows = common.table_cells(table.queryTable())
    check(len(rows) == 1, "the device table lists %s, expected one adapter" % rows)
    name = rows[0][common.COLUMN_HEADINGS.index("Device Name")]
    field = common.find_selected_device_field(main_window)
    common.select_row(table, 0, field, name, deadline)

    button = common.window_button(main_window, MONITOR_BUTTON)
    common.press(button, "the button \"%s\"" % MONITOR_BUTTON)
    title = MONITOR_TITLE % name
    monitor = wait_for("the window \"%s\"" % title,
                       lambda: common.showing_window(application, title), 10, deadline,
                       [program])
    states = [child for child in common.controls_by_role(monitor, (pyatspi.ROLE_LABEL,))
              if child.description == STATE_NAME]
    check(len(states) == 1, "expected one label described as %r in \"%s\"; its controls: %s"
                            % (STATE_NAME, title, common.control_list(monitor)))
    connected = CONNECTED_TEXT % (name, ADAPTER_ADDRESS)
    wait_for("the state line to read %r (it reads %r)" % (connected, states[0].name),
             lambda: states[0].name == connected, 10, deadline, [program])
    print("monitor: %r reads %r" % (STATE_NAME, states[0].name))

    line = named(monitor, LINE_FIELD, common.TEXT_ROLES)
    ends = common.only_control(monitor, pyatspi.ROLE_COMBO_BOX, "line end list")
    check(ends.description == LINE_END_LIST,
          "the line end list is described as %r, not %r" % (ends.description, LINE_END_LIST))
    entries = common.list_entries(ends)
    check(entries == ["None", "CR", "LF", "CR LF"], "the line end list offers %s" % entries)
    check(ends.name == LINE_END, "the line end list reads %r, not %r" % (ends.name, LINE_END))
    check(common.text_of(line) == "", "the line field starts with %r" % common.text_of(line))
    common.set_text(line, TYPED_LINE, "the field \"%s\"" % LINE_FIELD, deadline)
    common.press(common.window_button(monitor, "Send"), "the button \"Send\"")

    view = named(monitor, RECEIVED_VIEW, common.TEXT_ROLES)
    shown = wait_for("the echo %r in \"%s\"" % (ECHO_SHOWN, RECEIVED_VIEW),
                     lambda: ECHO_SHOWN in common.text_of(view) and common.text_of(view), 10,
                     deadline, [program])
    print("received data reads %r" % shown)
    expected = "Sent: %d bytes   Received: %d bytes" % (SENT_BYTES, SENT_BYTES)
    wait_for("the counters to read %r (they read %r)" % (expected, counters_text(monitor)),
             lambda: counters_text(monitor) == expected, 5, deadline, [program])
    print("counters: %r" % counters_text(monitor))

    common.press(common.window_button(monitor, "Close"), "the monitor's \"Close\"")
    wait_for("the monitor to close", lambda: common.showing_window(application, title) is None,
             5, deadline, [program])
    greeting = wait_for("the adapter to take a new data client",
                        data_client_accepted, 5, deadline)
    print("after the monitor closed, a new client got %r" % greeting)


def run(arguments, processes):
    deadline = common.Deadline(OVERALL_LIMIT)
    runtime_dir = os.environ.get("XDG_RUNTIME_DIR", "")
    check(runtime_dir.startswith(arguments.workdir),
          "XDG_RUNTIME_DIR (%r) is not the private directory under %s"
          % (runtime_dir, arguments.workdir))
    check("DBUS_SESSION_BUS_ADDRESS" in os.environ, "no session bus: run under dbus-run-session")

    common.check_ports_free()
    display = common.start_x_server(arguments.workdir, processes, deadline)
    common.let_the_registry_type(display)
    simulator = start_simulator(arguments, arguments.workdir, processes, deadline)

    desktop = pyatspi.Registry.getDesktop(0)
    print("applications on the accessibility bus before the start: %d" % desktop.childCount)
    # The monitor scans for no network: the session bus stands in for the system bus.
    env = common.program_environment(display, runtime_dir,
                                     os.environ["DBUS_SESSION_BUS_ADDRESS"])
    program = common.Process(common.PROGRAM_NAME, [arguments.program],
                             os.path.join(arguments.workdir, "program.log"), env=env)
    processes.append(program)
    application = wait_for("the program to appear on the accessibility bus",
                           lambda: common.find_application(desktop, program.pid),
                           20, deadline, [program])
    main_window = wait_for("the main window \"%s\"" % common.MAIN_WINDOW_TITLE,
                           lambda: common.showing_window(application, common.MAIN_WINDOW_TITLE),
                           10, deadline, [program])

    use_monitor(application, main_window, program, deadline)

    common.exit_program(common.window_button(main_window, "Exit"), program)
    status = simulator.stop()
    check(status == 0, "the simulator ended with status %d:\n%s"
                       % (status, simulator.output_tail()))


if __name__ == "__main__":
    sys.exit(common.run_test(__doc__.splitlines()[0], run))
