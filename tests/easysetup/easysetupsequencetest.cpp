#include "easysetup/easysetupsequence.h"

#include "settings/settingtable.h"
#include "support/heldudpport.h"
#include "support/simulatedadapters.h"

#include <QList>
#include <gmock/gmock.h>

namespace {

using Stage = EasySetupSequence::Stage;
using Lines = std::vector<std::string>;
using testing::IsEmpty;

const QString OwnAddress = QStringLiteral("127.0.0.2");
const QString NewAddress = QStringLiteral("127.0.0.7");
const QString MovingMac = QStringLiteral("02:4b:4f:00:00:3e");

// What each step sends to the adapter of the fixture, in order.
const Lines AccessPointLines = {"set wlan chan 0", "set wlan ssid Office", "set ip dhcp 1",
                                "set wlan phrase office key", "set opt password 0"};
const Lines SerialReadLines = {"get uart"};
const Lines SerialWriteLines = {"set uart baud 9600", "set uart flow 0x00", "save"};
const Lines SwitchLines = {"get mac", "show io", "set wlan join 1", "save", "reboot"};

QStringList texts(const Lines& lines)
{
    QStringList list;
    for (const std::string& line : lines)
        list.append(QString::fromStdString(line));
    return list;
}

// The lines the adapter received after the first `from` of them, without "$$$".
Lines linesAfter(const simulator::Adapter& adapter, std::size_t from)
{
    const Lines all = receivedTexts(adapter);
    Lines lines;
    for (std::size_t index = from; index < all.size(); ++index) {
        if (all[index] != "$$$")
            lines.push_back(all[index]);
    }
    return lines;
}

// Everything the adapter has taken in so far: its connections and the lines on them.
struct Heard
{
    int connections = 0;
    std::size_t lines = 0;

    explicit Heard(const simulator::Adapter& adapter)
        : connections(connectionCount(adapter)), lines(adapter.receivedLines().size())
    {}
    friend bool operator==(const Heard&, const Heard&) = default;
};

void PrintTo(const Heard& heard, std::ostream* out)
{
    *out << heard.connections << " connections, " << heard.lines << " lines";
}

// An adapter on its own network at 127.0.0.2 that is at 127.0.0.7 once it has joined "Office";
// the steps run over the one connection of the program, the search listening on a port of the
// test's own.
class EasySetupSequenceTest : public SimulatedAdapters
{
protected:
    EasySetupSequenceTest()
    {
        sendHeartbeatsTo(port);
        options.accessPoints = {{"Office", 2, "office key"}};
    }

    simulator::Adapter& startSequence(int baudrate = 9600)
    {
        simulator::AdapterConfig config = adapterAt("127.0.0.2");
        config.mac = MovingMac.toStdString();
        config.settings.baudrate = baudrate;
        config.addressOnAccessPoint = {{"Office", "127.0.0.7"}};
        simulator::Adapter& adapter = startAdapter(config);
        search = std::make_unique<DeviceSearch>(connection(), neighbours, port);
        sequence = std::make_unique<EasySetupSequence>(connection(), *search);
        return adapter;
    }

    Outcome applyAccessPoint()
    {
        return sequence->applyAccessPoint(OwnAddress, QStringLiteral("Office"), SecurityClass::Wpa,
                                          QStringLiteral("office key"));
    }

    MacSearchResult findMovedAdapter()
    {
        return sequence->findMovedAdapter([this](int k) { progress.append(k); });
    }

    // Runs the steps in order, each of them succeeding, until the sequence is at the stage. The
    // serial line is written back as it was read.
    void advanceTo(Stage stage)
    {
        while (sequence->stage() != stage) {
            switch (sequence->stage()) {
            case Stage::Started:
                ASSERT_TRUE(applyAccessPoint().succeeded());
                break;
            case Stage::AccessPointApplied: {
                const ConfigurationRead read = sequence->readSerialLine();
                ASSERT_TRUE(read.outcome.succeeded());
                serialLine = serialLineOf(read.configuration);
                break;
            }
            case Stage::SerialRead:
                ASSERT_TRUE(sequence->writeSerialLine(serialLine).succeeded());
                break;
            case Stage::SerialSaved:
                ASSERT_TRUE(sequence->switchToInfrastructure().succeeded());
                break;
            default:
                FAIL() << "no step leads from stage " << static_cast<int>(sequence->stage())
                       << " to stage " << static_cast<int>(stage);
            }
        }
    }

    const std::uint16_t port = freeUdpPort();
    FixedNeighbourTable neighbours;
    std::unique_ptr<DeviceSearch> search;
    std::unique_ptr<EasySetupSequence> sequence;
    SerialLine serialLine;
    QList<int> progress;
};

TEST_F(EasySetupSequenceTest, adapterMovesToTheAccessPointAndIsFoundThere)
{
    simulator::Adapter& adapter = startSequence();

    const Outcome applied = applyAccessPoint();
    ASSERT_TRUE(applied.succeeded());
    EXPECT_EQ(applied.acknowledged, maskedCommands(texts(AccessPointLines)));
    EXPECT_EQ(sequence->stage(), Stage::AccessPointApplied);
    EXPECT_TRUE(connection().isOpen());
    // The access point settings stay in the running settings until the serial step saves them
    // with its own.
    EXPECT_EQ(adapter.runningSettings().ssid, "Office");
    EXPECT_EQ(adapter.storedSettings(), simulator::ModuleSettings{});

    const ConfigurationRead read = sequence->readSerialLine();
    ASSERT_TRUE(read.outcome.succeeded());
    EXPECT_EQ(serialLineOf(read.configuration), SerialLine{});
    EXPECT_EQ(sequence->stage(), Stage::SerialRead);
    EXPECT_FALSE(connection().isOpen());

    ASSERT_TRUE(sequence->writeSerialLine(serialLineOf(read.configuration)).succeeded());
    EXPECT_EQ(sequence->stage(), Stage::SerialSaved);
    EXPECT_TRUE(connection().isOpen());
    EXPECT_EQ(adapter.storedSettings().ssid, "Office");
    EXPECT_EQ(adapter.storedSettings().join, 7);

    // The switch commands follow on the serial step's connection.
    ASSERT_TRUE(sequence->switchToInfrastructure().succeeded());
    EXPECT_EQ(sequence->stage(), Stage::Switched);
    EXPECT_EQ(sequence->record().mac, MovingMac);
    EXPECT_FALSE(connection().isOpen());
    EXPECT_THAT(dialogs.events(), IsEmpty());

    Lines expected;
    for (const Lines* step : {&AccessPointLines, &SerialReadLines, &SerialWriteLines, &SwitchLines})
        expected.insert(expected.end(), step->begin(), step->end());
    EXPECT_EQ(linesAfter(adapter, 0), expected);
    EXPECT_EQ(firstOf(linesOfLastConnection(adapter)), "set uart baud 9600");
    EXPECT_TRUE(rebootedAndBack(adapter));
    EXPECT_EQ(adapter.address(), NewAddress.toStdString());
    EXPECT_EQ(adapter.storedSettings().join, 1);
    EXPECT_EQ(adapter.storedSettings().ssid, "Office");

    const MacSearchResult found = findMovedAdapter();
    EXPECT_EQ(found.address, NewAddress);
    EXPECT_FALSE(found.report.heartbeatPortTaken);
    EXPECT_TRUE(progress.isEmpty()); // found at the first attempt
    EXPECT_EQ(sequence->stage(), Stage::Found);
    EXPECT_EQ(sequence->address(), OwnAddress);
    EXPECT_EQ(sequence->record().ssid, QStringLiteral("Office"));
    EXPECT_EQ(sequence->record().mac, MovingMac);
    EXPECT_EQ(sequence->record().newAddress, NewAddress);
    EXPECT_EQ(movedAdapterName(sequence->record()), QStringLiteral("DaVad-UZA-3e"));
}

struct SecurityCase
{
    const char* name;
    SecurityClass security;
    Lines commands;
};

std::ostream& operator<<(std::ostream& out, const SecurityCase& c)
{
    return out << c.name;
}

class AccessPointStepTest : public EasySetupSequenceTest,
                            public testing::WithParamInterface<SecurityCase>
{};

TEST_P(AccessPointStepTest, networkSettingsAreSentAndTheConnectionLeftOpen)
{
    const SecurityCase& c = GetParam();
    simulator::Adapter& adapter = startSequence();

    const Outcome applied = sequence->applyAccessPoint(OwnAddress, QStringLiteral("Office Net"),
                                                       c.security, QStringLiteral("the key"));

    EXPECT_TRUE(applied.succeeded());
    EXPECT_EQ(applied.acknowledged, maskedCommands(texts(c.commands)));
    EXPECT_EQ(linesOfLastConnection(adapter), c.commands);
    EXPECT_EQ(sequence->record().ssid, QStringLiteral("Office Net"));
    EXPECT_EQ(sequence->address(), OwnAddress);
    EXPECT_EQ(sequence->stage(), Stage::AccessPointApplied);
    EXPECT_THAT(dialogs.events(), IsEmpty());
    // Still in command mode: the next steps go on over this connection, and nothing is saved.
    EXPECT_TRUE(connection().isOpen());
    EXPECT_EQ(connection().sendCommandAwaitAok(QStringLiteral("set wlan join 1")), Link::Success);
    EXPECT_EQ(adapter.storedSettings(), simulator::ModuleSettings{});
}

INSTANTIATE_TEST_SUITE_P(
    Security, AccessPointStepTest,
    testing::Values(SecurityCase{"openNetworkSendsNoKey",
                                 SecurityClass::None,
                                 {"set wlan chan 0", "set wlan ssid Office Net", "set ip dhcp 1",
                                  "set opt password 0"}},
                    SecurityCase{"wepSendsTheKey",
                                 SecurityClass::Wep,
                                 {"set wlan chan 0", "set wlan ssid Office Net", "set ip dhcp 1",
                                  "set wlan key the key", "set opt password 0"}},
                    SecurityCase{"wpaSendsThePhrase",
                                 SecurityClass::Wpa,
                                 {"set wlan chan 0", "set wlan ssid Office Net", "set ip dhcp 1",
                                  "set wlan phrase the key", "set opt password 0"}}),
    [](const testing::TestParamInfo<SecurityCase>& info) { return std::string(info.param.name); });

// A step that fails: the sequence ends there, whatever step follows.
struct FailureCase
{
    const char* name;
    Stage failingAt;
    std::function<void(simulator::Adapter&)> fault; // set before the failing step
    FailedStep failedStep;
    const char* command;
    Lines stepLines; // what the adapter received in the failing step
    int dipSwitchWindows = 0;
    int passwordPrompts = 0;
    OpenFailure openFailure = OpenFailure::None;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c)
{
    return out << c.name;
}

class EasySetupFailureTest : public EasySetupSequenceTest,
                             public testing::WithParamInterface<FailureCase>
{
protected:
    Outcome runStep(Stage stage)
    {
        switch (stage) {
        case Stage::Started:
            return applyAccessPoint();
        case Stage::AccessPointApplied:
            return sequence->readSerialLine().outcome;
        case Stage::SerialRead:
            return sequence->writeSerialLine(serialLine);
        default:
            return sequence->switchToInfrastructure();
        }
    }
};

TEST_P(EasySetupFailureTest, failedStepEndsTheSequence)
{
    const FailureCase& c = GetParam();
    simulator::Adapter& adapter = startSequence();
    dialogs.answerPasswordWith(QStringLiteral("wrong"));
    ASSERT_NO_FATAL_FAILURE(advanceTo(c.failingAt));
    c.fault(adapter);
    const std::size_t before = adapter.receivedLines().size();

    const Outcome outcome = runStep(c.failingAt);

    EXPECT_EQ(outcome.failedStep, c.failedStep);
    EXPECT_EQ(outcome.command, QString::fromLatin1(c.command));
    EXPECT_EQ(outcome.openFailure, c.openFailure);
    EXPECT_EQ(linesAfter(adapter, before), c.stepLines);
    EXPECT_EQ(dialogs.dipSwitchWindows(), c.dipSwitchWindows);
    EXPECT_EQ(dialogs.passwordPrompts(), c.passwordPrompts);
    EXPECT_EQ(sequence->record().ssid, QStringLiteral("Office"));
    EXPECT_EQ(sequence->stage(), Stage::Ended);
    EXPECT_FALSE(connection().isOpen());
    // Not rebooted: the adapter stays on its own network.
    EXPECT_EQ(adapter.rebootCount(), 0);
    EXPECT_EQ(adapter.storedSettings().join, 7);
    EXPECT_EQ(adapter.address(), OwnAddress.toStdString());

    // Every later step is refused without a word to the adapter.
    adapter.setFaults({});
    const Heard ended(adapter);
    EXPECT_EQ(sequence->readSerialLine().outcome.failedStep, FailedStep::Value);
    EXPECT_EQ(sequence->writeSerialLine(serialLine).failedStep, FailedStep::Value);
    EXPECT_EQ(sequence->switchToInfrastructure().failedStep, FailedStep::Value);
    EXPECT_EQ(sequence->cancel().failedStep, FailedStep::Value);
    EXPECT_EQ(findMovedAdapter().address, std::nullopt);
    EXPECT_TRUE(progress.isEmpty());
    EXPECT_EQ(Heard(adapter), ended);
    EXPECT_EQ(sequence->stage(), Stage::Ended);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, EasySetupFailureTest,
    testing::Values(
        FailureCase{"accessPointDhcpRefused",
                    Stage::Started,
                    [](simulator::Adapter& adapter) { adapter.setFaults(refusing("set ip dhcp")); },
                    FailedStep::Command,
                    "set ip dhcp 1",
                    {"set wlan chan 0", "set wlan ssid Office", "set ip dhcp 1"},
                    0},
        FailureCase{"accessPointPasswordRejected",
                    Stage::Started,
                    [](simulator::Adapter& adapter) { adapter.setPassword("secret"); },
                    FailedStep::Open,
                    "",
                    {"wrong"},
                    0,
                    1,
                    OpenFailure::PasswordRejected},
        FailureCase{"serialReadDropped",
                    Stage::AccessPointApplied,
                    [](simulator::Adapter& adapter) {
                        simulator::Faults faults;
                        faults.closeAfterCommands = 0;
                        adapter.setFaults(faults);
                    },
                    FailedStep::Query,
                    "get uart",
                    {"get uart"},
                    0},
        FailureCase{"macRefused",
                    Stage::SerialSaved,
                    [](simulator::Adapter& adapter) { adapter.setFaults(refusing("get mac")); },
                    FailedStep::Reply,
                    "get mac",
                    {"get mac"},
                    0},
        FailureCase{
            "joinRefused",
            Stage::SerialSaved,
            [](simulator::Adapter& adapter) { adapter.setFaults(refusing("set wlan join")); },
            FailedStep::Command,
            "set wlan join 1",
            {"get mac", "show io", "set wlan join 1"},
            0},
        FailureCase{"dipSwitchLeftOn",
                    Stage::SerialSaved,
                    [](simulator::Adapter& adapter) { adapter.setDipSwitch1(true); },
                    FailedStep::DipSwitch,
                    "show io",
                    {"get mac", "show io", "show io", "show io", "show io", "show io", "show io",
                     "show io", "show io", "show io", "show io"},
                    10},
        FailureCase{"saveWithoutStoring",
                    Stage::SerialSaved,
                    [](simulator::Adapter& adapter) { adapter.setFaults(savingWithoutStoring()); },
                    FailedStep::Save,
                    "save",
                    {"get mac", "show io", "set wlan join 1", "save"},
                    0}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(EasySetupSequenceTest, dipSwitchTurnedOffAtThePromptLetsTheSwitchGoOn)
{
    simulator::Adapter& adapter = startSequence();
    ASSERT_NO_FATAL_FAILURE(advanceTo(Stage::SerialSaved));
    adapter.setDipSwitch1(true);
    dialogs.onDipSwitchWindow([&adapter] { adapter.setDipSwitch1(false); });
    const std::size_t before = adapter.receivedLines().size();

    EXPECT_TRUE(sequence->switchToInfrastructure().succeeded());

    EXPECT_EQ(dialogs.events(), QStringList{QStringLiteral("dip switch")});
    EXPECT_EQ(linesAfter(adapter, before),
              (Lines{"get mac", "show io", "show io", "set wlan join 1", "save", "reboot"}));
    EXPECT_TRUE(rebootedAndBack(adapter));
    EXPECT_EQ(adapter.address(), NewAddress.toStdString());
}

TEST_F(EasySetupSequenceTest, failedSerialWriteMayBeTriedAgain)
{
    simulator::Adapter& adapter = startSequence();
    ASSERT_NO_FATAL_FAILURE(advanceTo(Stage::SerialRead));

    // A rate the adapter does not offer is refused before anything is sent.
    const Heard beforeRate(adapter);
    const Outcome rate = sequence->writeSerialLine({1234, Serial::NoParity, Serial::NoFlowControl});
    EXPECT_EQ(rate.failedStep, FailedStep::Value);
    EXPECT_EQ(rate.command, QStringLiteral("set uart baud 1234"));
    EXPECT_EQ(Heard(adapter), beforeRate);
    EXPECT_EQ(sequence->stage(), Stage::SerialRead);

    adapter.setFaults(refusing("set uart baud"));
    const std::size_t before = adapter.receivedLines().size();
    const Outcome refused = sequence->writeSerialLine(serialLine);
    EXPECT_EQ(refused.failedStep, FailedStep::Command);
    EXPECT_EQ(refused.command, QStringLiteral("set uart baud 9600"));
    EXPECT_EQ(linesAfter(adapter, before), Lines{"set uart baud 9600"});
    EXPECT_EQ(sequence->stage(), Stage::SerialRead);
    EXPECT_FALSE(connection().isOpen());
    // Nothing was saved: not the serial line, nor the access point's settings.
    EXPECT_EQ(adapter.storedSettings(), simulator::ModuleSettings{});
    EXPECT_EQ(adapter.rebootCount(), 0);

    adapter.setFaults({});
    EXPECT_TRUE(sequence->writeSerialLine(serialLine).succeeded());
    EXPECT_EQ(sequence->stage(), Stage::SerialSaved);
    EXPECT_EQ(adapter.storedSettings().ssid, "Office");
    EXPECT_TRUE(sequence->switchToInfrastructure().succeeded());
    EXPECT_EQ(lastOf(linesOfLastConnection(adapter)), "reboot");
}

// The adapter also takes rates that the serial port window's list does not offer.
TEST_F(EasySetupSequenceTest, rateReadBeyondTheOfferedRatesIsWrittenBackAsRead)
{
    simulator::Adapter& adapter = startSequence(460800);
    ASSERT_NO_FATAL_FAILURE(advanceTo(Stage::SerialRead));
    ASSERT_EQ(serialLine.baudRate, 460800);

    // Only the rate read: another rate beyond the list is still refused before anything is sent.
    const Heard before(adapter);
    EXPECT_EQ(
        sequence->writeSerialLine({921600, Serial::NoParity, Serial::NoFlowControl}).failedStep,
        FailedStep::Value);
    EXPECT_EQ(Heard(adapter), before);

    EXPECT_TRUE(sequence->writeSerialLine(serialLine).succeeded());
    EXPECT_EQ(linesAfter(adapter, before.lines),
              (Lines{"set uart baud 460800", "set uart flow 0x00", "save"}));
    EXPECT_EQ(adapter.storedSettings().baudrate, 460800);
}

class EasySetupCancelTest : public EasySetupSequenceTest, public testing::WithParamInterface<Stage>
{};

TEST_P(EasySetupCancelTest, cancelRebootsTheAdapterSoThatItForgetsTheAccessPoint)
{
    simulator::Adapter& adapter = startSequence();
    ASSERT_NO_FATAL_FAILURE(advanceTo(GetParam()));

    EXPECT_TRUE(sequence->cancel().succeeded());

    EXPECT_EQ(linesOfLastConnection(adapter), Lines{"reboot"});
    EXPECT_FALSE(connection().isOpen());
    EXPECT_EQ(sequence->stage(), Stage::Ended);
    ASSERT_TRUE(rebootedAndBack(adapter));
    EXPECT_EQ(adapter.runningSettings(), simulator::ModuleSettings{});
    EXPECT_EQ(adapter.address(), OwnAddress.toStdString());

    const Heard cancelled(adapter);
    EXPECT_EQ(sequence->writeSerialLine(serialLine).failedStep, FailedStep::Value);
    EXPECT_EQ(sequence->switchToInfrastructure().failedStep, FailedStep::Value);
    EXPECT_EQ(sequence->cancel().failedStep, FailedStep::Value);
    EXPECT_EQ(Heard(adapter), cancelled);
    EXPECT_EQ(adapter.rebootCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Stages, EasySetupCancelTest,
                         testing::Values(Stage::AccessPointApplied, Stage::SerialRead),
                         [](const testing::TestParamInfo<Stage>& info) {
                             return info.param == Stage::AccessPointApplied ? "afterAccessPoint"
                                                                            : "afterSerialRead";
                         });

enum class Step
{
    AccessPoint,
    ReadSerial,
    WriteSerial,
    Cancel,
    Switch,
    Find,
};

struct OrderCase
{
    const char* name;
    Stage at;
    Step step;
};

std::ostream& operator<<(std::ostream& out, const OrderCase& c)
{
    return out << c.name;
}

class EasySetupOrderTest : public EasySetupSequenceTest,
                           public testing::WithParamInterface<OrderCase>
{
protected:
    // The step's failed step; for the look-up, Value when it found nothing.
    FailedStep runStep(Step step)
    {
        switch (step) {
        case Step::AccessPoint:
            return applyAccessPoint().failedStep;
        case Step::ReadSerial:
            return sequence->readSerialLine().outcome.failedStep;
        case Step::WriteSerial:
            return sequence->writeSerialLine(serialLine).failedStep;
        case Step::Cancel:
            return sequence->cancel().failedStep;
        case Step::Switch:
            return sequence->switchToInfrastructure().failedStep;
        case Step::Find:
            return findMovedAdapter().address ? FailedStep::None : FailedStep::Value;
        }
        return FailedStep::None;
    }
};

TEST_P(EasySetupOrderTest, stepOutOfOrderIsRefusedWithNothingSent)
{
    const OrderCase& c = GetParam();
    simulator::Adapter& adapter = startSequence();
    ASSERT_NO_FATAL_FAILURE(advanceTo(c.at));
    const Heard before(adapter);
    const bool open = connection().isOpen();

    EXPECT_EQ(runStep(c.step), FailedStep::Value);

    EXPECT_EQ(Heard(adapter), before);
    EXPECT_EQ(connection().isOpen(), open);
    EXPECT_TRUE(progress.isEmpty());
    EXPECT_EQ(adapter.rebootCount(), c.at == Stage::Switched ? 1 : 0);
    // The sequence is where it was: its next step still works.
    ASSERT_EQ(sequence->stage(), c.at);
    if (c.at == Stage::Switched) {
        EXPECT_EQ(findMovedAdapter().address, NewAddress);
    } else {
        ASSERT_NO_FATAL_FAILURE(advanceTo(Stage::Switched));
        EXPECT_EQ(sequence->record().mac, MovingMac);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, EasySetupOrderTest,
    testing::Values(OrderCase{"readBeforeAccessPoint", Stage::Started, Step::ReadSerial},
                    OrderCase{"writeBeforeAccessPoint", Stage::Started, Step::WriteSerial},
                    OrderCase{"cancelBeforeAccessPoint", Stage::Started, Step::Cancel},
                    OrderCase{"switchBeforeAccessPoint", Stage::Started, Step::Switch},
                    OrderCase{"findBeforeAccessPoint", Stage::Started, Step::Find},
                    OrderCase{"accessPointTwice", Stage::AccessPointApplied, Step::AccessPoint},
                    OrderCase{"writeBeforeRead", Stage::AccessPointApplied, Step::WriteSerial},
                    OrderCase{"readTwice", Stage::SerialRead, Step::ReadSerial},
                    OrderCase{"switchBeforeWrite", Stage::SerialRead, Step::Switch},
                    OrderCase{"cancelAfterWrite", Stage::SerialSaved, Step::Cancel},
                    OrderCase{"findBeforeSwitch", Stage::SerialSaved, Step::Find},
                    OrderCase{"switchTwice", Stage::Switched, Step::Switch},
                    OrderCase{"cancelAfterSwitch", Stage::Switched, Step::Cancel}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST_F(EasySetupSequenceTest, adapterHeardFromTheThirdAttemptOn)
{
    simulator::Adapter& adapter = startSequence();
    simulator::Faults silent;
    silent.noHeartbeats = true;
    adapter.setFaults(silent);
    ASSERT_NO_FATAL_FAILURE(advanceTo(Stage::Switched));

    const MacSearchResult found = sequence->findMovedAdapter([&](int k) {
        progress.append(k);
        if (k == 20)
            adapter.setFaults({});
    });

    EXPECT_EQ(progress, (QList<int>{10, 20}));
    EXPECT_EQ(found.address, NewAddress);
    EXPECT_EQ(sequence->record().newAddress, NewAddress);
    EXPECT_EQ(sequence->stage(), Stage::Found);
}

TEST_F(EasySetupSequenceTest, adapterNeverHeardAfterTenAttempts)
{
    simulator::AdapterConfig bystanderConfig = adapterAt("127.0.0.3");
    bystanderConfig.mac = "02:4b:4f:00:00:01";
    simulator::Adapter& bystander = addAdapter(bystanderConfig);
    simulator::Adapter& adapter = startSequence();
    simulator::Faults silent;
    silent.noHeartbeats = true;
    adapter.setFaults(silent);
    ASSERT_NO_FATAL_FAILURE(advanceTo(Stage::Switched));
    const Heard switched(adapter);

    const MacSearchResult found = findMovedAdapter();

    EXPECT_EQ(progress, (QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    EXPECT_EQ(found.address, std::nullopt);
    EXPECT_FALSE(found.report.heartbeatPortTaken);
    EXPECT_TRUE(sequence->record().newAddress.isEmpty());
    EXPECT_EQ(sequence->stage(), Stage::Ended);
    // Every attempt asked the adapter that was heard.
    int asked = 0;
    for (const std::string& line : receivedTexts(bystander))
        asked += line == "get mac" ? 1 : 0;
    EXPECT_EQ(asked, 10);
    EXPECT_EQ(Heard(adapter), switched);
}

TEST_F(EasySetupSequenceTest, heartbeatPortHeldByAnotherProgramEndsTheLookUpAfterOneAttempt)
{
    simulator::Adapter& adapter = startSequence();
    ASSERT_NO_FATAL_FAILURE(advanceTo(Stage::Switched));
    const Heard switched(adapter);
    {
        HeldUdpPort holder(port);
        ASSERT_TRUE(holder.held);

        const MacSearchResult found = findMovedAdapter();

        EXPECT_EQ(progress, QList<int>{10});
        EXPECT_TRUE(found.report.heartbeatPortTaken);
        EXPECT_EQ(found.address, std::nullopt);
    }
    EXPECT_TRUE(sequence->record().newAddress.isEmpty());
    EXPECT_EQ(sequence->stage(), Stage::Ended);
    EXPECT_EQ(Heard(adapter), switched);
    EXPECT_THAT(dialogs.events(), IsEmpty());

    // Ended: with the port free again the look-up is not made once more.
    EXPECT_EQ(findMovedAdapter().address, std::nullopt);
    EXPECT_EQ(progress, QList<int>{10});
}

} // namespace
