#!/usr/bin/python3
"""The PC's side of the simulated network: a NetworkManager seeing the simulator's access points.

Starts a D-Bus daemon of its own, runs python3-dbusmock's NetworkManager template on it with one
Wi-Fi device, wlan0, and shows on that device every [access-point] of a kov-simulator
configuration with the flags a real access point of its kind has: open, WEP, or WPA2 with a
passphrase. The utility, started with DBUS_SYSTEM_BUS_ADDRESS set to the address printed last,
lists them in its Wi-Fi scan; the simulated adapters join them with the keys of the same file.

    /usr/bin/python3 tools/simulator/simulated-networkmanager.py \
        --config tools/simulator/example.ini

Nothing here connects to the system bus. Runs until SIGINT, SIGTERM or SIGHUP, or until the
daemon or the mock ends, and then ends both; they also end when this program is killed outright.
"""

import argparse
import ctypes
import os
import signal
import subprocess
import sys
import time

import dbus
import dbus.bus

MANAGER_SERVICE = "org.freedesktop.NetworkManager"
MANAGER_PATH = "/org/freedesktop/NetworkManager"
MOCK_INTERFACE = "org.freedesktop.DBus.Mock"
ACCESS_POINT_INTERFACE = "org.freedesktop.NetworkManager.AccessPoint"

DEVICE_ACTIVATED = 100
MODE_INFRASTRUCTURE = 2

# NetworkManager's NM80211ApFlags and NM80211ApSecurityFlags.
AP_FLAG_PRIVACY = 0x1
SEC_PAIR_CCMP = 0x8
SEC_GROUP_CCMP = 0x80
SEC_KEY_MGMT_PSK = 0x100

# The simulator's security names, as an access point of each kind shows itself: (Flags, WpaFlags,
# RsnFlags, what the listing calls it). WEP sets only the privacy flag; WPA2 announces CCMP and a
# pre-shared key in its RSN element and nothing in the older WPA one.
SECURITY = {
    "open": (0, 0, 0, "open"),
    "wep": (AP_FLAG_PRIVACY, 0, 0, "WEP"),
    "wpa": (AP_FLAG_PRIVACY, 0, SEC_PAIR_CCMP | SEC_GROUP_CCMP | SEC_KEY_MGMT_PSK, "WPA2"),
}

# Channels 1, 6 and 11, one after the other.
CHANNELS_MHZ = (2412, 2437, 2462)

STARTUP_SECONDS = 10


class ConfigError(Exception):
    pass


def read_access_points(path):
    """The [access-point] sections of a kov-simulator configuration, in file order, as
    (ssid, security, key). Other sections are the simulator's to check."""
    access_points = []
    section = None
    with open(path, encoding="utf-8") as config:
        for number, line in enumerate(config, 1):
            line = line.strip(" \t\r\n")
            if not line or line[0] in "#;":
                continue
            if line.startswith("["):
                if not line.endswith("]"):
                    raise ConfigError("%s:%d: a section line ends with ']'" % (path, number))
                section = line[1:-1].strip(" \t")
                if section == "access-point":
                    access_points.append(
                        {"ssid": "", "security": "open", "key": "", "line": number})
                continue
            if section != "access-point" or "=" not in line:
                continue
            key, value = (part.strip(" \t") for part in line.split("=", 1))
            if key == "security" and value not in SECURITY:
                raise ConfigError("%s:%d: security is open, wep or wpa" % (path, number))
            if key in ("ssid", "security", "key"):
                access_points[-1][key] = value
    for access_point in access_points:
        if not access_point["ssid"]:
            raise ConfigError("%s:%d: an [access-point] needs an ssid"
                              % (path, access_point["line"]))
    return [(ap["ssid"], ap["security"], ap["key"]) for ap in access_points]


def end_with_this_program():
    """Run in each child before it starts: the kernel sends it SIGTERM when this program ends,
    however it ends."""
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(3)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def show_access_points(bus, access_points):
    manager = bus.get_object(MANAGER_SERVICE, MANAGER_PATH)
    mock = dbus.Interface(manager, MOCK_INTERFACE)
    device = mock.AddWiFiDevice("wlan0", "wlan0", DEVICE_ACTIVATED)
    for number, (ssid, security, _) in enumerate(access_points, 1):
        flags, wpa_flags, rsn_flags, _ = SECURITY[security]
        # The template derives all three flags from one number; each is set on its own after.
        path = mock.AddAccessPoint(device, "ap%d" % number, ssid, "02:00:5e:00:00:%02x" % number,
                                   dbus.UInt32(MODE_INFRASTRUCTURE),
                                   dbus.UInt32(CHANNELS_MHZ[(number - 1) % len(CHANNELS_MHZ)]),
                                   dbus.UInt32(54000), dbus.Byte(max(20, 90 - 15 * number)),
                                   dbus.UInt32(0))
        for name, value in (("Flags", flags), ("WpaFlags", wpa_flags), ("RsnFlags", rsn_flags)):
            mock.SetProperty(path, ACCESS_POINT_INTERFACE, name, dbus.UInt32(value))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--config", required=True,
                        help="the kov-simulator configuration whose access points are shown")
    arguments = parser.parse_args()
    try:
        access_points = read_access_points(arguments.config)
    except (OSError, ConfigError) as error:
        print("simulated-networkmanager: %s" % error, file=sys.stderr)
        return 2

    def leave(signum, _frame):
        raise SystemExit(128 + signum)

    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, leave)

    children = []
    try:
        # The session configuration gives a bus that only this user can reach, at an address of
        # its own.
        daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                  stdout=subprocess.PIPE, preexec_fn=end_with_this_program)
        children.append(daemon)
        address = daemon.stdout.readline().decode().strip()
        if not address:
            print("simulated-networkmanager: dbus-daemon did not start", file=sys.stderr)
            return 1
        # The template puts NetworkManager on the system bus: here, the daemon above. Its log of
        # calls goes where this program's output goes.
        environment = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address)
        environment.pop("DBUS_STARTER_ADDRESS", None)
        mock = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--template",
                                 "networkmanager"],
                                env=environment, stdin=subprocess.DEVNULL,
                                preexec_fn=end_with_this_program)
        children.append(mock)

        bus = dbus.bus.BusConnection(address)
        deadline = time.monotonic() + STARTUP_SECONDS
        while not bus.name_has_owner(MANAGER_SERVICE):
            if mock.poll() is not None or time.monotonic() > deadline:
                print("simulated-networkmanager: the mock NetworkManager did not start "
                      "(is python3-dbusmock installed?)", file=sys.stderr)
                return 1
            time.sleep(0.05)
        show_access_points(bus, access_points)
        bus.close()

        print("simulated-networkmanager: wlan0 sees %d access point(s):" % len(access_points))
        for ssid, security, key in access_points:
            description = SECURITY[security][3]
            if security == "wep":
                description += ", key %s" % key
            elif security == "wpa":
                description += ", passphrase %s" % key
            print('  "%s" (%s)' % (ssid, description))
        print("DBUS_SYSTEM_BUS_ADDRESS=%s" % address, flush=True)

        while daemon.poll() is None and mock.poll() is None:
            time.sleep(0.2)
        print("simulated-networkmanager: the %s ended" % ("mock" if daemon.poll() is None
                                                          else "bus daemon"), file=sys.stderr)
        return 1
    except dbus.DBusException as error:
        print("simulated-networkmanager: %s" % error, file=sys.stderr)
        return 1
    finally:
        for child in reversed(children):
            stop(child)


if __name__ == "__main__":
    sys.exit(main())
