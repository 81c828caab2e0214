#!/usr/bin/python3
"""The main window as a person with a screen reader meets it, against three simulated adapters.

The program runs on an X server of its own with the AT-SPI bridge always on; this script
reaches it only through the accessibility bus, as a screen reader would: it waits for the
search at start, reads the device table, selects an adapter and presses "Check LED". Then it
selects another adapter, reads its "Current Settings", changes its parity, flow control and baud
rate in "Serial Port Settings" and applies them. Last it selects a third adapter, opens the
custom settings menu, changes the Wi-Fi action settings (giving the adapter a password) and
then the Wi-Fi connect settings (a fixed address on the network the list preselects), closes
the menu and waits for the search that follows. Then it runs "Network Settings with ease" on the
adapter it blinked: picks an open network from the PC's list, keeps the serial line with "Set",
follows the switch-over to the message of success and reads the adapter's "Current Settings" at
the address it has on that network. Last it presses "Exit". The simulator's log tells which
LEDs went on and off, which adapter rebooted and what it was sent; after the reboots the script
asks the adapters themselves for the settings they stored.

The networks the PC sees come from python3-dbusmock's NetworkManager on a private bus that stands
in for the system bus.

run_atspi.sh starts it inside a private session bus with XDG_RUNTIME_DIR set to a
private directory. Every check that fails ends the run with a message saying what was seen.
"""

import argparse
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

import pyatspi
from gi.repository import Gio, GLib

# Everything together, program start to exit, stays within this many seconds; the runner's
# own limit is a little longer.
OVERALL_LIMIT = 200

PROGRAM_NAME = "KOVSL47"
MAIN_WINDOW_TITLE = "KOV-SL47 Easy Setting Utility"
SEARCH_WINDOW_TITLE = "Search for devices"
SEARCH_WINDOW_TEXT = "Searching for KOV-SL47."
BLINK_WINDOW_TITLE = "Blink LED"
TABLE_HEADING = "Selecting Device"
COLUMN_HEADINGS = ["Device Name", "IP Address", "Access Mode", "Version"]
SELECTED_DEVICE_LABEL = "Selected Device"
# The captions as they stand on the buttons; a line break in a caption reads as a space.
BUTTON_CAPTIONS = [
    "Rescan",
    # The search's options: a menu button beside Rescan.
    "Options",
    "Check LED",
    "See Settings",
    "Serial Monitor",
    "Network Settings with ease",
    "Network Settings with custom",
    "Serial Port Settings",
    "Exit",
    # The menu of the selected rows, beside the list's filter.
    "Adapter actions",
]
# The settings buttons are described by the text beside them (first words of each).
BUTTON_DESCRIPTIONS = {
    "Network Settings with ease": "Only selecting an access point",
    "Network Settings with custom": "You can set up KOV-SL47 in detail",
    "Serial Port Settings": "Set Baudrate and flow control",
}
ADAPTER_ADDRESSES = ["127.0.0.2", "127.0.0.3", "127.0.0.4"]
ADAPTER_VERSION = "4.00.1"
# The adapter whose LED is checked; not the first row, so that a press that went to the first
# adapter whatever was selected shows.
CHECKED_ADDRESS = "127.0.0.3"

# The adapter whose settings are read and changed; three-adapters.ini gives it settings of its own.
SETTINGS_ADDRESS = "127.0.0.4"
CURRENT_SETTINGS_TITLE = "Current Settings"
READ_WINDOW_TITLE = "Read Settings"
SERIAL_WINDOW_TITLE = "Serial Port Settings"
# Message boxes carry the program's name as their title.
MESSAGE_BOX_TITLE = PROGRAM_NAME
SETTINGS_CHANGED_TEXT = "Changing settings had bean succeeded."
# What "Current Settings" shows for SETTINGS_ADDRESS, by the accessible names of its fields; the
# "Selected Device" box reads the adapter's name from the device table besides.
CURRENT_SETTINGS = {
    "Firmware Version": ADAPTER_VERSION,
    "DHCP": "OFF",
    "IP Address": SETTINGS_ADDRESS,
    "Subnet Mask": "255.255.0.0",
    "Default Gateway": "127.0.0.1",
    "Destination SSID": "Test Bench 7",
    "Flow Control": "Hardware",
    "Baudrate": "38400",
    "Password": "Not Set",
    "uart Send Data for TCP Connect": "*OPEN*",
    "uart Send Data for TCP Disconnect": "*CLOS*",
    "Client Send Data for TCP Connect": "*PEER*",
    "Serial Data Receive Size": "256",
    "Serial Terminate Character": "d h",  # match-char 13
    "Serial Buffer Flush Timer": "20",
    "DHCP Lease Time": "48",  # 172800 s
}
# The fields with a unit after them are described by it.
CURRENT_SETTINGS_UNITS = {
    "Serial Data Receive Size": "Byte",
    "Serial Buffer Flush Timer": "msec",
    "DHCP Lease Time": "hours",
}
# The serial line of SETTINGS_ADDRESS as three-adapters.ini sets it (flow 0x31), as "Serial Port
# Settings" shows it, and the line chosen instead: every choice changes.
SERIAL_LINE_READ = {"Parity": "Odd", "Flow Control": "Hardware", "Baudrate": "38400"}
SERIAL_LINE_CHOSEN = {"Parity": "Even", "Flow Control": "None", "Baudrate": "115200"}
# What the adapter reports to "get uart" after storing SERIAL_LINE_CHOSEN: even parity sets the
# flag bit 0x20, no flow control none.
SERIAL_LINE_STORED = {"Baudrate": "115200", "Flow": "0x20"}

# The adapter whose Wi-Fi settings are changed from the custom settings menu. It has no password
# at first; three-adapters.ini gives it the SSID of one of VISIBLE_NETWORKS, not the first.
WIFI_ADDRESS = "127.0.0.2"
WIFI_ADAPTER_SSID = "Bench Lab"
MENU_TITLE = "Custom Settings"
ACTION_WINDOW_TITLE = "Wi-Fi Action Settings"
CONNECT_WINDOW_TITLE = "Wi-Fi Connect Settings"
# The menu's buttons, two-line captions read as one line, each described by the text beside it.
MENU_BUTTONS = {
    "Wi-Fi Connect Settings": "Set access point and IP address\nwhen KOV-SL47 set as "
                              "infrastructure mode.",
    "Wi-Fi Action Settings": "Set password and Maximum send size\nwhen KOV-SL47 communicates "
                             "over TCP.",
    "Reset": "Reset to the factory default.",
}
PASSWORD_WINDOW_TITLE = "entering password"
PASSWORD_FIELD_NAME = "Please enter your password."
# The networks the mock NetworkManager shows the PC, in its order: (SSID, the access point's
# NM80211ApSecurityFlags). 0x188 is WPA2 with a pre-shared key; 0 is an open network.
VISIBLE_NETWORKS = [("Workshop", 0x0), (WIFI_ADAPTER_SSID, 0x188), ("Guest Wing", 0x0)]

# "Wi-Fi Action Settings" as it reads WIFI_ADDRESS (the simulator's defaults: no password, a lease
# of 86400 s, no terminate character, 64 bytes, 5 ms, no strings), by the accessible names of its
# controls ("Password setting" is the checked radio button of that group).
ACTION_SETTINGS_READ = {
    "Password setting": "Open",
    "Password": "",
    "DHCP Lease Time": "24",
    "Serial Terminate Character": "",
    "Serial Data Receive Size": "64",
    "Serial Buffer Flush Timer": "5",
    "uart Send Data for TCP Connect": "",
    "uart Send Data for TCP Disconnect": "",
    "Client Send Data for TCP Connect": "",
}
# What is chosen and typed instead: every control changes.
ACTION_SETTINGS_CHOSEN = {
    "Password setting": "Secured",
    "Password": "bench-7",
    "DHCP Lease Time": "6",
    "Serial Terminate Character": "3a",
    "Serial Data Receive Size": "512",
    "Serial Buffer Flush Timer": "250",
    "uart Send Data for TCP Connect": "*HI*",
    "uart Send Data for TCP Disconnect": "*BYE*",
    "Client Send Data for TCP Connect": "*CLIENT*",
}
ADAPTER_PASSWORD = ACTION_SETTINGS_CHOSEN["Password"]
# What the adapter reports after storing ACTION_SETTINGS_CHOSEN, by query: the terminate
# character 0x3a is 58, a lease of 6 hours 21600 s.
ACTION_SETTINGS_STORED = {
    "get opt": {"Password": ADAPTER_PASSWORD},
    "get comm": {"MatchChar": "58", "FlushSize": "512", "FlushTimer": "250", "OPEN": "*HI*",
                 "CLOSE": "*BYE*", "REMOTE": "*CLIENT*"},
    "get dns": {"Lease": "21600"},
}

# The three address fields of "Wi-Fi Connect Settings" by their labels, as the window reads them
# from WIFI_ADDRESS (DHCP on), and the fixed addresses typed instead.
ADDRESS_LABELS = ["IP Address", "Subnet Mask", "Default Gateway"]
ADDRESSES_READ = {"IP Address": WIFI_ADDRESS, "Subnet Mask": "255.255.255.0",
                  "Default Gateway": "0.0.0.0"}
ADDRESSES_TYPED = {"IP Address": "192.168.47.20", "Subnet Mask": "255.255.240.0",
                   "Default Gateway": "192.168.47.1"}
NETWORK_KEY = "bench-lab-key"
KEY_FIELD_NAME = "Password (WEP key / passphrase)"
# What the adapter reports after the Wi-Fi connect Apply. The simulated adapter stays at its own
# loopback address, which "get ip" reports whatever fixed address it stores: the typed address is
# checked in the lines the adapter received instead.
CONNECT_SETTINGS_STORED = {
    "get ip": {"DHCP": "OFF", "IP": WIFI_ADDRESS + ":2000",
               "NM": ADDRESSES_TYPED["Subnet Mask"], "GW": ADDRESSES_TYPED["Default Gateway"]},
    "get wlan": {"Join": "1", "SSID": WIFI_ADAPTER_SSID, "Auth": "WPA2-PSK",
                 "Passwd": NETWORK_KEY},
}
# The search after the menu closes cannot name WIFI_ADDRESS any more: it asks for a password
# now, and a locked adapter is named from the PC's neighbour table, which holds no loopback
# address.
ADDRESSES_AFTER_RESCAN = ["127.0.0.3", "127.0.0.4"]

# "Network Settings with ease" moves CHECKED_ADDRESS onto the open network EASY_NETWORK, where
# three-adapters.ini gives it EASY_ADDRESS.
EASY_NETWORK = "Guest Wing"
EASY_ADDRESS = "127.0.0.33"
ACCESS_POINT_TITLE = "Access Point Settings"
SCAN_WINDOW_TITLE = "Search Access Point"
SWITCH_WINDOW_TITLE = "Connecting to Access Point"
EASY_KEY_FIELD_NAME = "Password (WEP key / passphrase)"
EASY_SUCCESS_TEXT = "Setting as infrastructure mode had been succeeded."

RETURN_KEYSYM = 0xff0d

ASAN_SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                 "xcb.asan-suppressions")

HEARTBEAT_PORT = 55555
COMMAND_PORT = 2000


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def terminated(signal_number, frame):
    raise Failure("stopped by signal %d (the overall time limit?)" % signal_number)


class Deadline:
    def __init__(self, seconds):
        self.end = time.monotonic() + seconds

    def left(self):
        return self.end - time.monotonic()


def wait_for(what, probe, timeout, deadline, watched=()):
    """Polls probe until it returns a true value, and returns that value.

    Fails with "what" when the time is up or a watched process has ended. A probe that raises
    a GLib error (an object that went away while it was read) counts as not yet.
    """
    end = min(time.monotonic() + timeout, deadline.end)
    last_error = None
    while True:
        for process in watched:
            process.check_running()
        try:
            value = probe()
            if value:
                return value
        except GLib.GError as error:
            last_error = error
        if time.monotonic() >= end:
            message = "timed out after %.0f s waiting for %s" % (timeout, what)
            if deadline.left() <= 0:
                message += " (the overall limit of %d s is reached)" % OVERALL_LIMIT
            if last_error is not None:
                message += "; last accessibility error: %s" % last_error.message
            raise Failure(message)
        time.sleep(0.2)


class Process:
    """A child process whose output goes to a file of the work directory.

    With piped, its output comes through popen.stdout instead, and whoever reads it keeps the
    file.
    """

    def __init__(self, name, arguments, log_path, env=None, piped=False, pass_fds=()):
        self.name = name
        self.log_path = log_path
        self.log = None if piped else open(log_path, "wb")
        self.popen = subprocess.Popen(
            arguments,
            env=env,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE if piped else self.log,
            stderr=subprocess.STDOUT,
            pass_fds=pass_fds,
        )
        self.pid = self.popen.pid

    def check_running(self):
        status = self.popen.poll()
        if status is not None:
            raise Failure("%s ended unexpectedly with status %d" % (self.name, status))

    def wait_for_exit(self, timeout):
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        """Ends the process if it still runs (SIGTERM, then SIGKILL); returns its status."""
        if self.popen.poll() is None:
            self.popen.terminate()
            if self.wait_for_exit(5) is None:
                self.popen.kill()
                self.popen.wait()
        if self.log is not None:
            self.log.close()
        return self.popen.returncode

    def output_tail(self, lines=40):
        try:
            with open(self.log_path, "rb") as log:
                text = log.read().decode("utf-8", "replace")
        except OSError:
            return ""
        return "\n".join(text.splitlines()[-lines:])


class SimulatorLog:
    """The simulator's standard output, read line by line as it comes."""

    LED_LINE = re.compile(r"^\S+ (\d+\.\d+\.\d+\.\d+) LED (on|off)$")

    def __init__(self, stream, copy_path):
        self.lines = []
        self.lock = threading.Lock()
        self.copy = open(copy_path, "w")
        self.reader = threading.Thread(target=self.read, args=(stream,), daemon=True)
        self.reader.start()

    def read(self, stream):
        for raw in stream:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self.lock:
                self.lines.append(line)
                self.copy.write(line + "\n")
                self.copy.flush()

    def count(self):
        with self.lock:
            return len(self.lines)

    def find(self, pattern, start=0):
        with self.lock:
            return any(re.search(pattern, line) for line in self.lines[start:])

    def led_switches(self):
        """address -> the LED switches logged for it, in order ("on" or "off")."""
        switches = {}
        with self.lock:
            for line in self.lines:
                match = self.LED_LINE.match(line)
                if match:
                    switches.setdefault(match.group(1), []).append(match.group(2))
        return switches


# ---- Ports and servers ----


def check_ports_free():
    """The program and the simulator use fixed ports; say so plainly when one is taken."""
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        probe.bind(("0.0.0.0", HEARTBEAT_PORT))
    except OSError as error:
        raise Failure("UDP port %d is in use (%s): another search or simulator runs"
                      % (HEARTBEAT_PORT, error.strerror))
    finally:
        probe.close()
    for address in ADAPTER_ADDRESSES:
        probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        # As the simulator binds: a connection of an earlier run that its adapter closed (at a
        # reboot) and that waits out TIME_WAIT does not keep it from listening.
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind((address, COMMAND_PORT))
        except OSError as error:
            raise Failure("TCP port %s:%d is in use (%s): another simulator runs"
                          % (address, COMMAND_PORT, error.strerror))
        finally:
            probe.close()


def start_x_server(workdir, processes, deadline):
    """Starts Xvfb on the first free display; returns the display name, e.g. ":1"."""
    read_end, write_end = os.pipe()
    server = Process("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                              "-screen", "0", "1024x768x24"],
                     os.path.join(workdir, "xvfb.log"), pass_fds=(write_end,))
    processes.append(server)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb", buffering=0) as pipe:
        while not number.endswith(b"\n"):
            check(deadline.left() > 0, "Xvfb did not report its display")
            chunk = pipe.read(16)
            if not chunk:
                break
            number += chunk
    check(number.strip().isdigit(),
          "Xvfb did not start:\n" + server.output_tail())
    return ":" + number.strip().decode()


def let_the_registry_type(display):
    """The accessibility registry types the keys of generateKeyboardEvent on the X server its
    DISPLAY names. The session bus starts it on the first question asked on the accessibility
    bus, with the environment the bus is given here. When the X server stops at the end, the
    registry says "X connection to :N broken" and ends too."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "UpdateActivationEnvironment",
                  GLib.Variant("(a{ss})", ({"DISPLAY": display},)), None,
                  Gio.DBusCallFlags.NONE, 5000, None)


def start_simulator(arguments, workdir, processes, deadline):
    log_path = os.path.join(workdir, "simulator.log")
    simulator = Process("kov-simulator", [arguments.simulator, "--config", arguments.config],
                        log_path, piped=True)
    processes.append(simulator)
    log = SimulatorLog(simulator.popen.stdout, log_path)
    wait_for("the simulator to start its three adapters",
             lambda: log.find(r"^kov-simulator: 3 adapter\(s\)"), 10, deadline, [simulator])
    return simulator, log


def start_network_manager(workdir, processes, deadline):
    """Starts a private bus with python3-dbusmock's NetworkManager on it, one Wi-Fi device seeing
    VISIBLE_NETWORKS; returns the bus's address, for the program's DBUS_SYSTEM_BUS_ADDRESS."""
    bus_daemon = Process("dbus-daemon", ["dbus-daemon", "--session", "--nofork",
                                         "--print-address"],
                         os.path.join(workdir, "system-bus.log"), piped=True)
    processes.append(bus_daemon)
    address = bus_daemon.popen.stdout.readline().decode().strip()
    check(address, "the private bus for NetworkManager did not start")
    env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address)
    # Debian's python3-dbusmock belongs to the system's Python, whatever else is on PATH.
    mock = Process("NetworkManager mock", ["/usr/bin/python3", "-m", "dbusmock", "--template",
                                           "networkmanager"],
                   os.path.join(workdir, "networkmanager.log"), env=env)
    processes.append(mock)

    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def call(path, interface, method, arguments, service="org.freedesktop.NetworkManager"):
        return bus.call_sync(service, path, interface, method, arguments, None,
                             Gio.DBusCallFlags.NONE, 5000, None).unpack()

    wait_for("the mock NetworkManager to appear on its bus",
             lambda: call("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                          GLib.Variant("(s)", ("org.freedesktop.NetworkManager",)),
                          "org.freedesktop.DBus")[0],
             10, deadline, [bus_daemon, mock])
    manager = "/org/freedesktop/NetworkManager"
    device = call(manager, "org.freedesktop.DBus.Mock", "AddWiFiDevice",
                  GLib.Variant("(ssi)", ("wlan0", "wlan0", 100)))[0]  # 100: activated
    for number, (ssid, security) in enumerate(VISIBLE_NETWORKS, 1):
        call(manager, "org.freedesktop.DBus.Mock", "AddAccessPoint",
             GLib.Variant("(ssssuuuyu)", (device, "ap%d" % number, ssid, "02:00:00:00:00:%02x"
                                          % number, 2, 2437, 54000, 80, security)))
    bus.close_sync(None)
    print("mock NetworkManager shows the networks %s" % [ssid for ssid, _ in VISIBLE_NETWORKS])
    return address


def program_environment(display, runtime_dir, system_bus):
    env = dict(os.environ)
    env.update({
        "DISPLAY": display,
        # The Wi-Fi scan asks NetworkManager on the system bus: here, the mock's.
        "DBUS_SYSTEM_BUS_ADDRESS": system_bus,
        "QT_QPA_PLATFORM": "xcb",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_ACCESSIBILITY": "1",
        "XDG_RUNTIME_DIR": runtime_dir,
        # The English texts, whatever the machine's language.
        "LC_ALL": "C.UTF-8",
        "LANG": "C.UTF-8",
    })
    env.pop("LANGUAGE", None)
    # The sanitizer options of scripts/test.sh, with the reports from the X keyboard library
    # left aside (see the file).
    asan_options = env.get("ASAN_OPTIONS", "abort_on_error=1:detect_leaks=1")
    env["ASAN_OPTIONS"] = asan_options + ":suppressions=" + ASAN_SUPPRESSIONS
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
    return env


# ---- The accessibility tree ----


def states_of(accessible):
    return set(accessible.getState().getStates())


def is_showing(accessible):
    states = states_of(accessible)
    return pyatspi.STATE_SHOWING in states and pyatspi.STATE_VISIBLE in states


def children(accessible):
    result = []
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            result.append(child)
    return result


def descendants(accessible, depth=0):
    for child in children(accessible):
        yield child
        # The cells of the table are reached through its Table interface.
        if depth < 10 and child.getRole() != pyatspi.ROLE_TABLE:
            yield from descendants(child, depth + 1)


def relation_targets(accessible, relation_type):
    targets = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == relation_type:
            targets.extend(relation.getTarget(i) for i in range(relation.getNTargets()))
    return targets


def find_application(desktop, pid):
    for application in children(desktop):
        if application.name == PROGRAM_NAME and application.get_process_id() == pid:
            # Every property is asked anew: nothing here runs the events that would refresh
            # a cache.
            application.setCacheMask(pyatspi.cache.NONE)
            application.clearCache()
            return application
    return None


def showing_window(application, title):
    """The showing window with the title; a hidden one of the same title (a wait window kept for
    later) does not count."""
    for window in children(application):
        if window.name == title and is_showing(window):
            return window
    return None


def window_texts(window):
    return [child.name for child in descendants(window) if child.name]


def do_action(accessible, action_name, what):
    action = accessible.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    found = [i for i, name in enumerate(names) if name.lower() == action_name.lower()]
    check(found, "%s offers no \"%s\" action; its actions: %s" % (what, action_name, names))
    check(action.doAction(found[0]), "%s refused its \"%s\" action" % (what, action_name))


def press(accessible, what):
    do_action(accessible, "Press", what)


def table_cells(table):
    return [[table.getAccessibleAt(row, column).name for column in range(table.nColumns)]
            for row in range(table.nRows)]


def text_of(accessible):
    text = accessible.queryText()
    return text.getText(0, text.characterCount)


def text_fields(window):
    """accessible name -> text field, for every text field of the window; each name once."""
    fields = {}
    for child in descendants(window):
        if child.getRole() not in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY):
            continue
        check(child.name not in fields,
              "two text fields of \"%s\" are named %r" % (window.name, child.name))
        fields[child.name] = child
    return fields


def window_button(window, caption):
    buttons = [child for child in descendants(window)
               if child.getRole() == pyatspi.ROLE_PUSH_BUTTON and child.name == caption]
    names = [child.name for child in descendants(window)
             if child.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    check(len(buttons) == 1, "expected one button \"%s\" in \"%s\", found the buttons %s"
                             % (caption, window.name, names))
    return buttons[0]


def acknowledge_message(application, expected_text, program, deadline, timeout=30):
    """Waits for a message box, checks its text and presses its "OK"."""
    box = wait_for("a message box saying \"%s\"" % expected_text,
                   lambda: showing_window(application, MESSAGE_BOX_TITLE),
                   timeout, deadline, [program])
    texts = window_texts(box)
    check(expected_text in texts, "the message box says %s, not \"%s\"" % (texts, expected_text))
    print("message box: %r" % expected_text)
    press(window_button(box, "OK"), "the message box's \"OK\"")
    wait_for("the message box to close",
             lambda: showing_window(application, MESSAGE_BOX_TITLE) is None, 5, deadline,
             [program])


def is_enabled(accessible):
    states = states_of(accessible)
    return pyatspi.STATE_ENABLED in states and pyatspi.STATE_SENSITIVE in states


def is_checked(accessible):
    return pyatspi.STATE_CHECKED in states_of(accessible)


def control_list(window):
    """Every named or described control of the window, for a message that says what was seen."""
    return ["%s %r%s" % (child.getRoleName(), child.name,
                         " (%r)" % child.description if child.description else "")
            for child in descendants(window) if child.name or child.description]


def controls_by_role(window, roles):
    return [child for child in descendants(window) if child.getRole() in roles]


TEXT_ROLES = (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT)


def set_text(field, text, what, deadline):
    """Replaces the text of a field as assistive technology does, through its EditableText."""
    check(field.queryEditableText().setTextContents(text),
          "%s refused the text %r" % (what, text))
    # A masked field tells only how many characters it holds.
    masked = field.getRole() == pyatspi.ROLE_PASSWORD_TEXT
    try:
        wait_for("%s to hold %r" % (what, text),
                 lambda: field.queryText().characterCount == len(text)
                 if masked else text_of(field) == text, 5, deadline)
    except Failure as failure:
        raise Failure("%s; it reads %r, %d characters (%s)"
                      % (failure, text_of(field), field.queryText().characterCount,
                         field.getRoleName()))


def type_keys(text):
    for character in text:
        pyatspi.Registry.generateKeyboardEvent(ord(character), None, pyatspi.KEY_SYM)


def choose_list_entry(box, entry, what, deadline):
    # Qt 6.4 offers no action that takes an entry of the list: toggling one only marks it.
    # So, as a person would, open the list, type the entry and take it with Return.
    do_action(box, "ShowMenu", what)
    wait_for("%s to open" % what,
             lambda: pyatspi.STATE_EXPANDED in states_of(box)
             and all(is_showing(child) for child in children(box)),
             5, deadline)
    type_keys(entry)
    pyatspi.Registry.generateKeyboardEvent(RETURN_KEYSYM, None, pyatspi.KEY_SYM)
    wait_for("%s to read %s after typing it" % (what, entry),
             lambda: box.name == entry, 5, deadline)


def list_entries(box):
    """The entries of a combo box's list, in order."""
    return [item.name for child in children(box) for item in children(child)]


def radio_buttons(window, groups):
    """(description, name) -> radio button; the group's label describes each of its buttons.
    Fails unless the window holds exactly the buttons of groups (label -> button names)."""
    radios = {}
    for child in controls_by_role(window, (pyatspi.ROLE_RADIO_BUTTON,)):
        key = (child.description, child.name)
        check(key not in radios, "two radio buttons %r described %r in \"%s\""
                                 % (child.name, child.description, window.name))
        radios[key] = child
    expected = sorted((group, name) for group, names in groups.items() for name in names)
    check(sorted(radios) == expected,
          "the radio buttons of \"%s\" are (description, name) %s, expected %s"
          % (window.name, sorted(radios), expected))
    return radios


def checked_in_group(radios, group):
    checked = [name for (description, name), button in radios.items()
               if description == group and is_checked(button)]
    return checked[0] if len(checked) == 1 else checked


def only_control(window, role, what):
    found = controls_by_role(window, (role,))
    check(len(found) == 1, "expected one %s in \"%s\", found %d; its controls: %s"
                           % (what, window.name, len(found), control_list(window)))
    return found[0]


# ---- The checks ----


def check_search_window(application, program, deadline, when="at start"):
    window = wait_for("the wait window \"%s\" to show %s" % (SEARCH_WINDOW_TITLE, when),
                      lambda: showing_window(application, SEARCH_WINDOW_TITLE),
                      10, deadline, [program])
    texts = window_texts(window)
    check(any(SEARCH_WINDOW_TEXT in text for text in texts),
          "the search window reads %s, not \"%s\"" % (texts, SEARCH_WINDOW_TEXT))
    print("search window shown: %s" % texts)


def find_table(main_window):
    tables = [child for child in descendants(main_window)
              if child.getRole() == pyatspi.ROLE_TABLE]
    check(len(tables) == 1, "expected one table in the main window, found %d" % len(tables))
    return tables[0]


def wait_for_search_end(application, table, program, deadline):
    started = time.monotonic()
    wait_for("the search to end (the window \"%s\" to close)" % SEARCH_WINDOW_TITLE,
             lambda: showing_window(application, SEARCH_WINDOW_TITLE) is None,
             45, deadline, [program])
    print("search ended %.1f s after the search window was seen" % (time.monotonic() - started))
    # The rows are in before the window closes; a moment more is only for the bus.
    wait_for("rows in the device table after the search",
             lambda: table.queryTable().nRows > 0, 3, deadline, [program])


def check_device_table(main_window, table):
    heading = [child for child in descendants(main_window)
               if child.getRole() == pyatspi.ROLE_LABEL and child.name == TABLE_HEADING]
    check(heading, "no label \"%s\" in the main window" % TABLE_HEADING)
    labelled_by = [target.name for target in
                   relation_targets(table, pyatspi.RELATION_LABELLED_BY)]
    check(table.name == TABLE_HEADING or TABLE_HEADING in labelled_by,
          "the device table is not found under its heading \"%s\": its name is %r, labelled "
          "by %s" % (TABLE_HEADING, table.name, labelled_by))

    cells = table.queryTable()
    check(cells.nColumns == len(COLUMN_HEADINGS),
          "the device table has %d columns, expected %d" % (cells.nColumns,
                                                           len(COLUMN_HEADINGS)))
    headers = []
    for column in range(cells.nColumns):
        header = cells.getColumnHeader(column)
        headers.append(header.name if header is not None else None)
    check(headers == COLUMN_HEADINGS,
          "the column headings read %s, expected %s" % (headers, COLUMN_HEADINGS))

    rows = table_cells(cells)
    print("device table: %s" % headers)
    for row in rows:
        print("  %s" % row)
    check(len(rows) == len(ADAPTER_ADDRESSES),
          "the device table has %d rows, expected %d: %s"
          % (len(rows), len(ADAPTER_ADDRESSES), rows))
    address_column = COLUMN_HEADINGS.index("IP Address")
    addresses = sorted(row[address_column] for row in rows)
    check(addresses == ADAPTER_ADDRESSES,
          "the device table lists the addresses %s, expected %s"
          % (addresses, ADAPTER_ADDRESSES))
    name_column = COLUMN_HEADINGS.index("Device Name")
    version_column = COLUMN_HEADINGS.index("Version")
    for row in rows:
        check(row[name_column], "the adapter at %s has no name in the table" % row[address_column])
        check(row[version_column] == ADAPTER_VERSION,
              "the adapter at %s reads version %r, expected %s"
              % (row[address_column], row[version_column], ADAPTER_VERSION))
    return rows


def find_buttons(main_window):
    buttons = [child for child in descendants(main_window)
               if child.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    names = [button.name for button in buttons]
    check(all(names), "a button of the main window has no accessible name: %s" % names)
    found = {}
    for caption in BUTTON_CAPTIONS:
        matching = [button for button in buttons if button.name == caption]
        check(len(matching) == 1,
              "expected one button \"%s\", found %d among %s" % (caption, len(matching), names))
        check(is_showing(matching[0]), "the button \"%s\" is not showing" % caption)
        # With adapters in the list every task is open.
        check(pyatspi.STATE_ENABLED in states_of(matching[0]),
              "the button \"%s\" is disabled with adapters in the list" % caption)
        found[caption] = matching[0]
    for caption, beginning in BUTTON_DESCRIPTIONS.items():
        description = found[caption].description
        check(description.startswith(beginning),
              "the button \"%s\" is described as %r, expected the text beside it (\"%s...\")"
              % (caption, description, beginning))
    unknown = [name for name in names if name not in BUTTON_CAPTIONS]
    check(not unknown, "buttons with unexpected names: %s" % unknown)
    print("buttons: %s" % names)
    return found


def find_selected_device_field(main_window):
    controls = list(descendants(main_window))
    labels = [child for child in controls
              if child.getRole() == pyatspi.ROLE_LABEL and child.name == SELECTED_DEVICE_LABEL]
    check(labels, "no label \"%s\" in the main window" % SELECTED_DEVICE_LABEL)
    fields = []
    for child in controls:
        if child.getRole() not in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY):
            continue
        labelled_by = [target.name for target in
                       relation_targets(child, pyatspi.RELATION_LABELLED_BY)]
        if child.name == SELECTED_DEVICE_LABEL or SELECTED_DEVICE_LABEL in labelled_by:
            fields.append(child)
    names = [(child.getRoleName(), child.name) for child in controls
             if child.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)]
    check(len(fields) == 1,
          "expected one text field found under \"%s\", found %d; the text fields: %s"
          % (SELECTED_DEVICE_LABEL, len(fields), names))
    return fields[0]


def select_row(table, row, field, expected_name, deadline):
    cells = table.queryTable()
    for selected in cells.getSelectedRows():
        cells.removeRowSelection(selected)
    check(cells.addRowSelection(row), "the device table refused to select row %d" % row)
    wait_for("row %d alone to be selected" % row,
             lambda: list(cells.getSelectedRows()) == [row], 5, deadline)
    wait_for("the \"%s\" field to read %r" % (SELECTED_DEVICE_LABEL, expected_name),
             lambda: text_of(field) == expected_name, 5, deadline)
    print("selected row %d: \"%s\" reads %r" % (row, SELECTED_DEVICE_LABEL, text_of(field)))


def check_led_blinks(application, button, log, program, deadline):
    pressed_at = log.count()
    press(button, "the button \"Check LED\"")
    wait_for("the wait window \"%s\" to show" % BLINK_WINDOW_TITLE,
             lambda: showing_window(application, BLINK_WINDOW_TITLE), 10, deadline, [program])
    started = time.monotonic()
    wait_for("the wait window \"%s\" to close" % BLINK_WINDOW_TITLE,
             lambda: showing_window(application, BLINK_WINDOW_TITLE) is None,
             30, deadline, [program])
    print("blinking took %.1f s" % (time.monotonic() - started))
    # The program closes its connection after the last switch; from then on the log is whole.
    wait_for("the program to close its connection to the adapter",
             lambda: log.find(r"^\S+ \S+ #\d+ closed$", pressed_at), 5, deadline, [program])

    switches = log.led_switches()
    print("LED switches: %s" % switches)
    checked = switches.get(CHECKED_ADDRESS, [])
    check(checked, "the LED of %s never switched; the switches logged: %s"
                   % (CHECKED_ADDRESS, switches))
    expected = ["on", "off"] * (len(checked) // 2)
    check(checked == expected,
          "the LED of %s switched %s; expected on and off by turns, ending off"
          % (CHECKED_ADDRESS, checked))
    others = {address: history for address, history in switches.items()
              if address != CHECKED_ADDRESS}
    check(not others, "LEDs of adapters that were not selected switched: %s" % others)


def check_current_settings(application, button, device_name, program, deadline):
    press(button, "the button \"See Settings\"")
    window = wait_for("the window \"%s\"" % CURRENT_SETTINGS_TITLE,
                      lambda: showing_window(application, CURRENT_SETTINGS_TITLE),
                      10, deadline, [program])
    # The read (seven queries at the real pauses) takes some seconds behind its wait window.
    wait_for("the wait window \"%s\" to show over \"%s\""
             % (READ_WINDOW_TITLE, CURRENT_SETTINGS_TITLE),
             lambda: showing_window(application, READ_WINDOW_TITLE), 10, deadline, [program])
    wait_for("the wait window \"%s\" to close" % READ_WINDOW_TITLE,
             lambda: showing_window(application, READ_WINDOW_TITLE) is None,
             30, deadline, [program])

    expected = dict(CURRENT_SETTINGS)
    expected[SELECTED_DEVICE_LABEL] = device_name
    fields = text_fields(window)
    missing = sorted(set(expected) - set(fields))
    unexpected = sorted(set(fields) - set(expected))
    check(not missing and not unexpected,
          "the text fields of \"%s\" are not named by their labels: none is named %s; "
          "unexpected names %s" % (CURRENT_SETTINGS_TITLE, missing, unexpected))
    # The adapter's name is shown last, once the read has succeeded.
    wait_for("the \"%s\" box of \"%s\" to read %r"
             % (SELECTED_DEVICE_LABEL, CURRENT_SETTINGS_TITLE, device_name),
             lambda: text_of(fields[SELECTED_DEVICE_LABEL]) == device_name, 5, deadline,
             [program])
    shown = {name: text_of(field) for name, field in fields.items()}
    for name in expected:
        print("  %s: %r" % (name, shown[name]))
    wrong = ["%s reads %r, expected %r" % (name, shown[name], value)
             for name, value in expected.items() if shown[name] != value]
    check(not wrong, "\"%s\" of %s: %s" % (CURRENT_SETTINGS_TITLE, SETTINGS_ADDRESS,
                                           "; ".join(wrong)))
    units = {name: fields[name].description for name in CURRENT_SETTINGS_UNITS}
    check(units == CURRENT_SETTINGS_UNITS,
          "the fields with units are described as %s, expected %s"
          % (units, CURRENT_SETTINGS_UNITS))

    press(window_button(window, "Close"), "the button \"Close\"")
    wait_for("the window \"%s\" to close" % CURRENT_SETTINGS_TITLE,
             lambda: showing_window(application, CURRENT_SETTINGS_TITLE) is None,
             5, deadline, [program])


class SerialWindow:
    """The controls of "Serial Port Settings", found by their names and descriptions."""

    GROUPS = {"Parity": ["None", "Even", "Odd"], "Flow Control": ["None", "Hardware"]}

    def __init__(self, window):
        # Both groups hold a "None": the group's label describes each button.
        self.radios = radio_buttons(window, self.GROUPS)
        boxes = [child for child in descendants(window)
                 if child.getRole() == pyatspi.ROLE_COMBO_BOX]
        check(len(boxes) == 1, "expected one combo box in \"%s\", found %d"
                               % (window.name, len(boxes)))
        self.baud_rates = boxes[0]
        # On Linux a combo box is named by its current entry and labelled by its label.
        labels = [target.name for target in
                  relation_targets(self.baud_rates, pyatspi.RELATION_LABELLED_BY)]
        check("Baudrate" in labels, "the combo box is labelled by %s, not \"Baudrate\"" % labels)
        self.selected_device = text_fields(window).get(SELECTED_DEVICE_LABEL)
        check(self.selected_device is not None,
              "no text field \"%s\" in \"%s\"" % (SELECTED_DEVICE_LABEL, window.name))

    def line(self):
        """The serial line the window shows, in the form of SERIAL_LINE_READ."""
        shown = {"Baudrate": self.baud_rates.name}
        for group in self.GROUPS:
            shown[group] = checked_in_group(self.radios, group)
        return shown

    def choose(self, group, name):
        do_action(self.radios[(group, name)], "Toggle", "the radio button %s %r" % (group, name))

    def choose_baud_rate(self, rate, deadline):
        choose_list_entry(self.baud_rates, rate, "the baud rate list", deadline)


def change_serial_line(application, button, device_name, log, program, deadline):
    press(button, "the button \"Serial Port Settings\"")
    # The main window opens the command connection (about 1.5 s) before the window.
    window = wait_for("the window \"%s\"" % SERIAL_WINDOW_TITLE,
                      lambda: showing_window(application, SERIAL_WINDOW_TITLE),
                      15, deadline, [program])
    serial = SerialWindow(window)
    # Opened from the main window, the window applies; from Easy Settings its button reads "Set".
    apply = window_button(window, "Apply")
    window_button(window, "Cancel")
    wait_for("\"%s\" to show the adapter's serial line %s" % (SERIAL_WINDOW_TITLE,
                                                              SERIAL_LINE_READ),
             lambda: serial.line() == SERIAL_LINE_READ
             and showing_window(application, READ_WINDOW_TITLE) is None,
             15, deadline, [program])
    check(text_of(serial.selected_device) == device_name,
          "the \"%s\" box of \"%s\" reads %r, expected %r"
          % (SELECTED_DEVICE_LABEL, SERIAL_WINDOW_TITLE, text_of(serial.selected_device),
             device_name))
    print("serial line read: %s" % serial.line())

    for group in SerialWindow.GROUPS:
        serial.choose(group, SERIAL_LINE_CHOSEN[group])
    serial.choose_baud_rate(SERIAL_LINE_CHOSEN["Baudrate"], deadline)
    wait_for("\"%s\" to show the chosen line %s" % (SERIAL_WINDOW_TITLE, SERIAL_LINE_CHOSEN),
             lambda: serial.line() == SERIAL_LINE_CHOSEN, 5, deadline, [program])
    print("serial line chosen: %s" % serial.line())

    applied_at = log.count()
    press(apply, "the button \"Apply\"")
    acknowledge_message(application, SETTINGS_CHANGED_TEXT, program, deadline)
    wait_for("the window \"%s\" to close after \"Apply\"" % SERIAL_WINDOW_TITLE,
             lambda: showing_window(application, SERIAL_WINDOW_TITLE) is None,
             10, deadline, [program])
    # The success is told once "reboot" is sent; the log has the adapter's answer soon after.
    wait_for("%s to reboot" % SETTINGS_ADDRESS,
             lambda: log.find(r"^\S+ %s reboots" % re.escape(SETTINGS_ADDRESS), applied_at),
             5, deadline)
    check(not log.find(r"^\S+ (?!%s )\S+ reboots" % re.escape(SETTINGS_ADDRESS)),
          "an adapter other than %s rebooted" % SETTINGS_ADDRESS)
    return applied_at


def read_until(connection, marker, what):
    received = b""
    while marker not in received:
        try:
            chunk = connection.recv(4096)
        except socket.timeout:
            chunk = None
        check(chunk, "%s: no %r came, only %r" % (what, marker, received))
        received += chunk
    return received


def ask_adapter(address, queries, password=None):
    """Asks the adapter over its command port; query -> {key: value} of its reply."""
    what = "asking %s for %s" % (address, queries)
    replies = {}
    with socket.create_connection((address, COMMAND_PORT), timeout=5) as connection:
        if password is not None:
            read_until(connection, b"PASS?", what)
            connection.sendall(password.encode() + b"\r")
        read_until(connection, b"*HELLO*", what)
        connection.sendall(b"$$$\r")
        read_until(connection, b"CMD", what)
        for query in queries:
            connection.sendall(query.encode() + b"\r")
            reply = read_until(connection, ("<%s> " % ADAPTER_VERSION).encode(), what)
            replies[query] = dict(line.split("=", 1) for line in reply.decode().split("\r\n")
                                  if "=" in line)
    return replies


def check_stored_serial_line(log, since, deadline):
    """Asks the adapter, back from its reboot, for its serial line over its command port."""
    wait_for("%s to come back from its reboot" % SETTINGS_ADDRESS,
             lambda: log.find(r"^\S+ %s back on the network$" % re.escape(SETTINGS_ADDRESS),
                              since), 10, deadline)
    values = ask_adapter(SETTINGS_ADDRESS, ["get uart"])["get uart"]
    stored = {key: values.get(key) for key in SERIAL_LINE_STORED}
    print("stored serial line: %s" % stored)
    check(stored == SERIAL_LINE_STORED,
          "%s stored the serial line %s, expected %s" % (SETTINGS_ADDRESS, stored,
                                                         SERIAL_LINE_STORED))


# ---- The custom settings menu and its Wi-Fi windows ----


def wait_for_read(application, window, selected_device, device_name, program, deadline):
    """A settings window fills its fields and names the adapter once its read has succeeded."""
    wait_for("\"%s\" to end its read and name %r" % (window.name, device_name),
             lambda: text_of(selected_device) == device_name
             and showing_window(application, READ_WINDOW_TITLE) is None,
             20, deadline, [program])


def open_menu(application, button, device_name, program, deadline):
    press(button, "the button \"Network Settings with custom\"")
    menu = wait_for("the menu \"%s\"" % MENU_TITLE,
                    lambda: showing_window(application, MENU_TITLE), 10, deadline, [program])
    buttons = {child.name: child for child in controls_by_role(menu, (pyatspi.ROLE_PUSH_BUTTON,))}
    expected = sorted(list(MENU_BUTTONS) + ["Cancel"])
    check(sorted(buttons) == expected, "the menu's buttons are named %s, expected %s"
                                       % (sorted(buttons), expected))
    described = {name: buttons[name].description for name in MENU_BUTTONS}
    check(described == MENU_BUTTONS, "the menu's buttons are described as %s, expected the texts "
                                     "beside them %s" % (described, MENU_BUTTONS))
    fields = text_fields(menu)
    check(SELECTED_DEVICE_LABEL in fields and text_of(fields[SELECTED_DEVICE_LABEL]) == device_name,
          "the menu's \"%s\" box does not read %r; its text fields: %s"
          % (SELECTED_DEVICE_LABEL, device_name,
             {name: text_of(field) for name, field in fields.items()}))
    print("menu: %s" % sorted(buttons))
    return buttons


class ActionWindow:
    """The controls of "Wi-Fi Action Settings", by the names of ACTION_SETTINGS_READ."""

    FIELDS = [name for name in ACTION_SETTINGS_READ
              if name not in ("Password setting", "DHCP Lease Time")]

    def __init__(self, window):
        self.window = window
        self.radios = radio_buttons(window, {"Password setting": ["Secured", "Open"]})
        fields = {child.name: child for child in controls_by_role(window, TEXT_ROLES)}
        missing = [name for name in self.FIELDS + [SELECTED_DEVICE_LABEL] if name not in fields]
        check(not missing, "no text field of \"%s\" is named %s; its controls: %s"
                           % (window.name, missing, control_list(window)))
        self.fields = fields
        self.hide_string = only_control(window, pyatspi.ROLE_CHECK_BOX, "check box")
        check(self.hide_string.name == "Hide string",
              "the check box of \"%s\" is named %r" % (window.name, self.hide_string.name))
        self.lease = only_control(window, pyatspi.ROLE_COMBO_BOX, "combo box")
        labels = [target.name for target in
                  relation_targets(self.lease, pyatspi.RELATION_LABELLED_BY)]
        check("DHCP Lease Time" in labels,
              "the lease list is labelled by %s, not \"DHCP Lease Time\"" % labels)
        check(self.lease.description == "hours",
              "the lease list is described as %r, not by its unit" % self.lease.description)

    def shown(self):
        """What the window shows, in the form of ACTION_SETTINGS_READ; the password unmasked only
        while "Hide string" is clear."""
        values = {"Password setting": checked_in_group(self.radios, "Password setting"),
                  "DHCP Lease Time": self.lease.name}
        values.update({name: text_of(self.fields[name]) for name in self.FIELDS})
        return values


def change_action_settings(application, menu_button, device_name, log, program, deadline):
    press(menu_button, "the menu's button \"Wi-Fi Action Settings\"")
    window = wait_for("the window \"%s\"" % ACTION_WINDOW_TITLE,
                      lambda: showing_window(application, ACTION_WINDOW_TITLE),
                      10, deadline, [program])
    action = ActionWindow(window)
    apply = window_button(window, "Apply")
    window_button(window, "Cancel")
    wait_for_read(application, window, action.fields[SELECTED_DEVICE_LABEL], device_name,
                  program, deadline)
    shown = action.shown()
    print("action settings read: %s" % shown)
    check(shown == ACTION_SETTINGS_READ, "\"%s\" shows %s after the read, expected %s"
                                         % (ACTION_WINDOW_TITLE, shown, ACTION_SETTINGS_READ))
    password = action.fields["Password"]
    check(not is_enabled(password), "the password field is enabled with \"Open\" chosen")
    check(is_checked(action.hide_string), "\"Hide string\" is clear when the window opens")

    do_action(action.radios[("Password setting", "Secured")], "Toggle", "the radio button "
              "\"Secured\"")
    wait_for("the password field to be enabled once \"Secured\" is chosen",
             lambda: is_enabled(password), 5, deadline, [program])
    check(password.getRole() == pyatspi.ROLE_PASSWORD_TEXT,
          "the password field is not masked while \"Hide string\" is ticked")
    set_text(password, ACTION_SETTINGS_CHOSEN["Password"], "the password field", deadline)
    # Cleared, "Hide string" shows the password as it was typed.
    do_action(action.hide_string, "Toggle", "the check box \"Hide string\"")
    wait_for("the password to show unmasked once \"Hide string\" is clear",
             lambda: not is_checked(action.hide_string)
             and text_of(password) == ACTION_SETTINGS_CHOSEN["Password"], 5, deadline, [program])
    choose_list_entry(action.lease, ACTION_SETTINGS_CHOSEN["DHCP Lease Time"], "the lease list",
                      deadline)
    for name in ActionWindow.FIELDS:
        if name != "Password":
            set_text(action.fields[name], ACTION_SETTINGS_CHOSEN[name], "the field %r" % name,
                     deadline)
    shown = action.shown()
    print("action settings chosen: %s" % shown)
    check(shown == ACTION_SETTINGS_CHOSEN, "\"%s\" shows %s before \"Apply\", expected %s"
                                           % (ACTION_WINDOW_TITLE, shown, ACTION_SETTINGS_CHOSEN))

    applied_at = log.count()
    press(apply, "the button \"Apply\" of \"%s\"" % ACTION_WINDOW_TITLE)
    acknowledge_message(application, SETTINGS_CHANGED_TEXT, program, deadline)
    wait_for("the window \"%s\" to close after \"Apply\"" % ACTION_WINDOW_TITLE,
             lambda: showing_window(application, ACTION_WINDOW_TITLE) is None,
             10, deadline, [program])
    return applied_at


class ConnectWindow:
    """The controls of "Wi-Fi Connect Settings"."""

    GROUPS = {"DHCP": ["Valid", "Invalid"], "SSID": ["Select from found AP", "Input manually"],
              "Authentication": ["None", "WEP", "WPA"]}

    def __init__(self, window):
        self.window = window
        self.radios = radio_buttons(window, self.GROUPS)
        # Each address field is four small fields "1/4" to "4/4", described by the field's label.
        self.parts = {label: [None] * 4 for label in ADDRESS_LABELS}
        self.fields = {}
        for child in controls_by_role(window, TEXT_ROLES):
            if child.description in self.parts:
                match = re.fullmatch(r"([1-4])/4", child.name)
                check(match, "a part of the field \"%s\" is named %r, not \"n/4\""
                             % (child.description, child.name))
                self.parts[child.description][int(match.group(1)) - 1] = child
            else:
                self.fields[child.name] = child
        missing = [label for label, parts in self.parts.items() if None in parts]
        missing += [name for name in (SELECTED_DEVICE_LABEL, "Input manually", KEY_FIELD_NAME)
                    if name not in self.fields]
        check(not missing, "\"%s\" lacks the text fields %s; its controls: %s"
                           % (window.name, missing, control_list(window)))
        self.networks = only_control(window, pyatspi.ROLE_COMBO_BOX, "combo box")
        # Named by its current entry, the list is described by the choice it belongs to.
        check(self.networks.description == "Select from found AP",
              "the network list is described as %r, not \"Select from found AP\""
              % self.networks.description)
        self.hide_string = only_control(window, pyatspi.ROLE_CHECK_BOX, "check box")

    def address(self, label):
        return ".".join(text_of(part) for part in self.parts[label])

    def addresses(self):
        return {label: self.address(label) for label in ADDRESS_LABELS}

    def type_address(self, label, address, deadline):
        """Empties the four parts, then types the address into the first part key by key: a
        third digit or a dot moves on to the next part."""
        parts = self.parts[label]
        for number, part in enumerate(parts, 1):
            set_text(part, "", "part %d of \"%s\"" % (number, label), deadline)
        # On an X server without a window manager the window need not read as active, and then
        # the part's focus does not show either; the keys still reach the part.
        check(parts[0].queryComponent().grabFocus(),
              "the first part of \"%s\" refused the focus" % label)
        type_keys(address)
        wait_for("\"%s\" to read %s after typing it" % (label, address),
                 lambda: self.address(label) == address, 5, deadline)


def change_connect_settings(application, menu_button, device_name, log, program, deadline):
    press(menu_button, "the menu's button \"Wi-Fi Connect Settings\"")
    window = wait_for("the window \"%s\"" % CONNECT_WINDOW_TITLE,
                      lambda: showing_window(application, CONNECT_WINDOW_TITLE),
                      10, deadline, [program])
    connect = ConnectWindow(window)
    apply = window_button(window, "Apply")
    window_button(window, "Cancel")
    window_button(window, "Research")

    # The adapter asks for the password the action settings gave it.
    prompt = wait_for("the password prompt \"%s\"" % PASSWORD_WINDOW_TITLE,
                      lambda: showing_window(application, PASSWORD_WINDOW_TITLE),
                      15, deadline, [program])
    fields = {child.name: child for child in controls_by_role(prompt, TEXT_ROLES)}
    check(PASSWORD_FIELD_NAME in fields, "the password prompt has no field %r; its controls: %s"
                                         % (PASSWORD_FIELD_NAME, control_list(prompt)))
    set_text(fields[PASSWORD_FIELD_NAME], ADAPTER_PASSWORD, "the password prompt's field",
             deadline)
    press(window_button(prompt, "OK"), "the password prompt's \"OK\"")
    print("password prompt answered")

    wait_for_read(application, window, connect.fields[SELECTED_DEVICE_LABEL], device_name,
                  program, deadline)
    networks = list_entries(connect.networks)
    expected_networks = [ssid for ssid, _ in VISIBLE_NETWORKS]
    check(networks == expected_networks, "the network list holds %s, expected the networks the PC "
                                         "sees, %s" % (networks, expected_networks))
    check(connect.networks.name == WIFI_ADAPTER_SSID,
          "the network list preselects %r, expected the adapter's network %r"
          % (connect.networks.name, WIFI_ADAPTER_SSID))
    choices = {group: checked_in_group(connect.radios, group) for group in ConnectWindow.GROUPS}
    expected_choices = {"DHCP": "Valid", "SSID": "Select from found AP", "Authentication": "WPA"}
    check(choices == expected_choices, "\"%s\" has %s chosen after the read, expected %s"
                                       % (CONNECT_WINDOW_TITLE, choices, expected_choices))
    check(connect.addresses() == ADDRESSES_READ,
          "the address fields read %s, expected %s" % (connect.addresses(), ADDRESSES_READ))
    disabled = [label for label in ADDRESS_LABELS
                if any(is_enabled(part) for part in connect.parts[label])]
    check(not disabled, "with DHCP on, the address fields %s are enabled" % disabled)
    key = connect.fields[KEY_FIELD_NAME]
    check(is_enabled(key), "the key field is disabled for the WPA network %r" % WIFI_ADAPTER_SSID)
    print("connect settings read: %s, %s, networks %s" % (choices, connect.addresses(), networks))

    do_action(connect.radios[("DHCP", "Invalid")], "Toggle", "the radio button DHCP \"Invalid\"")
    wait_for("the address fields to be enabled once DHCP \"Invalid\" is chosen",
             lambda: all(is_enabled(part) for label in ADDRESS_LABELS
                         for part in connect.parts[label]), 5, deadline, [program])
    for label in ADDRESS_LABELS:
        connect.type_address(label, ADDRESSES_TYPED[label], deadline)
    set_text(key, NETWORK_KEY, "the key field", deadline)
    do_action(connect.hide_string, "Toggle", "the check box \"Hide string\"")
    wait_for("the key to show unmasked once \"Hide string\" is clear",
             lambda: text_of(key) == NETWORK_KEY, 5, deadline, [program])
    check(connect.networks.name == WIFI_ADAPTER_SSID,
          "the network list changed to %r meanwhile" % connect.networks.name)
    print("connect settings typed: %s, key %r" % (connect.addresses(), text_of(key)))

    applied_at = log.count()
    press(apply, "the button \"Apply\" of \"%s\"" % CONNECT_WINDOW_TITLE)
    acknowledge_message(application, SETTINGS_CHANGED_TEXT, program, deadline)
    wait_for("the window \"%s\" to close after \"Apply\"" % CONNECT_WINDOW_TITLE,
             lambda: showing_window(application, CONNECT_WINDOW_TITLE) is None,
             10, deadline, [program])
    return applied_at


def wait_for_reboot(log, address, since, deadline):
    wait_for("%s to reboot" % address,
             lambda: log.find(r"^\S+ %s reboots" % re.escape(address), since), 5, deadline)
    wait_for("%s to come back from its reboot" % address,
             lambda: log.find(r"^\S+ %s back on the network$" % re.escape(address), since),
             10, deadline)


def change_wifi_settings(application, main_window, buttons, device_name, log, program, deadline):
    """The two Wi-Fi windows of the custom settings menu, then the search that closing the menu
    starts; returns where the simulator's log stood before the Wi-Fi connect Apply."""
    menu_buttons = open_menu(application, buttons["Network Settings with custom"],
                                   device_name, program, deadline)
    action_applied_at = change_action_settings(application, menu_buttons["Wi-Fi Action Settings"],
                                               device_name, log, program, deadline)
    check(showing_window(application, MENU_TITLE) is not None,
          "the menu closed with \"%s\"" % ACTION_WINDOW_TITLE)
    # The adapter restarts with its new settings; the next window can reach it only after that.
    wait_for_reboot(log, WIFI_ADDRESS, action_applied_at, deadline)
    connect_applied_at = change_connect_settings(
        application, menu_buttons["Wi-Fi Connect Settings"], device_name, log, program, deadline)
    check(showing_window(application, MENU_TITLE) is not None,
          "the menu closed with \"%s\"" % CONNECT_WINDOW_TITLE)
    wait_for("%s to reboot after \"%s\"" % (WIFI_ADDRESS, CONNECT_WINDOW_TITLE),
             lambda: log.find(r"^\S+ %s reboots" % re.escape(WIFI_ADDRESS), connect_applied_at),
             5, deadline)
    check(not log.find(r"^\S+ (?!%s |%s )\S+ reboots"
                       % (re.escape(SETTINGS_ADDRESS), re.escape(WIFI_ADDRESS))),
          "an adapter other than %s and %s rebooted" % (SETTINGS_ADDRESS, WIFI_ADDRESS))

    # A window of the menu changed the adapter's settings: closing the menu searches again.
    press(menu_buttons["Cancel"], "the menu's button \"Cancel\"")
    wait_for("the menu \"%s\" to close" % MENU_TITLE,
             lambda: showing_window(application, MENU_TITLE) is None, 5, deadline, [program])
    check_search_window(application, program, deadline, "once the menu has closed")
    table = find_table(main_window)
    wait_for_search_end(application, table, program, deadline)
    address_column = COLUMN_HEADINGS.index("IP Address")
    addresses = sorted(row[address_column] for row in table_cells(table.queryTable()))
    print("device table after the search: %s" % addresses)
    check(addresses == ADDRESSES_AFTER_RESCAN,
          "after the menu the device table lists %s, expected %s"
          % (addresses, ADDRESSES_AFTER_RESCAN))
    return connect_applied_at


def check_stored_wifi_settings(log, connect_applied_at, deadline):
    """Asks WIFI_ADDRESS, back from its reboot, for the settings both windows gave it."""
    wait_for_reboot(log, WIFI_ADDRESS, connect_applied_at, deadline)
    expected = dict(ACTION_SETTINGS_STORED, **CONNECT_SETTINGS_STORED)
    replies = ask_adapter(WIFI_ADDRESS, list(expected), ADAPTER_PASSWORD)
    wrong = []
    for query, values in expected.items():
        stored = {key: replies[query].get(key) for key in values}
        print("stored (%s): %s" % (query, stored))
        wrong += ["%s: %s=%r, expected %r" % (query, key, stored[key], value)
                  for key, value in values.items() if stored[key] != value]
    check(not wrong, "%s stored other settings than were typed: %s"
                     % (WIFI_ADDRESS, "; ".join(wrong)))
    typed_address = ADDRESSES_TYPED["IP Address"]
    check(log.find(r"^\S+ %s #\d+ < set ip address %s$"
                   % (re.escape(WIFI_ADDRESS), re.escape(typed_address)), connect_applied_at),
          "%s was not sent the fixed address %s" % (WIFI_ADDRESS, typed_address))
    print("sent the fixed address: %s" % typed_address)


def find_network_list(window):
    """The access point list of ACCESS_POINT_TITLE: the one control there with rows."""
    lists = [child for child in descendants(window)
             if child.getRole() in (pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE,
                                    pyatspi.ROLE_LIST)]
    check(len(lists) == 1, "expected one list in \"%s\", found %s"
                           % (window.name, control_list(window)))
    return lists[0]


def list_rows(network_list):
    return [row[0] for row in table_cells(network_list.queryTable())]


def move_with_ease(application, button, device_name, log, program, deadline):
    """Easy Settings from the main window to the adapter's Current Settings on EASY_NETWORK."""
    press(button, "the button \"Network Settings with ease\"")
    window = wait_for("the window \"%s\"" % ACCESS_POINT_TITLE,
                      lambda: showing_window(application, ACCESS_POINT_TITLE),
                      10, deadline, [program])
    fields = {child.name: child for child in controls_by_role(window, TEXT_ROLES)}
    check(EASY_KEY_FIELD_NAME in fields and SELECTED_DEVICE_LABEL in fields,
          "\"%s\" has no fields %r and %r; its controls: %s"
          % (ACCESS_POINT_TITLE, EASY_KEY_FIELD_NAME, SELECTED_DEVICE_LABEL,
             control_list(window)))
    # The PC's own scan runs behind the main window's wait window.
    networks = find_network_list(window)
    expected_networks = [ssid for ssid, _ in VISIBLE_NETWORKS]
    wait_for("\"%s\" to list the networks the PC sees, %s"
             % (ACCESS_POINT_TITLE, expected_networks),
             lambda: list_rows(networks) == expected_networks
             and showing_window(application, SCAN_WINDOW_TITLE) is None,
             15, deadline, [program])
    check(text_of(fields[SELECTED_DEVICE_LABEL]) == device_name,
          "the \"%s\" box of \"%s\" reads %r, expected %r"
          % (SELECTED_DEVICE_LABEL, ACCESS_POINT_TITLE, text_of(fields[SELECTED_DEVICE_LABEL]),
             device_name))
    print("access points listed: %s" % list_rows(networks))

    cells = networks.queryTable()
    row = expected_networks.index(EASY_NETWORK)
    check(cells.addRowSelection(row), "the access point list refused to select row %d" % row)
    key = fields[EASY_KEY_FIELD_NAME]
    # An open network takes no key.
    wait_for("the key field to be disabled once the open network %r is chosen" % EASY_NETWORK,
             lambda: list(cells.getSelectedRows()) == [row] and not is_enabled(key),
             5, deadline, [program])
    print("chose %r; the key field is disabled" % EASY_NETWORK)

    press(window_button(window, "Next"), "the button \"Next\"")
    # The adapter is told the network, then the serial window asks for its serial line, which
    # "Set" keeps as it is.
    serial_window = wait_for("the window \"%s\" of Easy Settings" % SERIAL_WINDOW_TITLE,
                             lambda: showing_window(application, SERIAL_WINDOW_TITLE),
                             20, deadline, [program])
    serial = SerialWindow(serial_window)
    wait_for_read(application, serial_window, serial.selected_device, device_name, program,
                  deadline)
    print("serial line shown in Easy Settings: %s" % serial.line())
    moved_at = log.count()
    press(window_button(serial_window, "Set"), "the button \"Set\"")
    wait_for("the wait window \"%s\" during the switch-over" % SWITCH_WINDOW_TITLE,
             lambda: showing_window(application, SWITCH_WINDOW_TITLE), 20, deadline, [program])
    print("switch-over under way")
    # Save, reboot, the pause and the search for the adapter on its new network.
    acknowledge_message(application, EASY_SUCCESS_TEXT, program, deadline, 90)
    check(log.find(r"^\S+ %s reboots" % re.escape(CHECKED_ADDRESS), moved_at),
          "%s did not reboot in Easy Settings" % CHECKED_ADDRESS)

    shown = wait_for("the window \"%s\" of the moved adapter" % CURRENT_SETTINGS_TITLE,
                     lambda: showing_window(application, CURRENT_SETTINGS_TITLE),
                     10, deadline, [program])
    wait_for("the wait window \"%s\" to close" % READ_WINDOW_TITLE,
             lambda: showing_window(application, READ_WINDOW_TITLE) is None,
             30, deadline, [program])
    fields = text_fields(shown)
    wait_for("\"%s\" to name %r" % (CURRENT_SETTINGS_TITLE, device_name),
             lambda: text_of(fields[SELECTED_DEVICE_LABEL]) == device_name, 5, deadline,
             [program])
    seen = {name: text_of(fields[name]) for name in ("IP Address", "Destination SSID")}
    print("current settings after Easy Settings: %s" % seen)
    check(seen == {"IP Address": EASY_ADDRESS, "Destination SSID": EASY_NETWORK},
          "after Easy Settings \"%s\" shows %s, expected address %s on %r"
          % (CURRENT_SETTINGS_TITLE, seen, EASY_ADDRESS, EASY_NETWORK))
    press(window_button(shown, "Close"), "the button \"Close\"")
    wait_for("the window \"%s\" to close" % CURRENT_SETTINGS_TITLE,
             lambda: showing_window(application, CURRENT_SETTINGS_TITLE) is None,
             5, deadline, [program])


def exit_program(button, program):
    try:
        press(button, "the button \"Exit\"")
    except GLib.GError:
        pass  # the program may end before its answer to the press goes out
    status = program.wait_for_exit(15)
    check(status is not None, "the program did not end within 15 s of \"Exit\"")
    check(status == 0, "the program ended with status %d after \"Exit\" "
                       "(a sanitizer report?):\n%s" % (status, program.output_tail()))


def run(arguments, processes):
    deadline = Deadline(OVERALL_LIMIT)
    runtime_dir = os.environ.get("XDG_RUNTIME_DIR", "")
    check(runtime_dir.startswith(arguments.workdir),
          "XDG_RUNTIME_DIR (%r) is not the private directory under %s"
          % (runtime_dir, arguments.workdir))
    check("DBUS_SESSION_BUS_ADDRESS" in os.environ, "no session bus: run under dbus-run-session")

    check_ports_free()
    display = start_x_server(arguments.workdir, processes, deadline)
    let_the_registry_type(display)
    simulator, log = start_simulator(arguments, arguments.workdir, processes, deadline)
    system_bus = start_network_manager(arguments.workdir, processes, deadline)

    # The program joins the accessibility bus at start only if the bus is up by then; the first
    # question asked on it starts it.
    desktop = pyatspi.Registry.getDesktop(0)
    print("applications on the accessibility bus before the start: %d" % desktop.childCount)

    program = Process(PROGRAM_NAME, [arguments.program],
                      os.path.join(arguments.workdir, "program.log"),
                      env=program_environment(display, runtime_dir, system_bus))
    processes.append(program)
    application = wait_for("the program to appear on the accessibility bus",
                           lambda: find_application(desktop, program.pid),
                           20, deadline, [program])
    main_window = wait_for("the main window \"%s\"" % MAIN_WINDOW_TITLE,
                           lambda: showing_window(application, MAIN_WINDOW_TITLE),
                           10, deadline, [program])
    print("main window: %r" % main_window.name)

    check_search_window(application, program, deadline, "once the menu has closed")
    table = find_table(main_window)
    wait_for_search_end(application, table, program, deadline)
    rows = check_device_table(main_window, table)

    buttons = find_buttons(main_window)
    field = find_selected_device_field(main_window)
    address_column = COLUMN_HEADINGS.index("IP Address")
    name_column = COLUMN_HEADINGS.index("Device Name")
    row = [r[address_column] for r in rows].index(CHECKED_ADDRESS)
    select_row(table, row, field, rows[row][name_column], deadline)

    check_led_blinks(application, buttons["Check LED"], log, program, deadline)

    row = [r[address_column] for r in rows].index(SETTINGS_ADDRESS)
    device_name = rows[row][name_column]
    select_row(table, row, field, device_name, deadline)
    check_current_settings(application, buttons["See Settings"], device_name, program, deadline)
    applied_at = change_serial_line(application, buttons["Serial Port Settings"], device_name,
                                    log, program, deadline)

    row = [r[address_column] for r in rows].index(WIFI_ADDRESS)
    device_name = rows[row][name_column]
    select_row(table, row, field, device_name, deadline)
    connect_applied_at = change_wifi_settings(application, main_window, buttons, device_name, log,
                                              program, deadline)

    rows = table_cells(table.queryTable())
    row = [r[address_column] for r in rows].index(CHECKED_ADDRESS)
    device_name = rows[row][name_column]
    select_row(table, row, field, device_name, deadline)
    move_with_ease(application, buttons["Network Settings with ease"], device_name, log, program,
                   deadline)

    exit_program(buttons["Exit"], program)
    check_stored_serial_line(log, applied_at, deadline)
    check_stored_wifi_settings(log, connect_applied_at, deadline)

    status = simulator.stop()
    check(status == 0, "the simulator ended with status %d:\n%s"
                       % (status, simulator.output_tail()))


def run_test(description, run, with_config=True, tails_of=None):
    """Runs one end-to-end script: reads run_atspi.sh's arguments, calls run(arguments,
    processes), which appends every process it starts, and says PASS or FAIL with the last lines
    of the processes' output (of those named in tails_of, when given). Every process started is
    stopped, also on a failure or a signal."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--program", required=True, help="the KOVSL47 executable")
    parser.add_argument("--simulator", required=True, help="the kov-simulator executable")
    if with_config:
        parser.add_argument("--config", required=True, help="the simulator's network")
    parser.add_argument("--workdir", required=True, help="a private directory for the logs")
    arguments = parser.parse_args()

    signal.signal(signal.SIGTERM, terminated)
    signal.signal(signal.SIGINT, terminated)
    processes = []
    started = time.monotonic()
    try:
        run(arguments, processes)
    except Failure as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
        for process in processes:
            if tails_of is not None and process.name not in tails_of:
                continue
            tail = process.output_tail()
            if tail:
                print("---- %s output (last lines) ----\n%s" % (process.name, tail),
                      file=sys.stderr)
        return 1
    finally:
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        for process in reversed(processes):
            process.stop()
    print("PASS in %.1f s" % (time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(run_test(__doc__.splitlines()[0], run))
