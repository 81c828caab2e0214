#include "resources/texttable.h"
#include "settings/adapterconfiguration.h"
#include "support/simulatedadapters.h"

#include <ostream>

// Every value of a configuration, so that a failed comparison shows which one differs.
static void PrintTo(const AdapterConfiguration& c, std::ostream* out)
{
    const auto number = [](const std::optional<int>& value) {
        return value ? std::to_string(*value) : std::string("-");
    };
    *out << "{ver " << c.firmwareVersion.toStdString() << ", mac " << c.mac.toStdString()
         << ", dhcp " << c.dhcp << ", ip " << c.address.toStdString() << ", nm "
         << c.netmask.toStdString() << ", gw " << c.gateway.toStdString() << ", ssid "
         << c.ssid.toStdString() << ", join " << number(c.joinMode) << ", chan "
         << number(c.channel) << ", auth "
         << (c.authentication ? std::to_string(static_cast<int>(*c.authentication)) : "-")
         << ", baud " << number(c.baudRate) << ", parity "
         << (c.parity ? std::to_string(*c.parity) : "-") << ", flow "
         << (c.flowControl ? std::to_string(*c.flowControl) : "-") << ", password "
         << (c.password ? c.password->toStdString() : "-") << ", match "
         << number(c.terminateCharacter) << ", size " << number(c.receiveSize) << ", timer "
         << number(c.flushTimer) << ", open " << c.connectString.toStdString() << ", close "
         << c.disconnectString.toStdString() << ", remote " << c.clientConnectString.toStdString()
         << ", lease " << number(c.leaseSeconds) << "}";
}

namespace {

class CurrentSettingsTest : public SimulatedAdapters
{
protected:
    ConfigurationRead read(const QList<SettingsQuery>& queries = allSettingsQueries())
    {
        return readConfiguration(connection(), QStringLiteral("127.0.0.2"), queries);
    }
};

TEST_F(CurrentSettingsTest, everySettingIsReadInQueryOrderFromOneConnection)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.dhcp = false;
    config.settings.netmask = "255.255.0.0";
    config.settings.gateway = "127.0.0.1";
    config.settings.ssid = "Office Net";
    config.settings.baudrate = 115200;
    config.settings.flow = 0x21;
    config.settings.password = "secret";
    config.settings.openString = "*OPEN*";
    config.settings.remoteString = "hello";
    config.settings.flushSize = 1420;
    config.settings.matchChar = 13;
    config.settings.flushTimer = 5000;
    config.settings.leaseSeconds = 5399;
    simulator::Adapter& adapter = startAdapter(config);
    dialogs.answerPasswordWith(QStringLiteral("secret"));

    const ConfigurationRead result = read();

    EXPECT_TRUE(result.outcome.succeeded());
    AdapterConfiguration expected;
    expected.firmwareVersion = QStringLiteral("4.00.1");
    expected.dhcp = false;
    expected.address = QStringLiteral("127.0.0.2");
    expected.netmask = QStringLiteral("255.255.0.0");
    expected.gateway = QStringLiteral("127.0.0.1");
    expected.ssid = QStringLiteral("Office Net");
    expected.joinMode = 7;
    expected.channel = 0;
    expected.authentication = SecurityClass::None;
    expected.baudRate = 115200;
    expected.parity = Serial::EvenParity;
    expected.flowControl = Serial::HardwareFlowControl;
    expected.password = QStringLiteral("secret");
    expected.terminateCharacter = 13;
    expected.receiveSize = 1420;
    expected.flushTimer = 5000;
    expected.connectString = QStringLiteral("*OPEN*");
    expected.clientConnectString = QStringLiteral("hello");
    expected.leaseSeconds = 5399;
    // Nothing the queries did not report: no MAC, no disconnect string.
    EXPECT_EQ(result.configuration, expected);
    EXPECT_EQ(receivedTexts(adapter),
              (std::vector<std::string>{"secret", "$$$", "ver", "get ip", "get wlan", "get uart",
                                        "get opt", "get comm", "get dns"}));
    // One opening: the link always connects twice and talks over the second connection.
    EXPECT_EQ(connectionCount(adapter), 2);
    EXPECT_FALSE(connection().isOpen());
    EXPECT_EQ(dialogs.events(), QStringList{QStringLiteral("password")});
    // Reading writes nothing.
    EXPECT_EQ(adapter.storedSettings(), config.settings);
}

TEST_F(CurrentSettingsTest, missingKeysShowWhatAnEmptyValueGives)
{
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));
    simulator::Faults faults;
    faults.omittedKeys = {"Lease", "MatchChar", "Password", "SSID", "OPEN"};
    adapter.setFaults(faults);

    const ConfigurationRead result = read();

    ASSERT_TRUE(result.outcome.succeeded());
    const AdapterConfiguration& values = result.configuration;
    EXPECT_EQ(values.leaseSeconds, std::nullopt);
    EXPECT_EQ(values.terminateCharacter, std::nullopt);
    EXPECT_EQ(values.password, std::nullopt);
    EXPECT_EQ(values.connectString, QString());
    EXPECT_EQ(values.ssid, QString());
    EXPECT_EQ(leaseHoursText(values.leaseSeconds), QStringLiteral("0"));
    EXPECT_EQ(terminateCharacterText(values.terminateCharacter), QStringLiteral("0 h"));
    EXPECT_EQ(stringOrNotSet(values.connectString), text(TextId::NotSet));
    // The keys still reported are read all the same.
    EXPECT_EQ(values.receiveSize, 64);
    EXPECT_EQ(values.joinMode, 7);
}

TEST_F(CurrentSettingsTest, uartReplyOutsideItsLayoutLeavesBothSerialFieldsEmpty)
{
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));
    simulator::Faults faults;
    faults.omittedKeys = {"Baudrate"};
    adapter.setFaults(faults);

    const ConfigurationRead result = read();

    ASSERT_TRUE(result.outcome.succeeded());
    EXPECT_EQ(result.configuration.baudRate, std::nullopt);
    EXPECT_EQ(result.configuration.parity, std::nullopt);
    EXPECT_EQ(result.configuration.flowControl, std::nullopt);
    EXPECT_EQ(result.configuration.flushTimer, 5);
}

TEST_F(CurrentSettingsTest, versionTokenWithoutCommaLeavesTheVersionEmptyAndReadsOn)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.firmwareVersion = "4.00.1 beta";
    simulator::Adapter& adapter = startAdapter(config);

    const ConfigurationRead result = read();

    EXPECT_TRUE(result.outcome.succeeded());
    EXPECT_EQ(result.configuration.firmwareVersion, QString());
    EXPECT_EQ(firstOf(linesOfLastConnection(adapter)), "ver");
    EXPECT_EQ(lastOf(linesOfLastConnection(adapter)), "get dns");
    EXPECT_EQ(result.configuration.leaseSeconds, 86400);
}

// "get comm" reports the disconnect string before the connect string; a disconnect string that
// holds the connect string's key must not be read as the connect string.
TEST_F(CurrentSettingsTest, eachStringIsReadFromItsOwnLine)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.openString = "*HELLO*";
    config.settings.closeString = "*REOPEN*";
    simulator::Adapter& adapter = startAdapter(config);

    const ConfigurationRead result = read({SettingsQuery::Connections});

    ASSERT_TRUE(result.outcome.succeeded());
    EXPECT_EQ(result.configuration.connectString, QStringLiteral("*HELLO*"));
    EXPECT_EQ(result.configuration.disconnectString, QStringLiteral("*REOPEN*"));
    EXPECT_EQ(linesOfLastConnection(adapter), std::vector<std::string>{"get comm"});
}

TEST_F(CurrentSettingsTest, noReplyToGetCommEndsTheReadAndReportsTheFailedQuery)
{
    simulator::Adapter& adapter = addAdapter(adapterAt("127.0.0.2"));
    Timing timing = testTiming();
    timing.replyWait = milliseconds(300);
    start(timing);
    simulator::Faults faults;
    faults.silentOnCommand = "get comm";
    adapter.setFaults(faults);

    const ConfigurationRead result = read();

    EXPECT_EQ(result.outcome.failedStep, FailedStep::Query);
    EXPECT_EQ(result.outcome.command, QStringLiteral("get comm"));
    EXPECT_EQ(result.outcome.link, Link::Timeout);
    // The queries before "get comm" were taken; its own and "get dns" never.
    EXPECT_EQ(result.configuration.firmwareVersion, QStringLiteral("4.00.1"));
    EXPECT_EQ(result.configuration.baudRate, 9600);
    EXPECT_EQ(result.configuration.receiveSize, std::nullopt);
    EXPECT_EQ(result.configuration.leaseSeconds, std::nullopt);
    EXPECT_EQ(lastOf(receivedTexts(adapter)), "get comm");
    EXPECT_FALSE(connection().isOpen());
    EXPECT_TRUE(lastClose(adapter).has_value());
}

TEST_F(CurrentSettingsTest, failedOpeningReportsTheRejectedPasswordAndSendsNoQuery)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.password = "secret";
    simulator::Adapter& adapter = startAdapter(config);
    // The prompt is closed without a password.

    const ConfigurationRead result = read();

    EXPECT_EQ(result.outcome.failedStep, FailedStep::Open);
    EXPECT_EQ(result.outcome.openFailure, OpenFailure::PasswordRejected);
    EXPECT_EQ(result.configuration, AdapterConfiguration{});
    EXPECT_EQ(dialogs.events(), QStringList{QStringLiteral("password")});
    for (const std::string& line : receivedTexts(adapter))
        EXPECT_NE(line, "ver");
}

TEST_F(CurrentSettingsTest, adapterClosingMidwayEndsTheRead)
{
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));
    simulator::Faults faults;
    faults.closeAfterCommands = 3; // "ver", "get ip" and "get wlan" are answered
    adapter.setFaults(faults);

    const ConfigurationRead result = read();

    EXPECT_EQ(result.outcome.failedStep, FailedStep::Query);
    EXPECT_EQ(result.outcome.command, QStringLiteral("get uart"));
    EXPECT_EQ(result.outcome.link, Link::PeerClosed);
    EXPECT_EQ(result.configuration.joinMode, 7);
    EXPECT_EQ(result.configuration.baudRate, std::nullopt);
    EXPECT_FALSE(connection().isOpen());
}

} // namespace
