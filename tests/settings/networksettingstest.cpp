#include "settings/networksettings.h"

#include "resources/texttable.h"
#include "support/simulatedadapters.h"

namespace {

const QString Address = QStringLiteral("127.0.0.2");

TEST(AddressPartsTest, leadingDigitsOfTheFirstFourPiecesInTheirLowEightBits)
{
    const std::pair<const char*, AddressParts> cases[] = {
        {"192.168.1.20", {192, 168, 1, 20}},
        {"300.1.2.3", {44, 1, 2, 3}},
        {"1.2", {1, 2, 0, 0}},
        {"", {0, 0, 0, 0}},
        {"a.b7.7c.-1", {0, 0, 7, 255}},
        {"10.0.0.1.99", {10, 0, 0, 1}},
    };
    for (const auto& [value, parts] : cases)
        EXPECT_EQ(addressParts(QString::fromLatin1(value)), parts) << value;
    EXPECT_EQ(addressText({192, 168, 0, 5}), QStringLiteral("192.168.0.5"));
}

using NetworkSettingsTest = SimulatedAdapters;

TEST_F(NetworkSettingsTest, readTakesTheDhcpChoiceAndTheThreeAddresses)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.dhcp = false;
    config.settings.netmask = "255.255.0.0";
    config.settings.gateway = "300.1.2.3";
    startAdapter(config);

    NetworkSettings read;
    ASSERT_TRUE(readNetworkSettings(connection(), Address, read));

    EXPECT_EQ(read.dhcpChoice, NetworkSettings::DhcpInvalid);
    EXPECT_EQ(read.address, (AddressParts{127, 0, 0, 2}));
    EXPECT_EQ(read.netmask, (AddressParts{255, 255, 0, 0}));
    EXPECT_EQ(read.gateway, (AddressParts{44, 1, 2, 3}));
    EXPECT_FALSE(connection().isOpen());
}

TEST_F(NetworkSettingsTest, onlyDhcpOffSelectsAFixedAddress)
{
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));
    NetworkSettings read;
    ASSERT_TRUE(readNetworkSettings(connection(), Address, read));
    EXPECT_EQ(read.dhcpChoice, NetworkSettings::DhcpValid);

    simulator::Faults faults;
    faults.omittedKeys = {"DHCP"};
    adapter.setFaults(faults);
    read.dhcpChoice = NetworkSettings::DhcpInvalid;
    ASSERT_TRUE(readNetworkSettings(connection(), Address, read));
    EXPECT_EQ(read.dhcpChoice, NetworkSettings::DhcpValid);
}

TEST_F(NetworkSettingsTest, failedReadShowsTheMessage)
{
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));
    simulator::Faults faults;
    faults.closeAfterCommands = 0;
    adapter.setFaults(faults);

    NetworkSettings read;
    EXPECT_FALSE(readNetworkSettings(connection(), Address, read));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::ReadFailed)});
    EXPECT_FALSE(connection().isOpen());
}

struct FieldCase
{
    const char* name;
    NetworkFields fields;
    QString manualSsid;
    QString key;
    NetworkCheck outcome;
    QString message; // empty: none
};

std::ostream& operator<<(std::ostream& out, const FieldCase& c)
{
    return out << c.name;
}

class NetworkCheckTest : public ::testing::TestWithParam<FieldCase>
{};

TEST_P(NetworkCheckTest, fieldsAreCheckedInOrderUntilTheFirstRefusal)
{
    const FieldCase& c = GetParam();
    NetworkSettings settings;
    settings.manualSsid = c.manualSsid;
    settings.key = c.key;
    RecordingDialogs dialogs;

    EXPECT_EQ(checkNetworkFields(dialogs, settings, c.fields), c.outcome);

    if (c.message.isEmpty()) {
        EXPECT_TRUE(dialogs.messages().isEmpty());
    } else {
        ASSERT_EQ(dialogs.messages().size(), 1);
        EXPECT_EQ(dialogs.messages().front().text, c.message);
        EXPECT_EQ(dialogs.messages().front().style, MessageStyle::Plain);
    }
}

QString empty(TextId label)
{
    return text(label) + text(TextId::SuffixEmpty);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, NetworkCheckTest,
    ::testing::Values(
        FieldCase{"allWhole", {{4, 4, 4}, false, true, 2}, {}, "key", NetworkCheck::Passed, {}},
        FieldCase{"blankAddressPartEvenWithDhcp",
                  {{3, 4, 4}, false, false, 2},
                  {},
                  {},
                  NetworkCheck::Refused,
                  empty(TextId::IpAddress)},
        FieldCase{"blankGateway",
                  {{4, 4, 0}, false, false, 2},
                  {},
                  {},
                  NetworkCheck::Refused,
                  empty(TextId::DefaultGateway)},
        FieldCase{"emptyManualSsid",
                  {{4, 4, 4}, true, false, 2},
                  {},
                  {},
                  NetworkCheck::Refused,
                  empty(TextId::Ssid)},
        FieldCase{"manualSsidNotExaminedWhileFromTheList",
                  {{4, 4, 4}, false, false, 2},
                  {},
                  {},
                  NetworkCheck::Passed,
                  {}},
        FieldCase{"emptyListStopsSilentlyWithATypedSsid",
                  {{4, 4, 4}, true, true, 0},
                  "Typed",
                  {},
                  NetworkCheck::NothingToApply,
                  {}},
        FieldCase{"emptyKeyWhileKeyed",
                  {{4, 4, 4}, false, true, 2},
                  {},
                  {},
                  NetworkCheck::Refused,
                  empty(TextId::KeyOrPassphrase)},
        FieldCase{"keyNotExaminedForAnOpenNetwork",
                  {{4, 4, 4}, false, false, 2},
                  {},
                  {},
                  NetworkCheck::Passed,
                  {}}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

NetworkSettings fixedAddress()
{
    NetworkSettings settings;
    settings.dhcpChoice = NetworkSettings::DhcpInvalid;
    settings.address = {192, 168, 1, 20};
    settings.netmask = {255, 255, 255, 0};
    settings.gateway = {192, 168, 1, 1};
    settings.authentication = static_cast<int>(SecurityClass::Wep);
    settings.key = QStringLiteral("0123456789");
    return settings;
}

TEST_F(NetworkSettingsTest, fixedAddressWithWepIsStoredAndTheAdapterRebooted)
{
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));

    EXPECT_EQ(writeNetworkSettings(connection(), Address, fixedAddress(), QStringLiteral("Office")),
              ApplyResult::Saved);

    EXPECT_EQ(
        linesOfLastConnection(adapter),
        (std::vector<std::string>{"set wlan join 1", "set wlan chan 0", "set wlan ssid Office",
                                  "set ip dhcp 0", "set ip address 192.168.1.20",
                                  "set ip netmask 255.255.255.0", "set ip gateway 192.168.1.1",
                                  "set wlan key 0123456789", "save", "show io", "reboot"}));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::SettingsChanged)});
    EXPECT_TRUE(rebootedAndBack(adapter));
    const simulator::ModuleSettings stored = adapter.storedSettings();
    EXPECT_EQ(stored.join, 1);
    EXPECT_EQ(stored.ssid, "Office");
    EXPECT_FALSE(stored.dhcp);
    EXPECT_EQ(stored.ipAddress, "192.168.1.20");
    EXPECT_EQ(stored.netmask, "255.255.255.0");
    EXPECT_EQ(stored.gateway, "192.168.1.1");
    EXPECT_EQ(stored.key, "0123456789");
}

TEST_F(NetworkSettingsTest, dhcpWithWpaSendsNoAddressAndThePhrase)
{
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));
    NetworkSettings settings;
    settings.authentication = static_cast<int>(SecurityClass::Wpa);
    settings.key = QStringLiteral("passphrase");

    EXPECT_EQ(writeNetworkSettings(connection(), Address, settings, QStringLiteral("Cafe")),
              ApplyResult::Saved);

    EXPECT_EQ(linesOfLastConnection(adapter),
              (std::vector<std::string>{"set wlan join 1", "set wlan chan 0", "set wlan ssid Cafe",
                                        "set ip dhcp 1", "set wlan phrase passphrase", "save",
                                        "show io", "reboot"}));
    EXPECT_TRUE(rebootedAndBack(adapter));
    EXPECT_TRUE(adapter.storedSettings().dhcp);
    EXPECT_EQ(adapter.storedSettings().phrase, "passphrase");
}

TEST_F(NetworkSettingsTest, refusedJoinSkipsChannelAndNameAndStillSucceeds)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.dhcp = false;
    config.settings.channel = 6;
    config.settings.ssid = "Home";
    simulator::Adapter& adapter = startAdapter(config);
    const simulator::ModuleSettings before = adapter.storedSettings();
    simulator::Faults faults;
    faults.errorOnCommand = "set wlan join";
    adapter.setFaults(faults);

    EXPECT_EQ(writeNetworkSettings(connection(), Address, {}, QStringLiteral("Cafe")),
              ApplyResult::Saved);

    EXPECT_EQ(linesOfLastConnection(adapter),
              (std::vector<std::string>{"set wlan join 1", "set ip dhcp 1", "save", "show io",
                                        "reboot"}));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::SettingsChanged)});
    // What the adapter accepted is stored; the network it refused to join stays as it was.
    EXPECT_TRUE(rebootedAndBack(adapter));
    const simulator::ModuleSettings stored = adapter.storedSettings();
    EXPECT_TRUE(stored.dhcp);
    EXPECT_EQ(stored.join, before.join);
    EXPECT_EQ(stored.channel, 6);
    EXPECT_EQ(stored.ssid, "Home");
}

TEST_F(NetworkSettingsTest, refusedPhraseDoesNotEndTheApply)
{
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));
    simulator::Faults faults;
    faults.errorOnCommand = "set wlan phrase";
    adapter.setFaults(faults);
    NetworkSettings settings;
    settings.authentication = static_cast<int>(SecurityClass::Wpa);
    settings.key = QStringLiteral("passphrase");

    EXPECT_EQ(writeNetworkSettings(connection(), Address, settings, QStringLiteral("Cafe")),
              ApplyResult::Saved);
    EXPECT_EQ(lastOf(linesOfLastConnection(adapter)), "reboot");
}

struct UnsendableCase
{
    const char* name;
    const char* ssid;
    const char* key;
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
    ModuleConnection latin1(dialogs, selected, LocaleCharset("ISO-8859-1"), testTiming(),
                            simulated->commandPort());
    NetworkSettings settings;
    settings.authentication = static_cast<int>(SecurityClass::Wpa);
    settings.key = QString::fromUtf8(c.key);

    EXPECT_EQ(writeNetworkSettings(latin1, Address, settings, QString::fromUtf8(c.ssid)),
              ApplyResult::Failed);

    EXPECT_EQ(lastOf(linesOfLastConnection(adapter)), c.lastLine);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::SaveFailed)});
    EXPECT_EQ(adapter.rebootCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Latin1, UnsendableLineTest,
    ::testing::Values(UnsendableCase{"phrase", "Cafe", "鍵のフレーズ", "set ip dhcp 1"},
                      UnsendableCase{"networkName", "カフェ", "passphrase", "set wlan chan 0"}),
    [](const ::testing::TestParamInfo<UnsendableCase>& info) {
        return std::string(info.param.name);
    });

struct ApplyFailureCase
{
    const char* name;
    simulator::Faults faults;
    bool dipSwitchOn;
    std::string lastCommand;
};

std::ostream& operator<<(std::ostream& out, const ApplyFailureCase& c)
{
    return out << c.name;
}

class NetworkApplyFailureTest : public NetworkSettingsTest,
                                public ::testing::WithParamInterface<ApplyFailureCase>
{};

TEST_P(NetworkApplyFailureTest, failureIsReportedAndNothingFollowsIt)
{
    const ApplyFailureCase& c = GetParam();
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.dipSwitch1 = c.dipSwitchOn;
    simulator::Adapter& adapter = startAdapter(config);
    adapter.setFaults(c.faults);

    EXPECT_EQ(writeNetworkSettings(connection(), Address, fixedAddress(), QStringLiteral("Office")),
              ApplyResult::Failed);

    EXPECT_EQ(lastOf(linesOfLastConnection(adapter)), c.lastCommand);
    ASSERT_FALSE(dialogs.messageTexts().isEmpty());
    EXPECT_EQ(dialogs.messageTexts().back(), text(TextId::SaveFailed));
    EXPECT_FALSE(connection().isOpen());
    EXPECT_EQ(adapter.rebootCount(), 0);
    EXPECT_EQ(dialogs.dipSwitchWindows(), c.dipSwitchOn ? 10 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, NetworkApplyFailureTest,
    ::testing::Values(ApplyFailureCase{"addressRefused", refusing("set ip address"), false,
                                       "set ip address 192.168.1.20"},
                      ApplyFailureCase{"keyRefused", refusing("set wlan key"), false,
                                       "set wlan key 0123456789"},
                      ApplyFailureCase{"saveWithoutStoring", savingWithoutStoring(), false, "save"},
                      ApplyFailureCase{"dipSwitchLeftOn", {}, true, "show io"}),
    [](const ::testing::TestParamInfo<ApplyFailureCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
