// The core as a program without windows uses it: no application object, no widget, no message
// box; the only questions answered are the adapter's password and the DIP switch. Every step
// runs against simulated adapters over real sockets.

#include "adaptersimulator.h"
#include "discovery/devicesearch.h"
#include "easysetup/easysetupsequence.h"
#include "link/deviceprobes.h"
#include "settings/adapterconfiguration.h"
#include "settings/factoryreset.h"
#include "settings/networksettings.h"
#include "settings/serialsettings.h"
#include "settings/settingtransaction.h"
#include "settings/tcpsettings.h"
#include "support/simulatedadapters.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace {

using namespace std::chrono_literals;

const QString Locked = QStringLiteral("127.0.3.2");
const QString Moving = QStringLiteral("127.0.3.3");
const QString MovedTo = QStringLiteral("127.0.3.13");

// The two questions an operation may ask, answered in advance.
class Answers : public UserDialogs
{
public:
    std::optional<QString> askPassword() override
    {
        ++passwordsAsked;
        return password;
    }
    void showDipSwitchWindow() override { ++dipSwitchWindows; }

    std::optional<QString> password = QStringLiteral("secret");
    std::atomic<int> passwordsAsked{0};
    std::atomic<int> dipSwitchWindows{0};
};

class CoreApiTest : public testing::Test
{
protected:
    CoreApiTest()
    {
        simulator::SimulatorOptions options;
        options.commandPort = 0;
        options.heartbeatPort = heartbeatPort;
        options.heartbeatInterval = 20ms;
        options.rebootTime = 200ms;
        options.accessPoints = {{"Office", 2, "office key"}};
        simulated = std::make_unique<simulator::Simulator>(options);

        simulator::AdapterConfig locked;
        locked.ownAddress = Locked.toStdString();
        locked.mac = "02:4b:4f:00:00:c2";
        locked.settings.password = "secret";
        locked.settings.ssid = "Home";
        locked.settings.baudrate = 38400;
        locked.settings.flow = 0x31;
        locked.settings.closeString = "*REOPEN*";
        locked.settings.openString = "*HELLO*";
        locked.settings.matchChar = 13;
        locked.settings.leaseSeconds = 7200;
        lockedAdapter = &simulated->addAdapter(locked);

        simulator::AdapterConfig moving;
        moving.ownAddress = Moving.toStdString();
        moving.mac = "02:4b:4f:00:00:3e";
        moving.addressOnAccessPoint = {{"Office", MovedTo.toStdString()}};
        movingAdapter = &simulated->addAdapter(moving);

        simulated->start();
        // Loopback addresses never stand in the PC's neighbour table: this one knows the locked
        // adapter.
        neighbours.entries[Locked] = QStringLiteral("02:4b:4f:00:00:c2");
        link = std::make_unique<ModuleConnection>(answers, cache, LocaleCharset("UTF-8"), timing,
                                                  simulated->commandPort());
        search = std::make_unique<DeviceSearch>(*link, neighbours, heartbeatPort);
    }

    const Timing timing = Timing{}.scaledBy(0.1);
    const std::uint16_t heartbeatPort = freeUdpPort();
    Answers answers;
    SelectedDevice cache;
    FixedNeighbourTable neighbours;
    std::unique_ptr<simulator::Simulator> simulated;
    simulator::Adapter* lockedAdapter = nullptr;
    simulator::Adapter* movingAdapter = nullptr;
    std::unique_ptr<ModuleConnection> link;
    std::unique_ptr<DeviceSearch> search;
};

TEST_F(CoreApiTest, runsWithoutAnyApplicationObject)
{
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST_F(CoreApiTest, searchListsBothAdaptersWithoutAskingAnything)
{
    const SearchResult found = search->search();

    EXPECT_FALSE(found.report.heartbeatPortTaken);
    EXPECT_TRUE(found.report.commandModeNotSent.isEmpty());
    std::map<QString, DeviceEntry> byAddress;
    for (const DeviceEntry& entry : found.devices)
        byAddress[entry.address] = entry;
    ASSERT_EQ(byAddress.size(), 2u);
    EXPECT_EQ(byAddress[Locked].name, QStringLiteral("DaVad-UZA-c2"));
    EXPECT_EQ(byAddress[Locked].accessMode, AccessMode::PassLocked);
    EXPECT_EQ(byAddress[Moving].name, QStringLiteral("DaVad-UZA-3e"));
    EXPECT_EQ(byAddress[Moving].accessMode, AccessMode::AccessPoint);
    EXPECT_EQ(answers.passwordsAsked, 0);
}

TEST_F(CoreApiTest, blinksTheLedOfTheAdapterAtTheAddress)
{
    EXPECT_TRUE(blinkLed(*link, Moving).succeeded());

    EXPECT_EQ(movingAdapter->ledHistory().size(), 6u);
    EXPECT_TRUE(lockedAdapter->ledHistory().empty());
}

TEST_F(CoreApiTest, readsTheWholeConfigurationAsValues)
{
    const ConfigurationRead read = readConfiguration(*link, Locked);

    ASSERT_TRUE(read.outcome.succeeded());
    const AdapterConfiguration& c = read.configuration;
    EXPECT_EQ(c.firmwareVersion, QStringLiteral("4.00.1"));
    EXPECT_TRUE(c.dhcp);
    EXPECT_EQ(c.address, Locked);
    EXPECT_EQ(c.ssid, QStringLiteral("Home"));
    EXPECT_EQ(c.joinMode, 7);
    EXPECT_EQ(c.authentication, SecurityClass::None);
    EXPECT_EQ(c.baudRate, 38400);
    EXPECT_EQ(c.parity, Serial::OddParity);
    EXPECT_EQ(c.flowControl, Serial::HardwareFlowControl);
    EXPECT_EQ(c.password, QStringLiteral("secret"));
    EXPECT_EQ(c.terminateCharacter, 13);
    EXPECT_EQ(c.receiveSize, 64);
    EXPECT_EQ(c.flushTimer, 5);
    // The adapter names its disconnect string before its connect string.
    EXPECT_EQ(c.connectString, QStringLiteral("*HELLO*"));
    EXPECT_EQ(c.disconnectString, QStringLiteral("*REOPEN*"));
    EXPECT_EQ(c.leaseSeconds, 7200);
    EXPECT_EQ(answers.passwordsAsked, 1);
}

TEST_F(CoreApiTest, writesEachGroupOfSettings)
{
    const SerialLine line{115200, Serial::EvenParity, Serial::NoFlowControl};
    EXPECT_TRUE(writeSerialLine(*link, Locked, line, SerialMode::MainWindow).succeeded());
    ASSERT_TRUE(rebootedAndBack(*lockedAdapter, 1));

    ActionSettings action;
    action.password = QStringLiteral("secret");
    action.leaseSeconds = 3 * 3600;
    action.terminateCharacter = 0x0a;
    action.receiveSize = 512;
    action.flushTimer = 20;
    action.connectString = QStringLiteral("*OPEN*");
    EXPECT_TRUE(writeActionSettings(*link, Locked, action).succeeded());
    ASSERT_TRUE(rebootedAndBack(*lockedAdapter, 2));

    NetworkSettings network;
    network.dhcp = false;
    network.address = {127, 0, 3, 2};
    network.netmask = {255, 255, 0, 0};
    network.gateway = {127, 0, 0, 1};
    network.ssid = QStringLiteral("Office");
    network.authentication = SecurityClass::Wpa;
    network.key = QStringLiteral("office key");
    const Outcome written = writeNetworkSettings(*link, Locked, network);
    EXPECT_TRUE(written.succeeded());
    EXPECT_TRUE(written.notStored.isEmpty());
    ASSERT_TRUE(rebootedAndBack(*lockedAdapter, 3));

    const simulator::ModuleSettings stored = lockedAdapter->storedSettings();
    EXPECT_EQ(stored.baudrate, 115200);
    EXPECT_EQ(stored.flow, 0x20u);
    EXPECT_EQ(stored.leaseSeconds, 3 * 3600);
    EXPECT_EQ(stored.matchChar, 0x0a);
    EXPECT_EQ(stored.flushSize, 512);
    EXPECT_EQ(stored.flushTimer, 20);
    EXPECT_EQ(stored.openString, "*OPEN*");
    EXPECT_EQ(stored.closeString, "");
    EXPECT_FALSE(stored.dhcp);
    EXPECT_EQ(stored.netmask, "255.255.0.0");
    EXPECT_EQ(stored.ssid, "Office");
    EXPECT_EQ(stored.join, 1);
    EXPECT_EQ(stored.phrase, "office key");
    // The password was asked for once and kept for the later connections.
    EXPECT_EQ(answers.passwordsAsked, 1);
}

// What a front end does to change one setting: read the groups, change one value, write them back.
TEST_F(CoreApiTest, groupsWrittenBackAsReadKeepEverySetting)
{
    const simulator::ModuleSettings before = lockedAdapter->storedSettings();
    const ConfigurationRead read = readConfiguration(*link, Locked);
    ASSERT_TRUE(read.outcome.succeeded());

    EXPECT_TRUE(
        writeSerialLine(*link, Locked, serialLineOf(read.configuration), SerialMode::MainWindow)
            .succeeded());
    ASSERT_TRUE(rebootedAndBack(*lockedAdapter, 1));
    ActionSettings action = actionSettingsOf(read.configuration);
    action.receiveSize = 128;
    EXPECT_TRUE(writeActionSettings(*link, Locked, action).succeeded());
    ASSERT_TRUE(rebootedAndBack(*lockedAdapter, 2));
    EXPECT_TRUE(
        writeNetworkSettings(*link, Locked, networkSettingsOf(read.configuration)).succeeded());
    ASSERT_TRUE(rebootedAndBack(*lockedAdapter, 3));

    simulator::ModuleSettings expected = before;
    expected.flushSize = 128;
    // The network is always written to be joined by name.
    expected.join = 1;
    EXPECT_EQ(lockedAdapter->storedSettings(), expected);
}

TEST_F(CoreApiTest, refusesABaudRateTheAdapterDoesNotOfferBeforeSendingAnything)
{
    const Outcome written = writeSerialLine(
        *link, Moving, {14400, Serial::NoParity, Serial::NoFlowControl}, SerialMode::MainWindow);

    EXPECT_EQ(written.failedStep, FailedStep::Value);
    EXPECT_EQ(written.command, QStringLiteral("set uart baud 14400"));
    EXPECT_TRUE(movingAdapter->receivedLines().empty());
}

TEST_F(CoreApiTest, resetsAnAdapterToItsFactorySettings)
{
    EXPECT_TRUE(factoryReset(*link, Locked).succeeded());

    EXPECT_EQ(lockedAdapter->storedSettings(), simulator::ModuleSettings{});
}

TEST_F(CoreApiTest, easySettingsMovesTheAdapterAndFindsItAtItsNewAddress)
{
    EasySetupSequence sequence(*link, *search);

    EXPECT_TRUE(sequence
                    .applyAccessPoint(Moving, QStringLiteral("Office"), SecurityClass::Wpa,
                                      QStringLiteral("office key"))
                    .succeeded());
    const ConfigurationRead serial = sequence.readSerialLine();
    ASSERT_TRUE(serial.outcome.succeeded());
    EXPECT_EQ(serial.configuration.baudRate, 9600);
    EXPECT_TRUE(sequence.writeSerialLine({57600, Serial::NoParity, Serial::HardwareFlowControl})
                    .succeeded());
    EXPECT_TRUE(sequence.switchToInfrastructure().succeeded());
    QList<int> progress;
    const MacSearchResult found =
        sequence.findMovedAdapter([&progress](int step) { progress.append(step); });

    ASSERT_TRUE(found.address.has_value());
    EXPECT_EQ(*found.address, MovedTo);
    EXPECT_EQ(sequence.stage(), EasySetupSequence::Stage::Found);
    EXPECT_EQ(sequence.record().mac, QStringLiteral("02:4b:4f:00:00:3e"));
    EXPECT_EQ(movedAdapterName(sequence.record()), QStringLiteral("DaVad-UZA-3e"));
    EXPECT_EQ(movingAdapter->storedSettings().baudrate, 57600);
    EXPECT_EQ(answers.dipSwitchWindows, 0);
    // At its new address the adapter answers with the settings it was given.
    const ConfigurationRead there = readConfiguration(*link, MovedTo);
    ASSERT_TRUE(there.outcome.succeeded());
    EXPECT_EQ(there.configuration.ssid, QStringLiteral("Office"));
    EXPECT_EQ(there.configuration.joinMode, 1);
}

// Each connection is an object of its own: a program may talk to several adapters at once.
TEST_F(CoreApiTest, plansAChangeAndRunsItsTransactionThroughTheCoreAlone)
{
    const ConfigurationRead read =
        readConfiguration(*link, Locked, allSettingsQueries() + QList{SettingsQuery::Mac});
    ASSERT_TRUE(read.outcome.succeeded());

    // The plan says what goes out and what else the write touches, before anything is sent.
    const SettingChange change = {{SettingKey::Size, qint64{256}},
                                  {SettingKey::Parity, QStringLiteral("none")},
                                  {SettingKey::Lease, qint64{7200}}};
    const SettingPlan plan = planChange(read.configuration, change, link.get());
    EXPECT_FALSE(plan.refused());
    EXPECT_EQ(plan.changed, (QList<SettingKey>{SettingKey::Parity, SettingKey::Size}));
    EXPECT_EQ(plan.unchanged, QList<SettingKey>{SettingKey::Lease});
    QStringList commands;
    for (const PlannedCommand& command : plan.commands)
        commands.append(command.command);
    EXPECT_EQ(commands, (QStringList{QStringLiteral("set uart flow 0x01"),
                                     QStringLiteral("set comm size 256")}));
    ASSERT_EQ(plan.touched.size(), 1);
    EXPECT_EQ(plan.touched.front().name, QStringLiteral("flow"));
    EXPECT_EQ(plan.touched.front().current, plan.touched.front().written);

    // The transaction writes it, restarts the adapter, finds it again and reads it back.
    TransactionContext context;
    context.neighbours = &neighbours;
    const TransactionResult done = runTransaction(*link, Locked, change, context,
                                                  allSettingsQueries() + QList{SettingsQuery::Mac});
    EXPECT_EQ(done.status, TransactionResult::Status::Changed);
    EXPECT_EQ(done.addressAfter, Locked);
    EXPECT_EQ(done.settings.at(SettingKey::Size), SettingState::WrittenVerified);
    EXPECT_EQ(done.settings.at(SettingKey::Parity), SettingState::WrittenVerified);
    EXPECT_EQ(lockedAdapter->storedSettings().flushSize, 256);
    EXPECT_EQ(lockedAdapter->storedSettings().flow, 0x01u);
    EXPECT_EQ(lockedAdapter->storedSettings().leaseSeconds, 7200);
    EXPECT_EQ(lockedAdapter->rebootCount(), 1);

    // Nothing left to change: nothing is sent.
    const TransactionResult again = runTransaction(
        *link, Locked, change, context, allSettingsQueries() + QList{SettingsQuery::Mac});
    EXPECT_EQ(again.status, TransactionResult::Status::Unchanged);
    EXPECT_FALSE(again.write.has_value());
    EXPECT_EQ(lockedAdapter->rebootCount(), 1);
}

TEST_F(CoreApiTest, twoConnectionsReadTwoAdaptersAtTheSameTime)
{
    SelectedDevice otherCache;
    ModuleConnection other(answers, otherCache, LocaleCharset("UTF-8"), timing,
                           simulated->commandPort());
    ConfigurationRead lockedRead;
    ConfigurationRead movingRead;

    const auto started = std::chrono::steady_clock::now();
    std::thread first([&] { lockedRead = readConfiguration(*link, Locked); });
    std::thread second([&] { movingRead = readConfiguration(other, Moving); });
    first.join();
    second.join();
    const auto took = std::chrono::steady_clock::now() - started;

    ASSERT_TRUE(lockedRead.outcome.succeeded());
    ASSERT_TRUE(movingRead.outcome.succeeded());
    EXPECT_EQ(lockedRead.configuration.address, Locked);
    EXPECT_EQ(movingRead.configuration.address, Moving);
    // Side by side, not one after the other: well under two reads' worth of pauses.
    const auto oneRead = timing.greetingPause + 2 * timing.commandModePause + 7 * timing.replyPause;
    EXPECT_LT(took, oneRead * 2);
}

} // namespace
