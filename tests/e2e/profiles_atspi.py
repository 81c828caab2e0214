#!/usr/bin/python3
"""The list's filter, Export settings and Apply profile as a person with a screen reader uses them.

The program runs on an X server of its own with the AT-SPI bridge always on, against three
simulated adapters (profiles-adapters.ini), reached only through the accessibility bus. The
script narrows the list with the filter field, exports the first adapter's settings with its
password through the "Adapter actions" menu and checks the file's mode, then selects all three
adapters and applies a profile: it reads the plan of each, checks in the simulator's log that
nothing was written before Apply, presses Apply and reads the result of each row. The third
adapter refuses one of the commands.

run_atspi.sh starts it inside a private session bus with XDG_RUNTIME_DIR set to a
private directory. Every check that fails ends the run with a message saying what was seen.
"""

import json
import os
import stat
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mainwindow_atspi as base  # noqa: E402  (the shared helpers of the end-to-end tests)
from mainwindow_atspi import Failure, check, wait_for, press  # noqa: E402

import pyatspi  # noqa: E402

OVERALL_LIMIT = 130

FILTER_NAME = "Find"
ACTIONS_BUTTON = "Adapter actions"
# "&Export settings..." and "Apply &profile..." in the menu of "Adapter actions".
EXPORT_MNEMONIC = "e"
APPLY_MNEMONIC = "p"
EXPORT_WINDOW_TITLE = "Export Settings - DaVad-UZA-a1"
APPLY_WINDOW_TITLE = "Apply Profile"
PROFILE_FIELD = "Profile file"
PASSWORD_BOX = "Include the access password"
NAMES = {"127.0.0.2": "DaVad-UZA-a1", "127.0.0.3": "DaVad-UZA-b2", "127.0.0.4": "DaVad-UZA-c3"}
PROFILE = {"format": "kovsl47-profile/1", "baud": 115200, "size": 128}
PLAN_LINES = ["baud: 9600 -> 115200", "size: 64 -> 128", "Then saves and restarts"]
REFUSING = "127.0.0.4"


def open_from_actions(application, main_window, mnemonic, title, program, deadline):
    """Opens the window with the title from the "Adapter actions" menu, by its entry's mnemonic
    as a person at the keyboard does: the menu, a popup, is not in the application's tree."""
    button = base.window_button(main_window, ACTIONS_BUTTON)
    for attempt in range(3):
        press(button, "the button \"%s\"" % ACTIONS_BUTTON)
        time.sleep(0.5)  # the menu takes the keyboard once it shows
        base.type_keys(mnemonic)
        try:
            return wait_for("the window \"%s\"" % title,
                            lambda: base.showing_window(application, title), 5, deadline,
                            [program])
        except Failure:
            if attempt == 2:
                raise
    return None


def field_named(window, name):
    fields = [child for child in base.descendants(window)
              if child.getRole() in base.TEXT_ROLES and child.name == name]
    check(len(fields) == 1, "expected one field \"%s\" in \"%s\"; its controls: %s"
                            % (name, window.name, base.control_list(window)))
    return fields[0]


def shown_addresses(table):
    column = base.COLUMN_HEADINGS.index("IP Address")
    return [row[column] for row in base.table_cells(table.queryTable())]


def check_filter(main_window, table, deadline):
    field = field_named(main_window, FILTER_NAME)
    for typed, shown in (("127.0.0.3", ["127.0.0.3"]), ("30:C3", ["127.0.0.4"]),
                         ("DaVad-UZA-a1", ["127.0.0.2"]), ("", sorted(NAMES))):
        base.set_text(field, typed, "the filter field", deadline)
        wait_for("the list to show %s for the filter %r" % (shown, typed),
                 lambda: sorted(shown_addresses(table)) == shown, 5, deadline)
        print("filter %r shows %s" % (typed, shown))


def check_export(application, main_window, table, workdir, program, deadline):
    field = base.find_selected_device_field(main_window)
    row = shown_addresses(table).index("127.0.0.2")
    base.select_row(table, row, field, NAMES["127.0.0.2"], deadline)
    window = open_from_actions(application, main_window, EXPORT_MNEMONIC, EXPORT_WINDOW_TITLE,
                               program, deadline)
    path = os.path.join(workdir, "exported.json")
    base.set_text(field_named(window, PROFILE_FIELD), path, "the profile file field", deadline)
    boxes = [child for child in base.controls_by_role(window, (pyatspi.ROLE_CHECK_BOX,))
             if child.name.startswith(PASSWORD_BOX)]
    check(len(boxes) == 1, "no check box \"%s...\" in \"%s\": %s"
                           % (PASSWORD_BOX, window.name, base.control_list(window)))
    base.do_action(boxes[0], "Toggle", "the check box \"%s\"" % PASSWORD_BOX)
    wait_for("the password box to be checked", lambda: base.is_checked(boxes[0]), 5, deadline)
    press(base.window_button(window, "Export"), "the button \"Export\"")
    base.acknowledge_message(application, "The settings of %s were written to %s."
                             % (NAMES["127.0.0.2"], path), program, deadline)
    mode = stat.S_IMODE(os.stat(path).st_mode)
    check(mode == 0o600, "the exported file has the mode %o, not 600" % mode)
    with open(path) as exported:
        profile = json.load(exported)
    check("password" in profile, "the exported profile holds no password: %s" % profile)
    print("exported %s with mode %o" % (path, mode))


def plan_texts(window):
    return base.window_texts(window)


def check_apply(application, main_window, table, log, workdir, program, deadline):
    path = os.path.join(workdir, "profile.json")
    with open(path, "w") as profile:
        json.dump(PROFILE, profile)
    cells = table.queryTable()
    for row in range(cells.nRows):
        check(cells.addRowSelection(row), "the device table refused to select row %d" % row)
    wait_for("all three rows to be selected",
             lambda: len(list(cells.getSelectedRows())) == 3, 5, deadline)
    window = open_from_actions(application, main_window, APPLY_MNEMONIC, APPLY_WINDOW_TITLE,
                               program, deadline)
    apply_button = base.window_button(window, "Apply")
    check(not base.is_enabled(apply_button), "\"Apply\" is enabled before any plan")
    base.set_text(field_named(window, PROFILE_FIELD), path, "the profile file field", deadline)
    shown_at = log.count()
    press(base.window_button(window, "Show changes"), "the button \"Show changes\"")
    planned = ["%s: would change" % name for name in NAMES.values()]
    texts = wait_for("the plan of every adapter",
                     lambda: (lambda t: t if all(p in t for p in planned) else None)(
                         plan_texts(window)), 30, deadline, [program])
    for line in PLAN_LINES:
        check(texts.count(line) == 3, "the plan shows %r %d times, not once per adapter: %s"
                                      % (line, texts.count(line), texts))
    print("plan shown: %s" % [t for t in texts if "->" in t or "would change" in t])
    check(not log.find(r"^\S+ \S+ #\d+ < (set |save|reboot)", shown_at),
          "an adapter was written before Apply was pressed")
    wait_for("\"Apply\" to be enabled", lambda: base.is_enabled(apply_button), 5, deadline)

    applied_at = log.count()
    press(apply_button, "the button \"Apply\"")
    ended = {"127.0.0.2": "changed", "127.0.0.3": "changed", REFUSING: "failed"}
    results = ["%s: %s" % (NAMES[address], how) for address, how in ended.items()]
    texts = wait_for("the result of every adapter",
                     lambda: (lambda t: t if all(r in t for r in results) else None)(
                         plan_texts(window)), 60, deadline, [program])
    check(any("The command step failed at \"set comm size 128\"" in t for t in texts),
          "the refusal of %s is not told: %s" % (REFUSING, texts))
    print("results: %s" % [t for t in texts if t in results])
    for address in ("127.0.0.2", "127.0.0.3"):
        check(log.find(r"^\S+ %s #\d+ < save$" % address.replace(".", r"\."), applied_at),
              "%s was not saved" % address)
    check(not log.find(r"^\S+ 127\.0\.0\.4 #\d+ < save$", applied_at),
          "%s saved although it refused a command" % REFUSING)
    press(base.window_button(window, "Close"), "the button \"Close\"")
    wait_for("the window \"%s\" to close" % APPLY_WINDOW_TITLE,
             lambda: base.showing_window(application, APPLY_WINDOW_TITLE) is None,
             10, deadline, [program])


def run(arguments, processes):
    deadline = base.Deadline(OVERALL_LIMIT)
    runtime_dir = os.environ.get("XDG_RUNTIME_DIR", "")
    check(runtime_dir.startswith(arguments.workdir),
          "XDG_RUNTIME_DIR (%r) is not the private directory under %s"
          % (runtime_dir, arguments.workdir))
    base.check_ports_free()
    display = base.start_x_server(arguments.workdir, processes, deadline)
    base.let_the_registry_type(display)
    simulator, log = base.start_simulator(arguments, arguments.workdir, processes, deadline)
    desktop = pyatspi.Registry.getDesktop(0)
    program = base.Process(base.PROGRAM_NAME, [arguments.program],
                           os.path.join(arguments.workdir, "program.log"),
                           env=base.program_environment(display, runtime_dir,
                                                        "unix:path=/nonexistent/bus"))
    processes.append(program)
    application = wait_for("the program to appear on the accessibility bus",
                           lambda: base.find_application(desktop, program.pid),
                           20, deadline, [program])
    main_window = wait_for("the main window", lambda: base.showing_window(
        application, base.MAIN_WINDOW_TITLE), 10, deadline, [program])
    table = base.find_table(main_window)
    base.wait_for_search_end(application, table, program, deadline)
    wait_for("three rows", lambda: table.queryTable().nRows == 3, 10, deadline, [program])

    check_filter(main_window, table, deadline)
    check_export(application, main_window, table, arguments.workdir, program, deadline)
    check_apply(application, main_window, table, log, arguments.workdir, program, deadline)
    # The adapters written may be elsewhere now: the list is searched for again.
    base.check_search_window(application, program, deadline, "once the profile was written")
    base.wait_for_search_end(application, table, program, deadline)

    base.exit_program(base.window_button(main_window, "Exit"), program)
    status = simulator.stop()
    check(status == 0, "the simulator ended with status %d:\n%s"
                       % (status, simulator.output_tail()))


if __name__ == "__main__":
    sys.exit(base.run_test(__doc__.splitlines()[0], run))
