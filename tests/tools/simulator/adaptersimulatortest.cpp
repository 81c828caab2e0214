/*
 * Drives the adapter simulator through a TCP test client and checks what it sends back, what it
 * records and how its settings change. Each test adds adapters through the fixture, calls start()
 * before any connection, and then reaches command mode either by hand or through commandMode.
 * Replies are compared byte for byte, or read with valueOf and spaceTokens the way the utility
 * reads them. The adapter's receivedLines, transcript, ledHistory and settings accessors show what
 * the simulator did. Parameterised suites cover the three line ends, the setting commands and the
 * address an adapter takes after a reboot.
 */
#include "simulator/simulatorfixture.h"
#include "support/timingcheck.h"

#include <cstdio>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using simulator::Clock;
using simulator::Direction;
using simulator::ModuleSettings;
using std::chrono::milliseconds;

namespace {

// The loopback address every single-adapter test binds its adapter to and connects to.
const std::string Address = "127.0.0.2";

// The value the utility reads for a key: from the first line that holds the key anywhere, the
// text from position length(key) + 1 on.
std::string valueOf(const std::string& reply, const std::string& key)
{
    std::size_t start = 0;
    while (start < reply.size()) {
        // When no line end remains, find_first_of gives npos, and min clamps it so that a last
        // line without a terminator is still read.
        const std::size_t end = std::min(reply.find_first_of("\r\n", start), reply.size());
        const std::string line = reply.substr(start, end - start);
        if (line.find(key) != std::string::npos)
            return line.size() > key.size() + 1 ? line.substr(key.size() + 1) : std::string();
        // This skips a single character, so a "\r\n" pair leaves one empty line, and an empty line
        // can never hold a non-empty key.
        start = end + 1;
    }
    return std::string();
}

// Tokens separated by runs of spaces only, as the utility cuts the "ver" reply.
std::vector<std::string> spaceTokens(const std::string& text)
{
    std::vector<std::string> tokens;
    std::size_t start = text.find_first_not_of(' ');
    while (start != std::string::npos) {
        const std::size_t end = text.find(' ', start);
        tokens.push_back(text.substr(start, end - start));
        // Only spaces split tokens, so line ends stay inside them. "ver\r\n\r\nKOV-SL47 Ver
        // 4.00.1, ..." gives "ver\r\n\r\nKOV-SL47", "Ver" and "4.00.1,", which is why the version
        // is the third token and keeps its comma.
        start = end == std::string::npos ? end : text.find_first_not_of(' ', end);
    }
    return tokens;
}

} // namespace

// ---- Connection, greeting, password, command mode ----

TEST_F(SimulatorTest, greetsAndTakesOnlyTheDollarLineInDataMode)
{
    simulator::Adapter& adapter = addAdapter(adapterAt(Address));
    start();
    ModuleClient client;
    ASSERT_TRUE(client.connect(Address, port()));

    EXPECT_EQ(client.readFor(100ms), "*HELLO*");
    // In data mode, every one of these lines, including "$$$ " with a trailing space, goes
    // unanswered.
    client.send("serial data\r\nget ip\r\n$$$ \r\n");
    EXPECT_EQ(client.readFor(100ms), "");
    client.send("$$$\r\n");
    // Only the exact line "$$$" switches to command mode.
    EXPECT_EQ(client.readFor(100ms), "CMD\r\n");
    EXPECT_EQ(client.command("get mac").substr(0, 9), "get mac\r\n");

    // Lines are recorded without their line ends and in data mode as well, so all five appear even
    // though only two were acted on.
    EXPECT_EQ(texts(adapter.receivedLines()),
              (std::vector<std::string>{"serial data", "get ip", "$$$ ", "$$$", "get mac"}));
}

// One way of ending a line. Its name becomes the test name suffix through the lambda in
// INSTANTIATE_TEST_SUITE_P.
struct LineEndCase
{
    const char* name;
    const char* end;
};

// Makes gtest print the case by its name rather than by the raw bytes of its fields.
void PrintTo(const LineEndCase& c, std::ostream* out)
{
    *out << c.name;
}

class LineEndTest : public SimulatorTest, public testing::WithParamInterface<LineEndCase>
{};

TEST_P(LineEndTest, endsALineWithoutLeavingAnEmptyOne)
{
    const std::string end = GetParam().end;
    simulator::Adapter& adapter = addAdapter(adapterAt(Address));
    start();
    ModuleClient client;
    ASSERT_TRUE(client.connect(Address, port()));
    ASSERT_EQ(client.readUntil("*HELLO*"), "*HELLO*");

    client.send("$$$" + end);
    EXPECT_EQ(client.readUntil("CMD\r\n"), "CMD\r\n");
    client.send("get mac" + end);
    EXPECT_EQ(client.readUntil(Prompt).substr(0, 9), "get mac\r\n");
    client.send("ver" + end);
    EXPECT_EQ(client.readUntil(Prompt).substr(0, 5), "ver\r\n");

    // Whichever end is used, exactly three lines are recorded. A lone "\r" or "\n" must not leave
    // an empty line behind.
    EXPECT_EQ(texts(adapter.receivedLines()), (std::vector<std::string>{"$$$", "get mac", "ver"}));
}

INSTANTIATE_TEST_SUITE_P(Ends, LineEndTest,
                         testing::Values(LineEndCase{"carriageReturnLineFeed", "\r\n"},
                                         LineEndCase{"carriageReturn", "\r"},
                                         LineEndCase{"lineFeed", "\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatorTest, rightPasswordLeadsToDataMode)
{
    simulator::Adapter& adapter = addAdapter(adapterAt(Address));
    adapter.setPassword("secret");
    start();
    ModuleClient client;
    ASSERT_TRUE(client.connect(Address, port()));

    // With a password set, the adapter asks for it before the greeting instead of greeting at
    // once.
    EXPECT_EQ(client.readFor(100ms), "PASS?");
    client.send("secret\r\n");
    EXPECT_EQ(client.readFor(100ms), "*HELLO*");
    client.send("$$$\r\n");
    EXPECT_EQ(client.readUntil("CMD\r\n"), "CMD\r\n");
    // The password line itself is recorded like any other received line.
    EXPECT_EQ(texts(adapter.receivedLines()), (std::vector<std::string>{"secret", "$$$"}));
}

TEST_F(SimulatorTest, wrongPasswordClosesAtOnceWithoutAWord)
{
    simulator::Adapter& adapter = addAdapter(adapterAt(Address));
    adapter.setPassword("secret");
    start();

    // The attempts include an empty line, the password with a trailing space, and "$$$", all of
    // which must be refused.
    for (const std::string attempt : {"guess", "", "secret ", "$$$"}) {
        SCOPED_TRACE("attempt '" + attempt + "'");
        // A fresh client is needed each round because the adapter closes the connection after
        // every wrong attempt.
        ModuleClient client;
        ASSERT_TRUE(client.connect(Address, port()));
        ASSERT_EQ(client.readUntil("PASS?"), "PASS?");
        const Clock::time_point sent = Clock::now();
        client.send(attempt + "\r\n");
        std::string received;
        EXPECT_TRUE(client.closedByAdapter(500ms, &received));
        // Asking for 0 ms means the close must come within the timing slack alone.
        EXPECT_TRUE(tookNoLongerThan(Clock::now() - sent, 0ms)) << "closed at once";
        EXPECT_EQ(received, "");
    }
    EXPECT_EQ(texts(adapter.receivedLines()),
              (std::vector<std::string>{"guess", "", "secret ", "$$$"}));
}

TEST_F(SimulatorTest, clientsLeavingEarlyDisturbNothing)
{
    simulator::Adapter& adapter = addAdapter(adapterAt(Address));
    start();
    {
        // This client is destroyed right after connecting, before it has sent anything.
        ModuleClient leavesAtOnce;
        ASSERT_TRUE(leavesAtOnce.connect(Address, port()));
    }
    {
        ModuleClient leavesMidLine;
        ASSERT_TRUE(leavesMidLine.enterCommandMode(Address, port()));
        // The connection goes away in the middle of this line. The check on received lines below
        // shows that the partial text is never recorded and does not join the next client's line.
        leavesMidLine.send("set wlan jo");
    }
    ModuleClient client = commandMode(Address);
    EXPECT_EQ(client.command("set wlan join 1"), "set wlan join 1\r\nAOK\r\n" + Prompt);

    const std::vector<simulator::ReceivedLine> lines = adapter.receivedLines();
    ASSERT_EQ(texts(lines), (std::vector<std::string>{"$$$", "$$$", "set wlan join 1"}));
    // Connections are counted per adapter, so the client that sent the recorded line is the third
    // one.
    EXPECT_EQ(lines.back().connection, 3);
    EXPECT_EQ(adapter.runningSettings().join, 1);
}

// ---- Queries ----

TEST_F(SimulatorTest, everyKeyIsReadFromItsOwnLine)
{
    simulator::AdapterConfig config = adapterAt(Address);
    ModuleSettings& s = config.settings;
    s.dhcp = false;
    s.netmask = "255.255.0.0";
    s.gateway = "192.168.0.1";
    // Names of other keys inside the texts: no key may be found on the line of another.
    s.ssid = "Join IP DHCP NM";
    s.join = 1;
    s.password = "pw";
    s.openString = "*OPEN*";
    s.closeString = "*CLOS*";
    s.remoteString = "*HI*";
    s.flushSize = 1000;
    s.matchChar = 13;
    s.flushTimer = 20;
    s.leaseSeconds = 7200;
    addAdapter(config);
    start();
    ModuleClient client = commandMode(Address, "pw");

    // Each key is matched anywhere in a line, so the SSID above, which is full of other key names,
    // would steal a lookup if its line came first.
    const struct
    {
        const char* query;
        const char* key;
        const char* value;
    } cases[] = {
        {"get ip", "DHCP", "OFF"},
        {"get ip", "IP", "127.0.0.2:2000"},
        {"get ip", "NM", "255.255.0.0"},
        {"get ip", "GW", "192.168.0.1"},
        {"get wlan", "SSID", "Join IP DHCP NM"},
        {"get wlan", "Join", "1"},
        {"get opt", "Password", "pw"},
        {"get comm", "OPEN", "*OPEN*"},
        {"get comm", "CLOSE", "*CLOS*"},
        {"get comm", "REMOTE", "*HI*"},
        {"get comm", "FlushSize", "1000"},
        {"get comm", "MatchChar", "13"},
        {"get comm", "FlushTimer", "20"},
        {"get dns", "Lease", "7200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.query) + " " + c.key);
        const std::string reply = client.command(c.query);
        // The echoed query is followed by an empty line before the values start.
        EXPECT_EQ(reply.substr(0, std::string(c.query).size() + 4),
                  std::string(c.query) + "\r\n\r\n");
        // This guards the substr below, which throws when its start lies past the end of a short
        // reply.
        ASSERT_GE(reply.size(), Prompt.size() + 2);
        EXPECT_EQ(reply.substr(reply.size() - Prompt.size() - 2), "\r\n" + Prompt);
        EXPECT_EQ(valueOf(reply, c.key), c.value);
    }
}

TEST_F(SimulatorTest, emptySettingsGiveEmptyValues)
{
    addAdapter(adapterAt(Address));
    start();
    ModuleClient client = commandMode(Address);

    const std::string comm = client.command("get comm");
    EXPECT_EQ(valueOf(comm, "OPEN"), "");
    EXPECT_EQ(valueOf(comm, "CLOSE"), "");
    EXPECT_EQ(valueOf(comm, "REMOTE"), "");
    // An unset match character is shown as the number 0 rather than left empty, and DHCP is on by
    // default.
    EXPECT_EQ(valueOf(comm, "MatchChar"), "0");
    EXPECT_EQ(valueOf(client.command("get opt"), "Password"), "");
    EXPECT_EQ(valueOf(client.command("get ip"), "DHCP"), "ON");
}

TEST_F(SimulatorTest, uartAndMacRepliesFitTheTemplatesOfTheUtility)
{
    simulator::AdapterConfig config = adapterAt(Address);
    config.mac = "02:4b:4f:00:10:a1";
    config.settings.baudrate = 115200;
    config.settings.flow = 0x21;
    addAdapter(config);
    start();
    ModuleClient client = commandMode(Address);

    const std::string uart = client.command("get uart");
    EXPECT_EQ(uart, "get uart\r\n\r\nBaudrate=115200\r\nFlow=0x21\r\nMode=0x0\r\nCmd_GPIO=0\r\n" +
                        Prompt);
    // matched stays at -1 unless the scan reaches %n at the end of the template, so a literal that
    // differs anywhere leaves it negative.
    int baudrate = 0;
    unsigned flow = 0;
    int matched = -1;
    // In a scanf format, "\r\n" matches any run of whitespace, so this template is looser about
    // line ends than the exact comparison above.
    std::sscanf(uart.c_str(), "get uart\r\n\r\nBaudrate=%d\r\nFlow=%x\r\nMode=0x0\r\nCmd_GPIO=0%n",
                &baudrate, &flow, &matched);
    EXPECT_EQ(baudrate, 115200);
    EXPECT_EQ(flow, 0x21u);
    EXPECT_GT(matched, 0) << "the template does not match to its end";

    const std::string mac = client.command("get mac");
    EXPECT_EQ(mac, "get mac\r\n\r\nMac Addr=02:4b:4f:00:10:a1\r\n" + Prompt);
    char macText[20] = {};
    // %19s is bounded by the 20-byte buffer and stops at whitespace, so the trailing "\r\n" and
    // the prompt are not read into it.
    ASSERT_EQ(std::sscanf(mac.c_str(), "get mac\r\n\r\nMac Addr=%19s", macText), 1);
    EXPECT_STREQ(macText, "02:4b:4f:00:10:a1");
}

TEST_F(SimulatorTest, versionIsTheThirdSpaceSeparatedTokenOfVer)
{
    simulator::Adapter& adapter = addAdapter(adapterAt(Address));
    start();
    ModuleClient client = commandMode(Address);

    const std::string reply = client.command("ver");
    EXPECT_EQ(reply,
              "ver\r\n\r\nKOV-SL47 Ver 4.00.1, Apr 19 2013 11:48:16 on KOV-SL47\r\n" + Prompt);
    ASSERT_GE(spaceTokens(reply).size(), 3u);
    EXPECT_EQ(spaceTokens(reply)[2], "4.00.1,");

    adapter.setFirmwareVersion("2.38.3");
    // The reply's last nine characters are the prompt "<2.38.3> ", which now carries the firmware
    // version, so command is given that prompt to read up to.
    const std::string older = client.command("ver", "<2.38.3> ");
    ASSERT_GE(spaceTokens(older).size(), 3u);
    EXPECT_EQ(spaceTokens(older)[2], "2.38.3,");
    EXPECT_EQ(older.substr(older.size() - 9), "<2.38.3> ");
}

TEST_F(SimulatorTest, pinReportCarriesDipSwitch1InBit9)
{
    simulator::Adapter& adapter = addAdapter(adapterAt(Address));
    start();
    ModuleClient client = commandMode(Address);

    // Switching off again after on checks that the bit follows the switch both ways.
    for (const bool on : {false, true, false}) {
        SCOPED_TRACE(on ? "switch on" : "switch off");
        adapter.setDipSwitch1(on);
        const std::string reply = client.command("show io");
        EXPECT_EQ(reply, std::string("show io\r\n\r\n") + (on ? "8f08" : "8d08") + "\r\n" + Prompt);
        // Where the utility reads it: four bytes from the third after the first LF.
        const unsigned pins = std::stoul(reply.substr(reply.find('\n') + 3, 4), nullptr, 16);
        // 0x8d08 has bit 9 (0x200) clear and 0x8f08 has it set. Apart from that bit, the two
        // values are identical.
        EXPECT_EQ((pins & 0x200) != 0, on);
    }
}

// ---- Setting commands ----

enum class Answer
{
    // Chooses the marker line expected between the echo and the prompt.
    Aok,
    BadArgs,
    UnknownCommand
};

struct SettingCase
{
    const char* name;
    const char* command;
    Answer answer;
    void (*change)(ModuleSettings&); // what an accepted command does to the defaults
};

void PrintTo(const SettingCase& c, std::ostream* out)
{
    *out << c.name;
}

class SettingCommandTest : public SimulatorTest, public testing::WithParamInterface<SettingCase>
{};

TEST_P(SettingCommandTest, changesOnlyTheRunningSettings)
{
    const SettingCase& c = GetParam();
    simulator::Adapter& adapter = addAdapter(adapterAt(Address));
    start();
    ModuleClient client = commandMode(Address);

    const std::string marker = c.answer == Answer::Aok       ? "AOK"
                               : c.answer == Answer::BadArgs ? "ERR: Bad Args"
                                                             : "ERR: ?-Cmd";
    EXPECT_EQ(client.command(c.command),
              std::string(c.command) + "\r\n" + marker + "\r\n" + Prompt);

    // Starts from the defaults and applies the case's change. A null change means the rejected
    // command must leave every running setting at its default.
    ModuleSettings expected;
    if (c.change != nullptr)
        c.change(expected);
    EXPECT_EQ(adapter.runningSettings(), expected);
    // No save is sent, so the stored settings stay at their defaults even when the command was
    // accepted.
    EXPECT_EQ(adapter.storedSettings(), ModuleSettings{});
}

// Among the ranges tested: join 9 and channel 14 are refused while channel 0 is accepted, the
// flush size must be 1 to 1420, and the match value must be hex up to 0xFF. "dhcpOn" changes
// nothing because DHCP is already on by default.
INSTANTIATE_TEST_SUITE_P(
    Commands, SettingCommandTest,
    testing::Values(
        SettingCase{"join", "set wlan join 1", Answer::Aok, [](ModuleSettings& s) { s.join = 1; }},
        SettingCase{"joinOutOfRange", "set wlan join 9", Answer::BadArgs, nullptr},
        SettingCase{"joinWithoutValue", "set wlan join", Answer::BadArgs, nullptr},
        SettingCase{"joinNotANumber", "set wlan join one", Answer::BadArgs, nullptr},
        SettingCase{"channel", "set wlan chan 0", Answer::Aok,
                    [](ModuleSettings& s) { s.channel = 0; }},
        SettingCase{"channelOutOfRange", "set wlan chan 14", Answer::BadArgs, nullptr},
        SettingCase{"ssidKeepsItsSpaces", "set wlan ssid My  Home Net", Answer::Aok,
                    [](ModuleSettings& s) { s.ssid = "My  Home Net"; }},
        SettingCase{"ssidWithErrorText", "set wlan ssid ERR: x", Answer::Aok,
                    [](ModuleSettings& s) { s.ssid = "ERR: x"; }},
        SettingCase{"ssidEmpty", "set wlan ssid ", Answer::BadArgs, nullptr},
        SettingCase{"key", "set wlan key 0123456789", Answer::Aok,
                    [](ModuleSettings& s) { s.key = "0123456789"; }},
        SettingCase{"phrase", "set wlan phrase two words", Answer::Aok,
                    [](ModuleSettings& s) { s.phrase = "two words"; }},
        SettingCase{"dhcpOff", "set ip dhcp 0", Answer::Aok,
                    [](ModuleSettings& s) { s.dhcp = false; }},
        SettingCase{"dhcpOn", "set ip dhcp 1", Answer::Aok, [](ModuleSettings&) {}},
        SettingCase{"dhcpOutOfRange", "set ip dhcp 2", Answer::BadArgs, nullptr},
        SettingCase{"address", "set ip address 192.168.1.20", Answer::Aok,
                    [](ModuleSettings& s) { s.ipAddress = "192.168.1.20"; }},
        SettingCase{"addressWithThreeParts", "set ip address 192.168.1", Answer::BadArgs, nullptr},
        SettingCase{"addressPartTooLarge", "set ip address 192.168.1.256", Answer::BadArgs,
                    nullptr},
        SettingCase{"netmask", "set ip netmask 255.255.0.0", Answer::Aok,
                    [](ModuleSettings& s) { s.netmask = "255.255.0.0"; }},
        SettingCase{"gatewayNotDotted", "set ip gateway 10.0.0.x", Answer::BadArgs, nullptr},
        SettingCase{"gateway", "set ip gateway 10.0.0.1", Answer::Aok,
                    [](ModuleSettings& s) { s.gateway = "10.0.0.1"; }},
        SettingCase{"password", "set opt password s3cret", Answer::Aok,
                    [](ModuleSettings& s) { s.password = "s3cret"; }},
        SettingCase{"lease", "set dhcp lease 7200", Answer::Aok,
                    [](ModuleSettings& s) { s.leaseSeconds = 7200; }},
        SettingCase{"leaseNegative", "set dhcp lease -5", Answer::BadArgs, nullptr},
        SettingCase{"matchHex", "set comm match 0x7F", Answer::Aok,
                    [](ModuleSettings& s) { s.matchChar = 127; }},
        SettingCase{"matchAbove255", "set comm match 0x100", Answer::BadArgs, nullptr},
        SettingCase{"matchNoDigits", "set comm match 0x", Answer::BadArgs, nullptr},
        SettingCase{"sizeLargest", "set comm size 1420", Answer::Aok,
                    [](ModuleSettings& s) { s.flushSize = 1420; }},
        SettingCase{"sizeTooLarge", "set comm size 1421", Answer::BadArgs, nullptr},
        SettingCase{"sizeZero", "set comm size 0", Answer::BadArgs, nullptr},
        SettingCase{"timer", "set comm time 500", Answer::Aok,
                    [](ModuleSettings& s) { s.flushTimer = 500; }},
        SettingCase{"open", "set comm open *OPEN*", Answer::Aok,
                    [](ModuleSettings& s) { s.openString = "*OPEN*"; }},
        SettingCase{"remote", "set comm remote hi there", Answer::Aok,
                    [](ModuleSettings& s) { s.remoteString = "hi there"; }},
        SettingCase{"baud", "set uart baud 115200", Answer::Aok,
                    [](ModuleSettings& s) { s.baudrate = 115200; }},
        SettingCase{"baudNotStandard", "set uart baud 12345", Answer::BadArgs, nullptr},
        SettingCase{"flow", "set uart flow 0x21", Answer::Aok,
                    [](ModuleSettings& s) { s.flow = 0x21; }},
        SettingCase{"flowNotHex", "set uart flow 0xg", Answer::BadArgs, nullptr},
        SettingCase{"ledLeavesSettingsAlone", "set sys iofunc 0x2", Answer::Aok,
                    [](ModuleSettings&) {}},
        SettingCase{"ledWithoutValue", "set sys iofunc", Answer::BadArgs, nullptr},
        SettingCase{"unknownSetting", "set wlan colour 3", Answer::UnknownCommand, nullptr},
        SettingCase{"unknownCommand", "hello", Answer::UnknownCommand, nullptr},
        SettingCase{"commandsAreCaseSensitive", "GET IP", Answer::UnknownCommand, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatorTest, zeroClearsThePasswordAndTheConnectionStrings)
{
    simulator::AdapterConfig config = adapterAt(Address);
    config.settings.password = "pw";
    config.settings.openString = "a";
    config.settings.closeString = "b";
    config.settings.remoteString = "c";
    simulator::Adapter& adapter = addAdapter(config);
    start();
    ModuleClient client = commandMode(Address, "pw");

    // A value of "0" clears these settings rather than storing the text "0".
    for (const char* command :
         {"set opt password 0", "set comm open 0", "set comm close 0", "set comm remote 0"})
        EXPECT_EQ(client.command(command), std::string(command) + "\r\nAOK\r\n" + Prompt);

    const ModuleSettings running = adapter.runningSettings();
    EXPECT_EQ(running.password, "");
    EXPECT_EQ(running.openString, "");
    EXPECT_EQ(running.closeString, "");
    EXPECT_EQ(running.remoteString, "");
    // The greeting follows the running password, which is now empty.
    ModuleClient next;
    ASSERT_TRUE(next.connect(Address, port()));
    EXPECT_EQ(next.readUntil("*HELLO*"), "*HELLO*");
}

TEST_F(SimulatorTest, ledFollowsTheSecondFunctionPin)
{
    simulator::Adapter& adapter = addAdapter(adapterAt(Address));
    start();
    ModuleClient client = commandMode(Address);

    for (const char* value : {"0x2", "0x0", "0x2", "0x0"}) {
        client.command(std::string("set sys iofunc ") + value);
        // The pause spaces the commands apart so that the gap between LED events can be measured
        // below.
        std::this_thread::sleep_for(20ms);
    }

    const std::vector<simulator::LedEvent> led = adapter.ledHistory();
    const std::vector<simulator::ReceivedLine> lines = adapter.receivedLines();
    ASSERT_EQ(led.size(), 4u);
    // Five lines arrive in all: "$$$" and the four iofunc commands. LED event i therefore belongs
    // to line i + 1.
    ASSERT_EQ(lines.size(), 5u);
    for (std::size_t i = 0; i < led.size(); ++i) {
        // 0x2 turns the LED on and 0x0 turns it off, so the events alternate starting with on.
        EXPECT_EQ(led[i].on, i % 2 == 0) << i;
        EXPECT_EQ(led[i].when, lines[i + 1].when) << i;
    }
    // The second line left 20 ms after the reply to the first.
    EXPECT_TRUE(tookAsLongAs(led[1].when - led[0].when, 20ms));
}

// ---- Save, reboot, factory reset ----

TEST_F(SimulatorTest, rebootHappensAlsoWhenTheClientClosesWithoutWaitingForTheReply)
{
    // A short reboot time keeps the wait below brief.
    options.rebootTime = 50ms;
    simulator::Adapter& adapter = addAdapter(adapterAt(Address));
    start();
    simulator::Faults faults;
    faults.replyDelay = 100ms; // the client is gone before the reply is due
    ModuleClient client = commandMode(Address);
    // Faults are set only after command mode is reached, so the delay does not hold back the CMD
    // reply that commandMode waits for.
    adapter.setFaults(faults);
    client.send("reboot\r\n");
    client.close();

    const auto deadline = Clock::now() + 2s;
    // The reboot comes after the 100 ms reply delay, so this polls for up to two seconds rather
    // than checking once.
    while (adapter.rebootCount() == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(adapter.rebootCount(), 1);
    EXPECT_TRUE(adapter.waitUntilOnline(2s));
}

TEST_F(SimulatorTest, rebootRunsWithTheStoredSettingsAfterTheRebootTime)
{
    simulator::Adapter& adapter = addAdapter(adapterAt(Address));
    start();
    ModuleClient client = commandMode(Address);

    EXPECT_EQ(client.command("set uart baud 19200"), "set uart baud 19200\r\nAOK\r\n" + Prompt);
    EXPECT_EQ(client.command("save"), "save\r\nStoring in config\r\n" + Prompt);
    EXPECT_EQ(adapter.storedSettings().baudrate, 19200);
    client.command("set uart baud 38400");
    // An unsaved change alters only the running settings.
    EXPECT_EQ(adapter.storedSettings().baudrate, 19200);

    const Clock::time_point rebootSent = Clock::now();
    client.send("reboot\r\n");
    std::string reply;
    EXPECT_TRUE(client.closedByAdapter(500ms, &reply));
    // The reboot notice is sent before the adapter closes the connection.
    EXPECT_EQ(reply, "reboot\r\n*Reboot*");
    EXPECT_FALSE(adapter.online());
    EXPECT_EQ(adapter.rebootCount(), 1);
    ModuleClient duringReboot;
    // While rebooting, the adapter is offline and refuses connections.
    EXPECT_FALSE(duringReboot.connect(Address, port()));

    ASSERT_TRUE(adapter.waitUntilOnline(2s));
    EXPECT_TRUE(tookAsLongAs(Clock::now() - rebootSent, options.rebootTime));
    // After the reboot the running settings come from the stored ones: the saved 19200, not the
    // unsaved 38400.
    EXPECT_EQ(adapter.runningSettings().baudrate, 19200);
    EXPECT_EQ(adapter.address(), Address);
    ModuleClient after = commandMode(Address);
    EXPECT_EQ(valueOf(after.command("get uart"), "Baudrate"), "19200");
}

struct AddressCase
{
    const char* name;
    int security; // of the access point "Office"
    const char* accessPointKey;
    int join;
    const char* ssid;
    const char* key;
    const char* phrase;
    bool dipSwitch1;
    // Whether the reboot should put the adapter on its Office address.
    bool movesOntoTheAccessPoint;
};

void PrintTo(const AddressCase& c, std::ostream* out)
{
    *out << c.name;
}

class AddressAfterRebootTest : public SimulatorTest, public testing::WithParamInterface<AddressCase>
{};

TEST_P(AddressAfterRebootTest, joinsTheAccessPointOnlyWithItsKeyAndTheSwitchOff)
{
    const AddressCase& c = GetParam();
    const std::string onAccessPoint = "127.0.0.12";
    options.rebootTime = 50ms;
    // As the cases show, security 2 needs the matching phrase, 1 the matching key, and 0 accepts
    // anything.
    options.accessPoints = {{"Office", c.security, c.accessPointKey}, {"Lab", 0, ""}};
    simulator::AdapterConfig config = adapterAt(Address);
    // Only Office gives the adapter an address, so joining Lab leaves it where it was.
    config.addressOnAccessPoint = {{"Office", onAccessPoint}};
    config.dipSwitch1 = c.dipSwitch1;
    simulator::Adapter& adapter = addAdapter(config);
    start();
    ModuleSettings stored;
    stored.join = c.join;
    stored.ssid = c.ssid;
    stored.key = c.key;
    stored.phrase = c.phrase;
    // These settings are given before the reboot, which is what applies them.
    adapter.setSettings(stored);

    ModuleClient client = commandMode(Address);
    client.send("reboot\r\n");
    ASSERT_TRUE(client.closedByAdapter(500ms));
    ASSERT_TRUE(adapter.waitUntilOnline(2s));

    const std::string expected = c.movesOntoTheAccessPoint ? onAccessPoint : Address;
    const std::string other = c.movesOntoTheAccessPoint ? Address : onAccessPoint;
    EXPECT_EQ(adapter.address(), expected);
    ModuleClient there = commandMode(expected);
    EXPECT_EQ(valueOf(there.command("get ip"), "IP"), expected + ":2000");
    ModuleClient elsewhere;
    // Only one of the two addresses may answer after the reboot.
    EXPECT_FALSE(elsewhere.connect(other, port()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressAfterRebootTest,
    testing::Values(
        AddressCase{"wpaWithItsPhrase", 2, "pass phrase", 1, "Office", "", "pass phrase", false,
                    true},
        AddressCase{"wpaWithAnotherPhrase", 2, "pass phrase", 1, "Office", "", "guess", false,
                    false},
        AddressCase{"wpaKeyGivenAsWepKey", 2, "pass phrase", 1, "Office", "pass phrase", "", false,
                    false},
        AddressCase{"wepWithItsKey", 1, "0123456789", 1, "Office", "0123456789", "", false, true},
        AddressCase{"openWithAnyKey", 0, "", 1, "Office", "", "whatever", false, true},
        AddressCase{"dipSwitchOnKeepsItsOwnNetwork", 0, "", 1, "Office", "", "", true, false},
        AddressCase{"accessPointModeKeepsItsOwnNetwork", 0, "", 7, "Office", "", "", false, false},
        AddressCase{"unknownNetwork", 0, "", 1, "Elsewhere", "", "", false, false},
        AddressCase{"accessPointWithoutAnAddressThere", 0, "", 1, "Lab", "", "", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatorTest, factoryResetRestoresTheDefaults)
{
    simulator::AdapterConfig config = adapterAt(Address);
    config.settings.password = "pw";
    config.settings.join = 1;
    config.settings.ssid = "Office";
    config.settings.baudrate = 115200;
    simulator::Adapter& adapter = addAdapter(config);
    start();
    ModuleClient client = commandMode(Address, "pw");

    // The command matches only with "RESET" in capitals.
    EXPECT_EQ(client.command("factory RESET"),
              "factory RESET\r\nSet Factory Defaults\r\n" + Prompt);

    EXPECT_EQ(adapter.runningSettings(), ModuleSettings{});
    EXPECT_EQ(adapter.storedSettings(), ModuleSettings{});
    // The reset takes effect without a reboot.
    EXPECT_EQ(adapter.rebootCount(), 0);
    ModuleClient next;
    ASSERT_TRUE(next.connect(Address, port()));
    // The greeting comes without "PASS?" because the reset cleared the password.
    EXPECT_EQ(next.readFor(100ms), "*HELLO*");
}

// ---- Transcript ----

TEST_F(SimulatorTest, transcriptHoldsEveryByteWithItsTime)
{
    simulator::Adapter& adapter = addAdapter(adapterAt(Address));
    start();
    const Clock::time_point before = Clock::now();
    ModuleClient client;
    ASSERT_TRUE(client.connect(Address, port()));
    ASSERT_EQ(client.readUntil("*HELLO*"), "*HELLO*");
    client.send("$$$\r\n");
    ASSERT_EQ(client.readUntil("CMD\r\n"), "CMD\r\n");
    // The pause makes the gap between the two received lines at least 100 ms.
    std::this_thread::sleep_for(100ms);
    const std::string reply = client.command("get mac");
    client.close();
    // Closing is noted asynchronously, so this polls for up to 500 ms until the transcript ends
    // with the Closed entry.
    for (int i = 0; i < 100 && adapter.transcript().back().direction != Direction::Closed; ++i)
        std::this_thread::sleep_for(5ms);
    const Clock::time_point after = Clock::now();

    const std::vector<simulator::TranscriptEntry> transcript = adapter.transcript();
    const std::vector<std::pair<Direction, std::string>> expected = {
        {Direction::Connected, ""},
        {Direction::Sent, "*HELLO*"},
        {Direction::Received, "$$$\r\n"},
        {Direction::Sent, "CMD\r\n"},
        {Direction::Received, "get mac\r\n"},
        {Direction::Sent, reply},
        {Direction::Closed, ""}};
    ASSERT_EQ(transcript.size(), expected.size());
    for (std::size_t i = 0; i < transcript.size(); ++i) {
        EXPECT_EQ(transcript[i].direction, expected[i].first) << i;
        EXPECT_EQ(transcript[i].bytes, expected[i].second) << i;
        EXPECT_EQ(transcript[i].connection, 1) << i;
        // Entries are in time order and fall between the moments taken before and after the
        // exchange.
        EXPECT_GE(transcript[i].when, i == 0 ? before : transcript[i - 1].when) << i;
        EXPECT_LE(transcript[i].when, after) << i;
    }
    const std::vector<simulator::ReceivedLine> lines = adapter.receivedLines();
    ASSERT_EQ(lines.size(), 2u);
    // A received line carries the same time as the transcript entry of the bytes it came in.
    EXPECT_EQ(lines[0].when, transcript[2].when);
    // The client read "CMD" after the adapter noted "$$$", then waited 100 ms.
    EXPECT_TRUE(tookAsLongAs(lines[1].when - lines[0].when, 100ms));

    // Clearing empties the transcript and the received lines together.
    adapter.clearHistory();
    EXPECT_TRUE(adapter.transcript().empty());
    EXPECT_TRUE(adapter.receivedLines().empty());
}

TEST_F(SimulatorTest, handlesReportWhatHasAlreadyArrived)
{
    simulator::Adapter& adapter = addAdapter(adapterAt(Address));
    start();

    // Nothing is read back before asking, as the utility does with "factory RESET" and "reboot".
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        ModuleClient client = commandMode(Address);
        client.send("set comm size " + std::to_string(round) + "\r\n");
        // The setting is read straight after the send, without waiting for a reply. Twenty rounds,
        // each with a new size, would reveal a stale value.
        EXPECT_EQ(adapter.runningSettings().flushSize, round);
        client.close();
        // The Closed entry must already be present the moment close returns.
        EXPECT_EQ(adapter.transcript().back().direction, Direction::Closed);
    }
    ModuleClient client = commandMode(Address);
    client.send("reboot\r\n");
    // The adapter is offline at once, before any reply has been read.
    EXPECT_FALSE(adapter.online());
    EXPECT_EQ(adapter.rebootCount(), 1);
    EXPECT_TRUE(adapter.waitUntilOnline(1s));
}

// ---- Several adapters ----

TEST_F(SimulatorTest, everyAdapterAnswersOnTheSameChosenPort)
{
    const std::vector<std::string> addresses = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        simulator::AdapterConfig config = adapterAt(addresses[i]);
        // Each adapter gets a MAC ending in 1, 2 or 3, so the replies show which adapter answered.
        config.mac = "02:4b:4f:00:00:0" + std::to_string(i + 1);
        addAdapter(config);
    }
    start();

    // start chooses the port, and every adapter listens on that same port at its own address.
    EXPECT_NE(port(), 0);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        SCOPED_TRACE(addresses[i]);
        ModuleClient client = commandMode(addresses[i]);
        EXPECT_EQ(valueOf(client.command("get mac"), "Mac Addr"),
                  "02:4b:4f:00:00:0" + std::to_string(i + 1));
        EXPECT_EQ(valueOf(client.command("get ip"), "IP"), addresses[i] + ":2000");
    }
    EXPECT_EQ(simulated->adapters().size(), addresses.size());
}

TEST_F(SimulatorTest, startFailsWhenAnAddressCannotBeBound)
{
    for (const auto& second : {std::string("127.0.0.2"), std::string("192.0.2.1")}) {
        SCOPED_TRACE(second);
        // Each round starts from a fresh simulator, so the adapters of the round before are gone.
        simulated.reset();
        addAdapter(adapterAt("127.0.0.2"));
        // The second address is either a duplicate of the first or one not present on this
        // machine, and binding either makes start throw.
        addAdapter(adapterAt(second));
        EXPECT_THROW(start(), std::runtime_error);
    }
}
