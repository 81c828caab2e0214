#include "settings/serialsettings.h"

#include "resources/texttable.h"
#include "support/simulatedadapters.h"

#include <algorithm>

namespace {

const QString Address = QStringLiteral("127.0.0.2");

using SerialSettingsTest = SimulatedAdapters;

struct ReadCase
{
    const char* name;
    int baudrate;
    unsigned flow;
    SerialSettings shown;
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c)
{
    return out << c.name;
}

class SerialReadTest : public SerialSettingsTest, public ::testing::WithParamInterface<ReadCase>
{};

TEST_P(SerialReadTest, readOverTheOpenedConnectionSelectsTheChoicesAndCloses)
{
    const ReadCase& c = GetParam();
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.baudrate = c.baudrate;
    config.settings.flow = c.flow;
    simulator::Adapter& adapter = startAdapter(config);
    ASSERT_EQ(connection().openCommandMode(Address, false), Link::Success);

    SerialSettings read;
    ASSERT_TRUE(readSerialSettings(connection(), read));

    EXPECT_EQ(read, c.shown);
    EXPECT_FALSE(connection().isOpen());
    EXPECT_TRUE(lastClose(adapter).has_value());
    EXPECT_EQ(linesOfLastConnection(adapter), std::vector<std::string>{"get uart"});
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SerialReadTest,
    ::testing::Values(
        ReadCase{"oddHardware", 115200, 0x31, {Serial::OddParity, Serial::HardwareFlowControl, 6}},
        ReadCase{"evenNone", 2400, 0x20, {Serial::EvenParity, Serial::NoFlowControl, 0}},
        ReadCase{"oddBitWithoutParity", 230400, 0x10, {Serial::NoParity, Serial::NoFlowControl, 7}},
        ReadCase{"flowBitAlone", 2400, 0x1, {Serial::NoParity, Serial::HardwareFlowControl, 0}},
        ReadCase{"noFlags", 115200, 0x0, {Serial::NoParity, Serial::NoFlowControl, 6}},
        ReadCase{"secondBitIsNoFlowControl",
                 9600,
                 0x2,
                 {Serial::NoParity, Serial::NoFlowControl, Serial::DefaultBaudIndex}},
        ReadCase{"unknownRateSelects9600",
                 14400,
                 0x03,
                 {Serial::NoParity, Serial::HardwareFlowControl, Serial::DefaultBaudIndex}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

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

    SerialSettings read;
    ASSERT_TRUE(readSerialSettings(connection(), read));

    EXPECT_EQ(read, (SerialSettings{Serial::NoParity, Serial::NoFlowControl, 2}));
}

TEST_F(SerialSettingsTest, readFailureShowsTheMessageAndClosesTheConnection)
{
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));
    ASSERT_EQ(connection().openCommandMode(Address, false), Link::Success);
    simulator::Faults faults;
    faults.closeAfterCommands = 0;
    adapter.setFaults(faults);

    SerialSettings read;
    EXPECT_FALSE(readSerialSettings(connection(), read));

    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::ReadFailed)});
    EXPECT_FALSE(connection().isOpen());
    EXPECT_EQ(read, SerialSettings{});
}

struct WriteCase
{
    const char* name;
    SerialSettings chosen;
    const char* flowCommand;
    int storedBaudrate;
    unsigned storedFlow;
};

std::ostream& operator<<(std::ostream& out, const WriteCase& c)
{
    return out << c.name;
}

class SerialWriteTest : public SerialSettingsTest, public ::testing::WithParamInterface<WriteCase>
{};

TEST_P(SerialWriteTest, applyFromTheMainWindowStoresTheChoicesAndReboots)
{
    const WriteCase& c = GetParam();
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));

    EXPECT_EQ(writeSerialSettings(connection(), Address, c.chosen, SerialMode::MainWindow),
              ApplyResult::Saved);

    EXPECT_EQ(linesOfLastConnection(adapter),
              (std::vector<std::string>{"set uart baud " + std::to_string(c.storedBaudrate),
                                        c.flowCommand, "save", "reboot"}));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::SettingsChanged)});
    EXPECT_FALSE(connection().isOpen());
    EXPECT_TRUE(rebootedAndBack(adapter));
    EXPECT_EQ(adapter.storedSettings().baudrate, c.storedBaudrate);
    EXPECT_EQ(adapter.storedSettings().flow, c.storedFlow);
    EXPECT_EQ(adapter.runningSettings(), adapter.storedSettings());
}

INSTANTIATE_TEST_SUITE_P(
    Choices, SerialWriteTest,
    ::testing::Values(WriteCase{"evenWithoutFlowControl",
                                {Serial::EvenParity, Serial::NoFlowControl, 3},
                                "set uart flow 0x20",
                                19200,
                                0x20},
                      WriteCase{"oddWithHardware",
                                {Serial::OddParity, Serial::HardwareFlowControl, 7},
                                "set uart flow 0x31",
                                230400,
                                0x31},
                      WriteCase{"noneWithHardware",
                                {Serial::NoParity, Serial::HardwareFlowControl, 0},
                                "set uart flow 0x01",
                                2400,
                                0x01},
                      WriteCase{"unselectedRateWrites9600",
                                {Serial::NoParity, Serial::NoFlowControl, -1},
                                "set uart flow 0x00",
                                9600,
                                0x00}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

struct FailureCase
{
    const char* name;
    simulator::Faults faults;
    std::vector<std::string> commands; // everything the adapter received; nothing after the fault
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c)
{
    return out << c.name;
}

class SerialWriteFailureTest : public SerialSettingsTest,
                               public ::testing::WithParamInterface<FailureCase>
{};

TEST_P(SerialWriteFailureTest, failureIsReportedAndNothingFollowsTheFailingCommand)
{
    const FailureCase& c = GetParam();
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    simulator::Adapter& adapter = startAdapter(config);
    adapter.setFaults(c.faults);

    EXPECT_EQ(writeSerialSettings(connection(), Address,
                                  {Serial::OddParity, Serial::HardwareFlowControl, 6},
                                  SerialMode::MainWindow),
              ApplyResult::Failed);

    EXPECT_EQ(linesOfLastConnection(adapter), c.commands);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::SaveFailed)});
    EXPECT_FALSE(connection().isOpen());
    EXPECT_EQ(adapter.rebootCount(), 0);
    EXPECT_EQ(adapter.storedSettings(), config.settings);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SerialWriteFailureTest,
    ::testing::Values(
        FailureCase{"baudRefused", refusing("set uart baud"), {"set uart baud 115200"}},
        FailureCase{"flowRefused",
                    refusing("set uart flow"),
                    {"set uart baud 115200", "set uart flow 0x31"}},
        FailureCase{"saveWithoutStoring",
                    savingWithoutStoring(),
                    {"set uart baud 115200", "set uart flow 0x31", "save"}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(SerialSettingsTest, failedOpeningSendsNothingAndShowsOnlyItsOwnMessages)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.password = "secret";
    simulator::Adapter& adapter = startAdapter(config);
    dialogs.answerPasswordWith(QStringLiteral("wrong"));

    EXPECT_EQ(writeSerialSettings(connection(), Address, {}, SerialMode::MainWindow),
              ApplyResult::NotOpened);

    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::WrongPassword)});
    EXPECT_EQ(receivedTexts(adapter), std::vector<std::string>{"wrong"});
}

TEST_F(SerialSettingsTest, easySetupApplySavesSilentlyAndLeavesTheConnectionOpen)
{
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));

    EXPECT_EQ(writeSerialSettings(connection(), Address,
                                  {Serial::EvenParity, Serial::HardwareFlowControl, 5},
                                  SerialMode::EasySetup),
              ApplyResult::Saved);

    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_TRUE(connection().isOpen());
    EXPECT_EQ(linesOfLastConnection(adapter),
              (std::vector<std::string>{"set uart baud 57600", "set uart flow 0x21", "save"}));
    EXPECT_EQ(adapter.storedSettings().baudrate, 57600);
    EXPECT_EQ(adapter.storedSettings().flow, 0x21u);
    EXPECT_EQ(adapter.rebootCount(), 0);
    // The open connection still takes commands.
    EXPECT_EQ(connection().sendCommandAwaitAok(QStringLiteral("set wlan join 1")), Link::Success);
}

TEST_F(SerialSettingsTest, easySetupCancelRebootsWithoutSaving)
{
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));
    ASSERT_EQ(connection().openCommandMode(Address, false), Link::Success);
    ASSERT_EQ(connection().sendCommandAwaitAok(QStringLiteral("set wlan join 1")), Link::Success);
    connection().closeConnection();

    rebootAfterCancel(connection(), Address);

    EXPECT_EQ(linesOfLastConnection(adapter), std::vector<std::string>{"reboot"});
    EXPECT_FALSE(connection().isOpen());
    EXPECT_TRUE(rebootedAndBack(adapter));
    // The unsaved join is forgotten.
    EXPECT_EQ(adapter.runningSettings().join, 7);
}

} // namespace
