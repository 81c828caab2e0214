/*
 * Parses the INI-like simulator configuration into a SimulatorSetup, and builds quick setups of
 * plain adapters. ConfigReader reads line by line and tracks the current section. An
 * [access-point] or [adapter] header appends a fresh entry, and each later key fills that last
 * entry through the section's key function; adapter keys that adapterKey does not know go on to
 * faultKey. finishSection runs before each new header and once at the end to check required keys.
 * Every error throws through fail, which prefixes the source name and a line number.
 */
#include "simulatorconfig.h"

#include "sockets.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>

namespace simulator {

namespace {

// Strips spaces, tabs and carriage returns from both ends, and an all-blank line gives an empty
// string. For example, " key = 1\r" gives "key = 1".
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

class ConfigReader
{
public:
    explicit ConfigReader(std::string sourceName) : sourceName(std::move(sourceName)) {}

    SimulatorSetup read(std::istream& text);

private:
    // Uses lineNumber as it stands, and finishSection moves it back to the section header so that
    // a missing key is reported at that header.
    [[noreturn]] void fail(const std::string& message) const
    {
        throw std::runtime_error(sourceName + ":" + std::to_string(lineNumber) + ": " + message);
    }

    long number(const std::string& value, long lowest, long highest) const;
    bool onOff(const std::string& value) const;
    std::string address(const std::string& value) const;

    void simulatorKey(const std::string& key, const std::string& value);
    void accessPointKey(const std::string& key, const std::string& value);
    void adapterKey(const std::string& key, const std::string& value);
    void faultKey(const std::string& key, const std::string& value);
    void finishSection();

    std::string sourceName;
    // Counts every line read, blank and comment lines included, so reported numbers match the
    // file.
    int lineNumber = 0;
    int sectionLine = 0;
    // Stays empty until the first header, and a key read while it is empty fails.
    std::string section;
    SimulatorSetup setup;
};

SimulatorSetup ConfigReader::read(std::istream& text)
{
    std::string line;
    while (std::getline(text, line)) {
        ++lineNumber;
        line = trimmed(line);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        // A header first closes the previous section, so that section's required keys are checked
        // before the new entry is appended.
        if (line.front() == '[') {
            if (line.back() != ']')
                fail("a section line ends with ']'");
            finishSection();
            // Spaces inside the brackets are ignored, so "[ adapter ]" gives "adapter".
            section = trimmed(line.substr(1, line.size() - 2));
            sectionLine = lineNumber;
            // The header alone creates the entry. A [simulator] header creates nothing, so
            // repeated [simulator] sections all write to the same options.
            if (section == "access-point")
                setup.options.accessPoints.emplace_back();
            else if (section == "adapter")
                setup.adapters.emplace_back();
            else if (section != "simulator")
                fail("unknown section [" + section + "]");
            continue;
        }
        // Only the first '=' splits the line, so a value may itself hold '=': "key = a=b" gives
        // key "key" and value "a=b".
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            fail("expected 'key = value'");
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        if (section == "simulator")
            simulatorKey(key, value);
        else if (section == "access-point")
            accessPointKey(key, value);
        else if (section == "adapter")
            adapterKey(key, value);
        else
            fail("'" + key + "' stands before any section");
    }
    // Checks the last section, which no later header closes.
    finishSection();
    return setup;
}

// Base 0 lets stol take decimal, 0x hexadecimal and leading-zero octal: "0x20" gives 32 and "010"
// gives 8. A throw from stol (no digits, beyond long) and trailing text such as "12ms" are
// reported alike. Both bounds are inclusive.
long ConfigReader::number(const std::string& value, long lowest, long highest) const
{
    std::size_t used = 0;
    long result = 0;
    try {
        result = std::stol(value, &used, 0);
    } catch (const std::exception&) {
        fail("'" + value + "' is not a number");
    }
    if (used != value.size())
        fail("'" + value + "' is not a number");
    if (result < lowest || result > highest)
        fail(value + " lies outside " + std::to_string(lowest) + ".." + std::to_string(highest));
    return result;
}

// Only these exact lowercase words are accepted, so "On" or "true" fails.
bool ConfigReader::onOff(const std::string& value) const
{
    if (value == "on" || value == "yes" || value == "1")
        return true;
    if (value == "off" || value == "no" || value == "0")
        return false;
    fail("'" + value + "' is neither on nor off");
}

// The text is returned unchanged once isIpv4Address accepts it.
std::string ConfigReader::address(const std::string& value) const
{
    if (!isIpv4Address(value))
        fail("'" + value + "' is not an IPv4 address");
    return value;
}

void ConfigReader::simulatorKey(const std::string& key, const std::string& value)
{
    SimulatorOptions& options = setup.options;
    // command-port accepts 0, while heartbeat-port starts at 1.
    if (key == "command-port")
        options.commandPort = static_cast<uint16_t>(number(value, 0, 65535));
    else if (key == "heartbeat-target")
        options.heartbeatTarget = address(value);
    else if (key == "heartbeat-port")
        options.heartbeatPort = static_cast<uint16_t>(number(value, 1, 65535));
    else if (key == "heartbeat-interval")
        options.heartbeatInterval = milliseconds(number(value, 1, 3600000));
    else if (key == "reboot-time")
        options.rebootTime = milliseconds(number(value, 0, 3600000));
    else
        fail("unknown key '" + key + "' in [simulator]");
}

void ConfigReader::accessPointKey(const std::string& key, const std::string& value)
{
    // back() has an entry here because read appends one on every [access-point] header before any
    // of that section's keys arrive.
    AccessPoint& accessPoint = setup.options.accessPoints.back();
    if (key == "ssid") {
        accessPoint.ssid = value;
    } else if (key == "security") {
        // The three security words map to 0, 1 and 2 in that order.
        if (value == "open")
            accessPoint.security = 0;
        else if (value == "wep")
            accessPoint.security = 1;
        else if (value == "wpa")
            accessPoint.security = 2;
        else
            fail("security is open, wep or wpa");
    } else if (key == "key") {
        accessPoint.key = value;
    } else {
        fail("unknown key '" + key + "' in [access-point]");
    }
}

void ConfigReader::adapterKey(const std::string& key, const std::string& value)
{
    // back() has an entry here because read appends one on every [adapter] header.
    AdapterConfig& config = setup.adapters.back().config;
    ModuleSettings& settings = config.settings;
    // Caps baudrate, lease and similar keys at the int range, so the casts to int below keep the
    // parsed value.
    constexpr long Largest = std::numeric_limits<int>::max();
    if (key == "address")
        config.ownAddress = address(value);
    else if (key == "mac")
        config.mac = value;
    else if (key == "version")
        config.firmwareVersion = value;
    else if (key == "build-date")
        config.buildDate = value;
    else if (key == "dip-switch-1")
        config.dipSwitch1 = onOff(value);
    else if (key == "address-on") {
        // "address-on = <ssid> <address>": the SSID may hold spaces, the address cannot.
        const auto space = value.find_last_of(' ');
        if (space == std::string::npos)
            fail("address-on is an SSID and an address");
        // A repeated SSID overwrites the address given earlier.
        config.addressOnAccessPoint[trimmed(value.substr(0, space))] =
            address(value.substr(space + 1));
    } else if (key == "password")
        settings.password = value;
    else if (key == "dhcp")
        settings.dhcp = onOff(value);
    else if (key == "ip-address")
        settings.ipAddress = address(value);
    else if (key == "netmask")
        settings.netmask = address(value);
    else if (key == "gateway")
        settings.gateway = address(value);
    else if (key == "join")
        settings.join = static_cast<int>(number(value, 0, 8));
    else if (key == "channel")
        settings.channel = static_cast<int>(number(value, 0, 13));
    else if (key == "ssid")
        settings.ssid = value;
    else if (key == "key")
        settings.key = value;
    else if (key == "phrase")
        settings.phrase = value;
    else if (key == "baudrate")
        settings.baudrate = static_cast<int>(number(value, 1, Largest));
    else if (key == "flow")
        settings.flow = static_cast<unsigned>(number(value, 0, 0xff));
    else if (key == "open")
        settings.openString = value;
    else if (key == "close")
        settings.closeString = value;
    else if (key == "remote")
        settings.remoteString = value;
    else if (key == "flush-size")
        settings.flushSize = static_cast<int>(number(value, 1, 1420));
    else if (key == "match-char")
        settings.matchChar = static_cast<int>(number(value, 0, 255));
    else if (key == "flush-timer")
        settings.flushTimer = static_cast<int>(number(value, 0, 65535));
    else if (key == "lease")
        settings.leaseSeconds = static_cast<int>(number(value, 0, Largest));
    else if (key == "serial") {
        // Any other word fails, so the serial mode is always one of the three.
        if (value == "none")
            config.serial = SerialMode::None;
        else if (value == "loopback")
            config.serial = SerialMode::Loopback;
        else if (value == "pty")
            config.serial = SerialMode::Pty;
        else
            fail("serial is none, loopback or pty");
    } else
        faultKey(key, value);
}

// Faults a person may want to try the utility against.
void ConfigReader::faultKey(const std::string& key, const std::string& value)
{
    // back() has an entry here because faultKey is only reached from adapterKey within an
    // [adapter] section.
    Faults& faults = setup.adapters.back().faults;
    // Maps each on/off fault key to its bool member of Faults, so one lookup sets any of them
    // through a pointer to member.
    const std::map<std::string, bool Faults::*> switches = {
        {"no-greeting", &Faults::noGreeting},
        {"never-answer", &Faults::neverAnswer},
        {"split-replies", &Faults::splitReplies},
        {"save-without-storing", &Faults::saveWithoutStoring},
        {"refuse-tcp", &Faults::refuseTcp},
        {"oversized-reply", &Faults::oversizedReply},
        {"garbage", &Faults::garbage},
        {"no-heartbeats", &Faults::noHeartbeats},
    };
    // Keys outside the map fall through to the valued faults. serial-data gets "\r\n" appended,
    // and close-after-commands and drop-data-after accept -1. A key unknown here too is reported
    // as unknown in [adapter], since adapterKey passes on everything it does not know.
    if (const auto it = switches.find(key); it != switches.end())
        faults.*(it->second) = onOff(value);
    else if (key == "close-after-commands")
        faults.closeAfterCommands = static_cast<int>(number(value, -1, 1000000));
    else if (key == "split-gap")
        faults.splitGap = milliseconds(number(value, 0, 60000));
    else if (key == "reply-delay")
        faults.replyDelay = milliseconds(number(value, 0, 60000));
    else if (key == "error-on-command")
        faults.errorOnCommand = value;
    else if (key == "silent-on-command")
        faults.silentOnCommand = value;
    else if (key == "serial-data")
        faults.serialData = value + "\r\n";
    else if (key == "serial-data-interval")
        faults.serialDataInterval = milliseconds(number(value, 1, 60000));
    else if (key == "drop-data-after")
        faults.dropDataAfterBytes = number(value, -1, std::numeric_limits<int>::max());
    else if (key == "stall-data")
        faults.stallData = onOff(value);
    else
        fail("unknown key '" + key + "' in [adapter]");
}

// An adapter needs an address and an access point needs an ssid. lineNumber moves to sectionLine,
// so the error names the header line rather than the line being read.
void ConfigReader::finishSection()
{
    if (section == "adapter" && setup.adapters.back().config.ownAddress.empty()) {
        lineNumber = sectionLine;
        fail("an [adapter] needs an address");
    }
    if (section == "access-point" && setup.options.accessPoints.back().ssid.empty()) {
        lineNumber = sectionLine;
        fail("an [access-point] needs an ssid");
    }
}

} // namespace

// A fresh reader for each call, so no section or line count carries over between parses.
SimulatorSetup parseSimulatorConfig(std::istream& text, const std::string& sourceName)
{
    return ConfigReader(sourceName).read(text);
}

// The path doubles as the source name in error messages.
SimulatorSetup readSimulatorConfig(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    return parseSimulatorConfig(file, path);
}

SimulatorSetup quickSetup(int count)
{
    SimulatorSetup setup;
    for (int i = 0; i < count; ++i) {
        AdapterSetup adapter;
        const int host = 2 + i;
        adapter.config.ownAddress =
            "127.0." + std::to_string(host / 256) + "." + std::to_string(host % 256);
        // Locally administered addresses, the last two digits counting up.
        char mac[32];
        // The last two bytes hold i + 1 in big-endian order: i = 0 gives ...:00:01, and i = 300
        // gives 301, which is ...:01:2d.
        std::snprintf(mac, sizeof mac, "02:4b:4f:00:%02x:%02x", (i + 1) >> 8 & 0xff,
                      (i + 1) & 0xff);
        adapter.config.mac = mac;
        setup.adapters.push_back(adapter);
    }
    return setup;
}

bool leaveOutAdapter(SimulatorSetup& setup, const std::string& address)
{
    // Only the first adapter with that address is removed.
    const auto at = std::find_if(
        setup.adapters.begin(), setup.adapters.end(),
        [&](const AdapterSetup& adapter) { return adapter.config.ownAddress == address; });
    if (at == setup.adapters.end())
        return false;
    setup.adapters.erase(at);
    return true;
}

} // namespace simulator
