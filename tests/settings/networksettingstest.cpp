#include "settings/networksettings.h"

#include "resources/texttable.h"
#include "settings/settingtable.h"
#include "settings/settingtransaction.h"
#include "support/simulatedadapters.h"

namespace {

const QString Address = QStringLiteral("127.0.0.2");

// Each piece gives only its leading digits, cut to eight bits: "300" gives 300 - 256 = 44, "7c"
// gives 7, "a" and "b7" give 0. A fifth piece is ignored and missing pieces read as 0.
TEST(AddressPartsTest, leadingDigitsOfTheFirstFourPiecesInTheirLowEightBits)
{
    // The "-1" row expects 255, the low eight bits of minus one. An empty string yields four zeros
    // rather than an error.
    const std::pair<const char*, AddressParts> cases[] = {
        {"192.168.1.20", {192, 168, 1, 20}},
        {"300.1.2.3", {44, 1, 2, 3}},
        {"1.2", {1, 2, 0, 0}},
        {"", {0, 0, 0, 0}},
        {"a.b7.7c.-1", {0, 0, 7, 255}},
        {"10.0.0.1.99", {10, 0, 0, 1}},
    };
    // The streamed input names the failing row, since the parts alone do not show which text
    // produced them.
    for (const auto& [value, parts] : cases)
        EXPECT_EQ(addressParts(QString::fromLatin1(value)), parts) << value;
    // The reverse direction joins the four bytes with dots, without padding.
    EXPECT_EQ(addressText({192, 168, 0, 5}), QStringLiteral("192.168.0.5"));
}

class NetworkSettingsTest : public SimulatedAdapters
{
protected:
    // readConfiguration opens its own connection to Address, and the tests expect it closed again
    // when the read returns.
    ConfigurationRead readAddresses()
    {
        return readConfiguration(connection(), Address, {SettingsQuery::Addresses});
    }
};

TEST_F(NetworkSettingsTest, readTakesTheDhcpChoiceAndTheThreeAddresses)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.dhcp = false;
    config.settings.netmask = "255.255.0.0";
    config.settings.gateway = "300.1.2.3";
    simulator::Adapter& adapter = startAdapter(config);

    const ConfigurationRead read = readAddresses();

    ASSERT_TRUE(read.outcome.succeeded());
    EXPECT_FALSE(read.configuration.dhcp);
    EXPECT_EQ(addressParts(read.configuration.address), (AddressParts{127, 0, 0, 2}));
    EXPECT_EQ(addressParts(read.configuration.netmask), (AddressParts{255, 255, 0, 0}));
    EXPECT_EQ(addressParts(read.configuration.gateway), (AddressParts{44, 1, 2, 3}));
    EXPECT_EQ(linesOfLastConnection(adapter), std::vector<std::string>{"get ip"});
    EXPECT_FALSE(connection().isOpen());
}

// DHCP counts as on unless the reply says it is off: a reply with the DHCP key omitted still reads
// as on, not as a fixed address.
TEST_F(NetworkSettingsTest, onlyDhcpOffSelectsAFixedAddress)
{
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));
    ConfigurationRead read = readAddresses();
    ASSERT_TRUE(read.outcome.succeeded());
    EXPECT_TRUE(read.configuration.dhcp);

    simulator::Faults faults;
    faults.omittedKeys = {"DHCP"};
    adapter.setFaults(faults);
    read = readAddresses();
    ASSERT_TRUE(read.outcome.succeeded());
    EXPECT_TRUE(read.configuration.dhcp);
}

// closeAfterCommands = 0 drops the link at the first command, so the failure lands on the "get ip"
// query itself.
TEST_F(NetworkSettingsTest, failedReadReportsTheFailedQuery)
{
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));
    simulator::Faults faults;
    faults.closeAfterCommands = 0;
    adapter.setFaults(faults);

    const ConfigurationRead read = readAddresses();

    EXPECT_EQ(read.outcome.failedStep, FailedStep::Query);
    EXPECT_EQ(read.outcome.command, QStringLiteral("get ip"));
    EXPECT_EQ(read.outcome.link, Link::PeerClosed);
    EXPECT_FALSE(connection().isOpen());
}

// One field-check row. NetworkFields is filled by position, and the row names show which value
// each position carries.
struct FieldCase
{
    const char* name;
    NetworkFields fields;
    NetworkCheck outcome;
    QString message; // empty: none
};

// Prints only the case name, so gtest reports a failing row by name rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const FieldCase& c)
{
    return out << c.name;
}

class NetworkCheckTest : public ::testing::TestWithParam<FieldCase>
{};

// The message is compared as well, so the Passed and NothingToApply rows also assert that no text
// was produced.
TEST_P(NetworkCheckTest, fieldsAreCheckedInOrderUntilTheFirstRefusal)
{
    const FieldCase& c = GetParam();

    const NetworkFieldCheck check = checkNetworkFields(c.fields);

    EXPECT_EQ(check.check, c.outcome);
    EXPECT_EQ(check.message, c.message);
}

// The expected refusal text: the field's label followed by the shared empty suffix, both taken
// from the text table.
QString empty(TextId label)
{
    return text(label) + text(TextId::SuffixEmpty);
}

// An incomplete address refuses even with DHCP chosen. The manual SSID is examined only when typed
// by hand. An empty network list ends the check as NothingToApply with no message, before the
// typed SSID counts. The key is examined only for a keyed network.
INSTANTIATE_TEST_SUITE_P(
    Fields, NetworkCheckTest,
    ::testing::Values(
        FieldCase{"allWhole", {{4, 4, 4}, false, {}, true, "key", 2}, NetworkCheck::Passed, {}},
        FieldCase{"blankAddressPartEvenWithDhcp",
                  {{3, 4, 4}, false, {}, false, {}, 2},
                  NetworkCheck::Refused,
                  empty(TextId::IpAddress)},
        FieldCase{"blankGateway",
                  {{4, 4, 0}, false, {}, false, {}, 2},
                  NetworkCheck::Refused,
                  empty(TextId::DefaultGateway)},
        FieldCase{"emptyManualSsid",
                  {{4, 4, 4}, true, {}, false, {}, 2},
                  NetworkCheck::Refused,
                  empty(TextId::Ssid)},
        FieldCase{"manualSsidNotExaminedWhileFromTheList",
                  {{4, 4, 4}, false, {}, false, {}, 2},
                  NetworkCheck::Passed,
                  {}},
        FieldCase{"emptyListStopsSilentlyWithATypedSsid",
                  {{4, 4, 4}, true, "Typed", true, {}, 0},
                  NetworkCheck::NothingToApply,
                  {}},
        FieldCase{"emptyKeyWhileKeyed",
                  {{4, 4, 4}, false, {}, true, {}, 2},
                  NetworkCheck::Refused,
                  empty(TextId::KeyOrPassphrase)},
        FieldCase{"keyNotExaminedForAnOpenNetwork",
                  {{4, 4, 4}, false, {}, false, {}, 2},
                  NetworkCheck::Passed,
                  {}}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

// A fixed address on a WEP network; its key is expected to travel as "set wlan key", not as a
// phrase.
NetworkSettings fixedAddress()
{
    NetworkSettings settings;
    settings.dhcp = false;
    settings.address = {192, 168, 1, 20};
    settings.netmask = {255, 255, 255, 0};
    settings.gateway = {192, 168, 1, 1};
    settings.ssid = QStringLiteral("Office");
    settings.authentication = SecurityClass::Wep;
    settings.key = QStringLiteral("0123456789");
    return settings;
}

// The order is fixed: join, channel, SSID, the DHCP choice, the three addresses (sent only because
// DHCP is off), the key, then save, the "show io" check and the reboot.
TEST_F(NetworkSettingsTest, fixedAddressWithWepIsStoredAndTheAdapterRebooted)
{
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));

    const Outcome outcome = writeNetworkSettings(connection(), Address, fixedAddress());

    EXPECT_TRUE(outcome.succeeded());
    const QStringList settings = {"set wlan join 1",
                                  "set wlan chan 0",
                                  "set wlan ssid Office",
                                  "set ip dhcp 0",
                                  "set ip address 192.168.1.20",
                                  "set ip netmask 255.255.255.0",
                                  "set ip gateway 192.168.1.1",
                                  "set wlan key 0123456789"};
    std::vector<std::string> expected;
    for (const QString& line : settings)
        expected.push_back(line.toStdString());
    expected.insert(expected.end(), {"save", "show io", "reboot"});
    // The adapter's lines are unmasked, while the outcome's list of the same commands is compared
    // masked.
    EXPECT_EQ(linesOfLastConnection(adapter), expected);
    // The outcome names each command, never the secret it carried.
    EXPECT_EQ(outcome.acknowledged, maskedCommands(settings));
    EXPECT_TRUE(outcome.notStored.isEmpty());
    // No dialog appears because DIP switch 1 is off, so the check passes without asking the user.
    EXPECT_TRUE(dialogs.events().isEmpty());
    EXPECT_TRUE(rebootedAndBack(adapter));
    // Read after the reboot, so these values show what survived the save, not merely what was
    // running.
    const simulator::ModuleSettings stored = adapter.storedSettings();
    EXPECT_EQ(stored.join, 1);
    EXPECT_EQ(stored.ssid, "Office");
    EXPECT_FALSE(stored.dhcp);
    EXPECT_EQ(stored.ipAddress, "192.168.1.20");
    EXPECT_EQ(stored.netmask, "255.255.255.0");
    EXPECT_EQ(stored.gateway, "192.168.1.1");
    EXPECT_EQ(stored.key, "0123456789");
}

// Default NetworkSettings means DHCP on, so no address lines are sent, and a WPA key goes as "set
// wlan phrase".
TEST_F(NetworkSettingsTest, dhcpWithWpaSendsNoAddressAndThePhrase)
{
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));
    NetworkSettings settings;
    settings.ssid = QStringLiteral("Cafe");
    settings.authentication = SecurityClass::Wpa;
    settings.key = QStringLiteral("passphrase");

    const Outcome outcome = writeNetworkSettings(connection(), Address, settings);

    EXPECT_TRUE(outcome.succeeded());
    EXPECT_TRUE(outcome.notStored.isEmpty());
    EXPECT_EQ(linesOfLastConnection(adapter),
              (std::vector<std::string>{"set wlan join 1", "set wlan chan 0", "set wlan ssid Cafe",
                                        "set ip dhcp 1", "set wlan phrase passphrase", "save",
                                        "show io", "reboot"}));
    EXPECT_TRUE(rebootedAndBack(adapter));
    EXPECT_TRUE(adapter.storedSettings().dhcp);
    EXPECT_EQ(adapter.storedSettings().phrase, "passphrase");
}

// A connection that drops while DIP switch 1 is read after the save is not the switch left on:
// the Apply ends there, without asking nine more times to turn a switch.
TEST_F(NetworkSettingsTest, connectionLostInTheDipCheckIsReportedAsSuch)
{
    // The callback runs when the DIP switch window opens and breaks the link for the next command,
    // the re-read "show io". The step reported is therefore Reboot, not DipSwitch.
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.dipSwitch1 = true;
    simulator::Adapter& adapter = startAdapter(config);
    dialogs.onDipSwitchWindow([&adapter] {
        simulator::Faults faults;
        faults.closeAfterCommands = 0;
        adapter.setFaults(faults);
    });

    const Outcome outcome = writeNetworkSettings(connection(), Address, fixedAddress());

    EXPECT_EQ(outcome.failedStep, FailedStep::Reboot);
    EXPECT_EQ(outcome.command, QStringLiteral("show io"));
    EXPECT_EQ(outcome.link, Link::PeerClosed);
    EXPECT_EQ(dialogs.dipSwitchWindows(), 1);
    EXPECT_EQ(adapter.rebootCount(), 0);
    EXPECT_FALSE(connection().isOpen());
}

// A window's Apply goes through the transaction: each setting it sends ends written or not, by
// what the adapter did with its command.
struct WindowWriteCase
{
    const char* name;
    simulator::Faults faults;
    TransactionResult::Status status;
    // result.outcome() can succeed while status is Failed, as when only the SSID was refused and
    // the save still happened.
    bool outcomeSucceeded;
    // Changed keys expected to end NotWritten; every other changed key must end
    // WrittenNotVerified.
    std::vector<SettingKey> notWritten;
};

std::ostream& operator<<(std::ostream& out, const WindowWriteCase& c)
{
    return out << c.name;
}

class WindowWriteTest : public NetworkSettingsTest,
                        public ::testing::WithParamInterface<WindowWriteCase>
{};

// The plan from networkWrite lists Ssid, Dhcp and Key as changed and join and chan as touched
// commands with no key. Auth reaches the change map as "wpa" without being in the changed list.
TEST_P(WindowWriteTest, everySettingSentEndsWrittenOrNot)
{
    const WindowWriteCase& c = GetParam();
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));
    adapter.setFaults(c.faults);
    NetworkSettings settings;
    settings.ssid = QStringLiteral("Cafe");
    settings.authentication = SecurityClass::Wpa;
    settings.key = QStringLiteral("passphrase");

    const TransactionResult result =
        runPlannedWrite(connection(), Address, networkWrite(settings), applyContext());

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.outcome().succeeded(), c.outcomeSucceeded);
    // The window sends every field; "join" and "chan" carry no setting of their own.
    EXPECT_EQ(result.plan.changed,
              (QList<SettingKey>{SettingKey::Ssid, SettingKey::Dhcp, SettingKey::Key}));
    ASSERT_EQ(result.plan.touched.size(), 2);
    EXPECT_EQ(result.plan.touched[0].name, QStringLiteral("join"));
    EXPECT_EQ(result.plan.touched[1].name, QStringLiteral("chan"));
    EXPECT_EQ(std::get<QString>(result.change.at(SettingKey::Auth)), QStringLiteral("wpa"));
    for (const SettingKey key : result.plan.changed) {
        const bool notWritten =
            std::find(c.notWritten.begin(), c.notWritten.end(), key) != c.notWritten.end();
        // Accepted keys must be WrittenNotVerified. The descriptor name labels a failing key in
        // the report.
        EXPECT_EQ(result.settings.at(key),
                  notWritten ? SettingState::NotWritten : SettingState::WrittenNotVerified)
            << descriptorOf(key).name.toString().toStdString();
    }
}

// In dhcpRefused the SSID, sent before the DHCP command, still ends NotWritten, because nothing
// after it is saved.
INSTANTIATE_TEST_SUITE_P(
    Writes, WindowWriteTest,
    ::testing::Values(
        WindowWriteCase{"allAccepted", {}, TransactionResult::Status::Written, true, {}},
        // Saved without the name: the rest is in force, the network is not.
        WindowWriteCase{"nameRefused",
                        refusing("set wlan ssid"),
                        TransactionResult::Status::Failed,
                        true,
                        {SettingKey::Ssid}},
        // Nothing is saved after a refused DHCP choice.
        WindowWriteCase{"dhcpRefused",
                        refusing("set ip dhcp"),
                        TransactionResult::Status::Failed,
                        false,
                        {SettingKey::Ssid, SettingKey::Dhcp, SettingKey::Key}}),
    [](const ::testing::TestParamInfo<WindowWriteCase>& info) {
        return std::string(info.param.name);
    });

// What the adapter refuses of the network name, the channel or the passphrase does not end the
// Apply: it is saved and the adapter rebooted, and the outcome lists what was not stored.
struct RefusalCase
{
    const char* name;
    // Command prefix the adapter answers with an error.
    const char* refused;
    std::vector<std::string> lines; // what the adapter received
    // Full commands expected in outcome.notStored, compared after masking.
    QStringList notStored;
    // What the adapter holds after its reboot.
    int join;
    int channel;
    std::string ssid;
    std::string phrase;
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c)
{
    return out << c.name;
}

class NetworkRefusalTest : public NetworkSettingsTest,
                           public ::testing::WithParamInterface<RefusalCase>
{};

// The adapter starts on channel 6 with SSID "Home" and DHCP off. Each stored field therefore shows
// whether its command took effect, and DHCP must end on because its command is never refused.
TEST_P(NetworkRefusalTest, refusedSettingIsListedAsNotStoredAndTheApplyGoesOn)
{
    const RefusalCase& c = GetParam();
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.dhcp = false;
    config.settings.channel = 6;
    config.settings.ssid = "Home";
    simulator::Adapter& adapter = startAdapter(config);
    adapter.setFaults(refusing(c.refused));
    NetworkSettings settings;
    settings.ssid = QStringLiteral("Cafe");
    settings.authentication = SecurityClass::Wpa;
    settings.key = QStringLiteral("passphrase");

    const Outcome outcome = writeNetworkSettings(connection(), Address, settings);

    EXPECT_TRUE(outcome.succeeded());
    EXPECT_EQ(outcome.notStored, maskedCommands(c.notStored));
    // A refused command must not also count as acknowledged.
    for (const QString& command : c.notStored)
        EXPECT_FALSE(outcome.acknowledged.contains(maskedCommand(command)))
            << command.toStdString();
    EXPECT_EQ(linesOfLastConnection(adapter), c.lines);
    EXPECT_TRUE(dialogs.events().isEmpty());
    // What the adapter accepted is stored; what it refused, or was not sent, stays as it was.
    EXPECT_TRUE(rebootedAndBack(adapter));
    const simulator::ModuleSettings stored = adapter.storedSettings();
    EXPECT_TRUE(stored.dhcp);
    EXPECT_EQ(stored.join, c.join);
    EXPECT_EQ(stored.channel, c.channel);
    EXPECT_EQ(stored.ssid, c.ssid);
    EXPECT_EQ(stored.phrase, c.phrase);
}

// A refused join lists the unsent chan and ssid commands as not stored and leaves join 7, channel
// 6 and "Home". A refused channel skips only the SSID. A refused name stores channel 0. A refused
// phrase keeps "Cafe" but leaves the phrase empty.
INSTANTIATE_TEST_SUITE_P(
    Refusals, NetworkRefusalTest,
    ::testing::Values(
        // The channel and the name are not sent to a network that cannot be joined.
        RefusalCase{"join",
                    "set wlan join",
                    {"set wlan join 1", "set ip dhcp 1", "set wlan phrase passphrase", "save",
                     "show io", "reboot"},
                    {"set wlan join 1", "set wlan chan 0", "set wlan ssid Cafe"},
                    7,
                    6,
                    "Home",
                    "passphrase"},
        RefusalCase{"channel",
                    "set wlan chan",
                    {"set wlan join 1", "set wlan chan 0", "set ip dhcp 1",
                     "set wlan phrase passphrase", "save", "show io", "reboot"},
                    {"set wlan chan 0", "set wlan ssid Cafe"},
                    1,
                    6,
                    "Home",
                    "passphrase"},
        RefusalCase{"networkName",
                    "set wlan ssid",
                    {"set wlan join 1", "set wlan chan 0", "set wlan ssid Cafe", "set ip dhcp 1",
                     "set wlan phrase passphrase", "save", "show io", "reboot"},
                    {"set wlan ssid Cafe"},
                    1,
                    0,
                    "Home",
                    "passphrase"},
        RefusalCase{"phrase",
                    "set wlan phrase",
                    {"set wlan join 1", "set wlan chan 0", "set wlan ssid Cafe", "set ip dhcp 1",
                     "set wlan phrase passphrase", "save", "show io", "reboot"},
                    {"set wlan phrase passphrase"},
                    1,
                    0,
                    "Cafe",
                    ""}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

struct UnsendableCase
{
    const char* name;
    const char* ssid;
    const char* key;
    const char* unsent;   // the command that could not be sent
    std::string lastLine; // the last line the adapter received
};

std::ostream& operator<<(std::ostream& out, const UnsendableCase& c)
{
    return out << c.name;
}

class UnsendableLineTest : public NetworkSettingsTest,
                           public ::testing::WithParamInterface<UnsendableCase>
{};

// A name or key the locale's character set cannot carry is never sent, and the Apply fails
// instead of reporting a success without it.
TEST_P(UnsendableLineTest, failsInsteadOfReportingSuccess)
{
    const UnsendableCase& c = GetParam();
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));
    // A second connection with an ISO-8859-1 charset, sharing the fixture's dialogs, selection and
    // command port. Text outside Latin-1 therefore fails while being encoded, not at the adapter.
    ModuleConnection latin1(dialogs, selected, LocaleCharset("ISO-8859-1"), testTiming(),
                            simulated->commandPort());
    NetworkSettings settings;
    settings.ssid = QString::fromUtf8(c.ssid);
    settings.authentication = SecurityClass::Wpa;
    settings.key = QString::fromUtf8(c.key);

    const Outcome outcome = writeNetworkSettings(latin1, Address, settings);

    EXPECT_EQ(outcome.failedStep, FailedStep::Command);
    EXPECT_EQ(outcome.command, maskedCommand(QString::fromUtf8(c.unsent)));
    // SendFailed means the line never left: the adapter's last line is the one before it, and no
    // reboot follows.
    EXPECT_EQ(outcome.link, Link::SendFailed);
    EXPECT_EQ(lastOf(linesOfLastConnection(adapter)), c.lastLine);
    EXPECT_EQ(adapter.rebootCount(), 0);
}

// For the phrase the last line received is "set ip dhcp 1"; for the name it is "set wlan chan 0",
// each being the command just before the unsendable one.
INSTANTIATE_TEST_SUITE_P(
    Latin1, UnsendableLineTest,
    ::testing::Values(UnsendableCase{"phrase", "Cafe", "鍵のフレーズ",
                                     "set wlan phrase 鍵のフレーズ", "set ip dhcp 1"},
                      UnsendableCase{"networkName", "カフェ", "passphrase", "set wlan ssid カフェ",
                                     "set wlan chan 0"}),
    [](const ::testing::TestParamInfo<UnsendableCase>& info) {
        return std::string(info.param.name);
    });

struct ApplyFailureCase
{
    const char* name;
    simulator::Faults faults;
    // With DIP switch 1 left on, the write is expected to open the switch window 10 times.
    bool dipSwitchOn;
    std::string lastCommand;
    FailedStep failedStep;
    const char* failedCommand;
    LinkResult link;
};

std::ostream& operator<<(std::ostream& out, const ApplyFailureCase& c)
{
    return out << c.name;
}

class NetworkApplyFailureTest : public NetworkSettingsTest,
                                public ::testing::WithParamInterface<ApplyFailureCase>
{};

// These failures end the Apply at the failing command. Nothing is listed as not stored, the
// connection closes and the adapter never reboots.
TEST_P(NetworkApplyFailureTest, failureIsReportedAndNothingFollowsIt)
{
    const ApplyFailureCase& c = GetParam();
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.dipSwitch1 = c.dipSwitchOn;
    simulator::Adapter& adapter = startAdapter(config);
    adapter.setFaults(c.faults);

    const Outcome outcome = writeNetworkSettings(connection(), Address, fixedAddress());

    EXPECT_EQ(lastOf(linesOfLastConnection(adapter)), c.lastCommand);
    EXPECT_EQ(outcome.failedStep, c.failedStep);
    EXPECT_EQ(outcome.command, maskedCommand(QLatin1String(c.failedCommand)));
    EXPECT_EQ(outcome.link, c.link);
    EXPECT_TRUE(outcome.notStored.isEmpty()) << outcome.notStored.join(u'|').toStdString();
    EXPECT_FALSE(connection().isOpen());
    EXPECT_EQ(adapter.rebootCount(), 0);
    EXPECT_EQ(dialogs.dipSwitchWindows(), c.dipSwitchOn ? 10 : 0);
}

// A refused address or key ends the Apply with ErrorReply, unlike a refused name, channel or
// phrase. savingWithoutStoring makes the save itself fail as step Save.
INSTANTIATE_TEST_SUITE_P(
    Faults, NetworkApplyFailureTest,
    ::testing::Values(ApplyFailureCase{"addressRefused", refusing("set ip address"), false,
                                       "set ip address 192.168.1.20", FailedStep::Command,
                                       "set ip address 192.168.1.20", Link::ErrorReply},
                      ApplyFailureCase{"keyRefused", refusing("set wlan key"), false,
                                       "set wlan key 0123456789", FailedStep::Command,
                                       "set wlan key 0123456789", Link::ErrorReply},
                      ApplyFailureCase{"saveWithoutStoring", savingWithoutStoring(), false, "save",
                                       FailedStep::Save, "save", Link::ErrorReply},
                      // A connection that breaks is no refusal: the Apply ends at that command.
                      ApplyFailureCase{"connectionBreaksAtTheJoin",
                                       [] {
                                           // The first command of the fixedAddress write is the
                                           // join, so the link drops there.
                                           simulator::Faults faults;
                                           faults.closeAfterCommands = 0;
                                           return faults;
                                       }(),
                                       false, "set wlan join 1", FailedStep::Command,
                                       "set wlan join 1", Link::PeerClosed},
                      ApplyFailureCase{"dipSwitchLeftOn",
                                       {},
                                       true,
                                       "show io",
                                       FailedStep::DipSwitch,
                                       "show io",
                                       Link::Success}),
    [](const ::testing::TestParamInfo<ApplyFailureCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
