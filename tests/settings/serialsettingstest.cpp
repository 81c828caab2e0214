/*
 * Tests reading and writing an adapter's serial line through a simulated adapter at 127.0.0.2. A
 * read sends one "get uart" over a connection opened beforehand and turns the reported rate and
 * flow flags into a SerialLine. A write sends the baud and flow commands, then saves. In
 * main-window mode it then reboots and closes; in easy-setup mode it saves silently and leaves the
 * connection open. A rate outside the offered list is refused before connecting unless it equals
 * the rate that was read.
 */
#include "settings/serialsettings.h"

#include "support/simulatedadapters.h"

namespace {

const QString Address = QStringLiteral("127.0.0.2");

using SerialSettingsTest = SimulatedAdapters;

struct ReadCase
{
    const char* name;
    int baudrate;
    // Raw flags the adapter reports, set directly in its settings.
    unsigned flow;
    Serial::Parity parity;
    Serial::FlowControl flowControl;
    int baudIndex; // the row the window selects
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c)
{
    return out << c.name;
}

class SerialReadTest : public SerialSettingsTest, public ::testing::WithParamInterface<ReadCase>
{};

// readSerialLine works on an already opened connection and must close it; lastClose shows the
// adapter saw that close.
TEST_P(SerialReadTest, readOverTheOpenedConnectionSelectsTheChoicesAndCloses)
{
    const ReadCase& c = GetParam();
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.baudrate = c.baudrate;
    config.settings.flow = c.flow;
    simulator::Adapter& adapter = startAdapter(config);
    ASSERT_EQ(connection().openCommandMode(Address, false), Link::Success);

    const ConfigurationRead read = readSerialLine(connection());

    EXPECT_TRUE(read.outcome.succeeded());
    const SerialLine line = serialLineOf(read.configuration);
    EXPECT_EQ(line, (SerialLine{c.baudrate, c.parity, c.flowControl}));
    // The index comes from baudRateChoices for the rate read, so an unlisted rate lands one past
    // the offered rates.
    EXPECT_EQ(baudRateChoices(line.baudRate).indexOf(line.baudRate), c.baudIndex);
    EXPECT_FALSE(connection().isOpen());
    EXPECT_TRUE(lastClose(adapter).has_value());
    EXPECT_EQ(linesOfLastConnection(adapter), std::vector<std::string>{"get uart"});
}

// By these rows 0x31 reads as odd parity with hardware flow, 0x20 as even with none, 0x10 alone as
// no parity, 0x1 alone as hardware flow and 0x2 alone as no flow control. Index 8 for 14400 is one
// past 230400 at 7.
INSTANTIATE_TEST_SUITE_P(
    Replies, SerialReadTest,
    ::testing::Values(
        ReadCase{"oddHardware", 115200, 0x31, Serial::OddParity, Serial::HardwareFlowControl, 6},
        ReadCase{"evenNone", 2400, 0x20, Serial::EvenParity, Serial::NoFlowControl, 0},
        ReadCase{"oddBitWithoutParity", 230400, 0x10, Serial::NoParity, Serial::NoFlowControl, 7},
        ReadCase{"flowBitAlone", 2400, 0x1, Serial::NoParity, Serial::HardwareFlowControl, 0},
        ReadCase{"noFlags", 115200, 0x0, Serial::NoParity, Serial::NoFlowControl, 6},
        ReadCase{"secondBitIsNoFlowControl", 9600, 0x2, Serial::NoParity, Serial::NoFlowControl,
                 Serial::DefaultBaudIndex},
        // The rate is read as reported; the window offers it after its list.
        ReadCase{"unknownRateFollowsTheList", 14400, 0x03, Serial::NoParity,
                 Serial::HardwareFlowControl, 8}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// With the Flow key omitted, the reported 115200 is not kept either: the whole line falls back to
// 9600 without parity or flow control.
TEST_F(SerialSettingsTest, replyOutsideItsLayoutReads9600WithoutParityOrFlowControl)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.baudrate = 115200;
    config.settings.flow = 0x31;
    simulator::Adapter& adapter = startAdapter(config);
    simulator::Faults faults;
    faults.omittedKeys = {"Flow"};
    adapter.setFaults(faults);
    ASSERT_EQ(connection().openCommandMode(Address, false), Link::Success);

    const ConfigurationRead read = readSerialLine(connection());

    ASSERT_TRUE(read.outcome.succeeded());
    EXPECT_EQ(serialLineOf(read.configuration),
              (SerialLine{9600, Serial::NoParity, Serial::NoFlowControl}));
}

// The fault is set after opening, so the drop lands on the query, and the configuration comes back
// default-built, without partial values.
TEST_F(SerialSettingsTest, readFailureReportsTheFailedQueryAndClosesTheConnection)
{
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));
    ASSERT_EQ(connection().openCommandMode(Address, false), Link::Success);
    simulator::Faults faults;
    faults.closeAfterCommands = 0;
    adapter.setFaults(faults);

    const ConfigurationRead read = readSerialLine(connection());

    EXPECT_EQ(read.outcome.failedStep, FailedStep::Query);
    EXPECT_EQ(read.outcome.command, QStringLiteral("get uart"));
    EXPECT_EQ(read.outcome.link, Link::PeerClosed);
    EXPECT_FALSE(connection().isOpen());
    EXPECT_EQ(read.configuration, AdapterConfiguration{});
}

struct WriteCase
{
    const char* name;
    SerialLine chosen;
    // Exact flow command expected, flags written as two hex digits.
    const char* flowCommand;
    unsigned storedFlow;
};

std::ostream& operator<<(std::ostream& out, const WriteCase& c)
{
    return out << c.name;
}

class SerialWriteTest : public SerialSettingsTest, public ::testing::WithParamInterface<WriteCase>
{};

// Main-window mode sends baud, flow, save and reboot with no "show io" check. Only the two set
// commands count as acknowledged.
TEST_P(SerialWriteTest, applyFromTheMainWindowStoresTheChoicesAndReboots)
{
    const WriteCase& c = GetParam();
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));

    const Outcome outcome =
        writeSerialLine(connection(), Address, c.chosen, SerialMode::MainWindow);

    EXPECT_TRUE(outcome.succeeded());
    const std::string baudCommand = "set uart baud " + std::to_string(c.chosen.baudRate);
    EXPECT_EQ(linesOfLastConnection(adapter),
              (std::vector<std::string>{baudCommand, c.flowCommand, "save", "reboot"}));
    EXPECT_EQ(outcome.acknowledged, (QStringList{QString::fromStdString(baudCommand),
                                                 QString::fromLatin1(c.flowCommand)}));
    EXPECT_FALSE(connection().isOpen());
    EXPECT_TRUE(rebootedAndBack(adapter));
    EXPECT_EQ(adapter.storedSettings().baudrate, c.chosen.baudRate);
    EXPECT_EQ(adapter.storedSettings().flow, c.storedFlow);
    // Running equal to stored after the reboot shows no unsaved value stays in force.
    EXPECT_EQ(adapter.runningSettings(), adapter.storedSettings());
}

// Even with no flow gives 0x20, odd with hardware 0x31, hardware alone 0x01, and neither 0x00,
// matching the read rows.
INSTANTIATE_TEST_SUITE_P(
    Choices, SerialWriteTest,
    ::testing::Values(WriteCase{"evenWithoutFlowControl",
                                {19200, Serial::EvenParity, Serial::NoFlowControl},
                                "set uart flow 0x20",
                                0x20},
                      WriteCase{"oddWithHardware",
                                {230400, Serial::OddParity, Serial::HardwareFlowControl},
                                "set uart flow 0x31",
                                0x31},
                      WriteCase{"noneWithHardware",
                                {2400, Serial::NoParity, Serial::HardwareFlowControl},
                                "set uart flow 0x01",
                                0x01},
                      WriteCase{"noParityNoFlowControl",
                                {9600, Serial::NoParity, Serial::NoFlowControl},
                                "set uart flow 0x00",
                                0x00}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

struct FailureCase
{
    const char* name;
    simulator::Faults faults;
    std::vector<std::string> commands; // everything the adapter received; nothing after the fault
    FailedStep failedStep;
    // Commands acknowledged before the failure; the failing one is never included.
    QStringList acknowledged;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c)
{
    return out << c.name;
}

class SerialWriteFailureTest : public SerialSettingsTest,
                               public ::testing::WithParamInterface<FailureCase>
{};

// The failing command is the last line the adapter received. Unchanged stored settings show that a
// failed save stored nothing.
TEST_P(SerialWriteFailureTest, failureIsReportedAndNothingFollowsTheFailingCommand)
{
    const FailureCase& c = GetParam();
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    simulator::Adapter& adapter = startAdapter(config);
    adapter.setFaults(c.faults);

    const Outcome outcome = writeSerialLine(
        connection(), Address, {115200, Serial::OddParity, Serial::HardwareFlowControl},
        SerialMode::MainWindow);

    EXPECT_EQ(linesOfLastConnection(adapter), c.commands);
    EXPECT_EQ(outcome.failedStep, c.failedStep);
    // Guards back() below, which an empty list would make undefined.
    ASSERT_FALSE(c.commands.empty());
    EXPECT_EQ(outcome.command, QString::fromStdString(c.commands.back()));
    EXPECT_EQ(outcome.link, Link::ErrorReply);
    EXPECT_EQ(outcome.acknowledged, c.acknowledged);
    EXPECT_FALSE(connection().isOpen());
    EXPECT_EQ(adapter.rebootCount(), 0);
    EXPECT_EQ(adapter.storedSettings(), config.settings);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SerialWriteFailureTest,
    ::testing::Values(FailureCase{"baudRefused",
                                  refusing("set uart baud"),
                                  {"set uart baud 115200"},
                                  FailedStep::Command,
                                  {}},
                      FailureCase{"flowRefused",
                                  refusing("set uart flow"),
                                  {"set uart baud 115200", "set uart flow 0x31"},
                                  FailedStep::Command,
                                  {"set uart baud 115200"}},
                      FailureCase{"saveWithoutStoring",
                                  savingWithoutStoring(),
                                  {"set uart baud 115200", "set uart flow 0x31", "save"},
                                  FailedStep::Save,
                                  {"set uart baud 115200", "set uart flow 0x31"}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A rate outside the list would otherwise have to be replaced by some other rate without the
// user knowing.
TEST_F(SerialSettingsTest, rateTheAdapterDoesNotOfferIsRefusedBeforeAnythingIsSent)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    simulator::Adapter& adapter = startAdapter(config);

    for (const int rate : {14400, 0, -1, 460800}) {
        const Outcome outcome =
            writeSerialLine(connection(), Address, {rate, Serial::NoParity, Serial::NoFlowControl},
                            SerialMode::MainWindow);

        EXPECT_EQ(outcome.failedStep, FailedStep::Value) << rate;
        EXPECT_EQ(outcome.command, QStringLiteral("set uart baud %1").arg(rate));
        EXPECT_TRUE(outcome.acknowledged.isEmpty());
    }
    EXPECT_EQ(connectionCount(adapter), 0);
    EXPECT_TRUE(dialogs.events().isEmpty());
    EXPECT_EQ(adapter.runningSettings(), config.settings);
}

TEST(BaudRateChoicesTest, rateReadOutsideTheListFollowsIt)
{
    // An offered rate returns the list unchanged; any other rate is appended once at the end, so a
    // rate read always has a row.
    for (const int rate : offeredBaudRates())
        EXPECT_EQ(baudRateChoices(rate), offeredBaudRates()) << rate;
    for (const int rate : {460800, 921600, 14400})
        EXPECT_EQ(baudRateChoices(rate), offeredBaudRates() + QList<int>{rate}) << rate;
}

// The rate read goes back as it is, even where the list does not offer it; no other rate beyond
// the list does.
struct RateReadCase
{
    const char* name;
    int rate;
    // Rate read before the write, or nullopt. The adapter also starts with it, or with 9600 when
    // nothing was read.
    std::optional<int> rateRead;
    FailedStep failedStep; // FailedStep::None: written
    // Rate the adapter holds afterwards: the new rate on success, the starting rate otherwise.
    int storedRate;
};

std::ostream& operator<<(std::ostream& out, const RateReadCase& c)
{
    return out << c.name;
}

class SerialRateReadTest : public SerialSettingsTest,
                           public ::testing::WithParamInterface<RateReadCase>
{};

// A Value failure opens no connection. Any other result has sent the baud line first, even for
// 14400, which the adapter then refuses.
TEST_P(SerialRateReadTest, rateReadIsWrittenBackAsItIs)
{
    const RateReadCase& c = GetParam();
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.baudrate = c.rateRead.value_or(9600);
    simulator::Adapter& adapter = startAdapter(config);

    const Outcome outcome =
        writeSerialLine(connection(), Address, {c.rate, Serial::NoParity, Serial::NoFlowControl},
                        SerialMode::MainWindow, c.rateRead);

    EXPECT_EQ(outcome.failedStep, c.failedStep);
    const std::string baudLine = "set uart baud " + std::to_string(c.rate);
    if (c.failedStep == FailedStep::Value) {
        EXPECT_EQ(connectionCount(adapter), 0);
    } else {
        EXPECT_EQ(firstOf(linesOfLastConnection(adapter)), baudLine);
    }
    if (c.failedStep == FailedStep::None) {
        EXPECT_TRUE(rebootedAndBack(adapter));
    }
    EXPECT_EQ(adapter.storedSettings().baudrate, c.storedRate);
}

// 460800 and 921600 pass only when they equal the rate read, while 115200 passes as an offered
// rate. 921600 against a read of 460800, or 460800 with nothing read, fails as Value and keeps the
// starting rate.
INSTANTIATE_TEST_SUITE_P(
    Rates, SerialRateReadTest,
    ::testing::Values(
        RateReadCase{"460800AsRead", 460800, 460800, FailedStep::None, 460800},
        RateReadCase{"921600AsRead", 921600, 921600, FailedStep::None, 921600},
        RateReadCase{"offeredRateOverOneRead", 115200, 460800, FailedStep::None, 115200},
        RateReadCase{"anotherRateBeyondTheList", 921600, 460800, FailedStep::Value, 460800},
        RateReadCase{"nothingRead", 460800, std::nullopt, FailedStep::Value, 9600},
        // Sent as read; this adapter does not take the rate it reported.
        RateReadCase{"14400AsRead", 14400, 14400, FailedStep::Command, 14400}),
    [](const ::testing::TestParamInfo<RateReadCase>& info) {
        return std::string(info.param.name);
    });

// Only the wrong password reaches the adapter, and the outcome reports the Open step with
// PasswordRejected.
TEST_F(SerialSettingsTest, failedOpeningSendsNothingAndReportsTheRejectedPassword)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.password = "secret";
    simulator::Adapter& adapter = startAdapter(config);
    dialogs.answerPasswordWith(QStringLiteral("wrong"));

    const Outcome outcome = writeSerialLine(connection(), Address, {}, SerialMode::MainWindow);

    EXPECT_EQ(outcome.failedStep, FailedStep::Open);
    EXPECT_EQ(outcome.openFailure, OpenFailure::PasswordRejected);
    EXPECT_EQ(dialogs.events(), QStringList{QStringLiteral("password")});
    EXPECT_EQ(receivedTexts(adapter), std::vector<std::string>{"wrong"});
    // The rejected password is forgotten: the next opening asks again.
    EXPECT_TRUE(selected.password.isEmpty());
}

// 0x21 is even parity with hardware flow. With no reboot and no close, later commands reuse this
// connection.
TEST_F(SerialSettingsTest, easySetupApplySavesSilentlyAndLeavesTheConnectionOpen)
{
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));

    const Outcome outcome = writeSerialLine(
        connection(), Address, {57600, Serial::EvenParity, Serial::HardwareFlowControl},
        SerialMode::EasySetup);

    EXPECT_TRUE(outcome.succeeded());
    EXPECT_TRUE(dialogs.events().isEmpty());
    EXPECT_TRUE(connection().isOpen());
    EXPECT_EQ(linesOfLastConnection(adapter),
              (std::vector<std::string>{"set uart baud 57600", "set uart flow 0x21", "save"}));
    EXPECT_EQ(adapter.storedSettings().baudrate, 57600);
    EXPECT_EQ(adapter.storedSettings().flow, 0x21u);
    EXPECT_EQ(adapter.rebootCount(), 0);
    // The open connection still takes commands.
    EXPECT_EQ(connection().sendCommandAwaitAok(QStringLiteral("set wlan join 1")), Link::Success);
}

// The join is sent and the connection closed without saving. rebootAfterCancel opens a fresh
// connection whose only line is "reboot", and 7 is the join the adapter started with.
TEST_F(SerialSettingsTest, easySetupCancelRebootsWithoutSaving)
{
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));
    ASSERT_EQ(connection().openCommandMode(Address, false), Link::Success);
    ASSERT_EQ(connection().sendCommandAwaitAok(QStringLiteral("set wlan join 1")), Link::Success);
    connection().closeConnection();

    EXPECT_TRUE(rebootAfterCancel(connection(), Address).succeeded());

    EXPECT_EQ(linesOfLastConnection(adapter), std::vector<std::string>{"reboot"});
    EXPECT_FALSE(connection().isOpen());
    EXPECT_TRUE(rebootedAndBack(adapter));
    // The unsaved join is forgotten.
    EXPECT_EQ(adapter.runningSettings().join, 7);
}

} // namespace
