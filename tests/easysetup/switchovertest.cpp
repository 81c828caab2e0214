#include "easysetup/switchover.h"

#include "easysetup/easysetupsequence.h"
#include "link/adaptername.h"
#include "resources/texttable.h"
#include "support/heldudpport.h"
#include "support/simulatedadapters.h"

#include <QList>
#include <mutex>

namespace {

const QString OwnAddress = QStringLiteral("127.0.0.2");

// An adapter on its own network that joins "Office" at 127.0.0.7 once told to.
class SwitchOverTest : public SimulatedAdapters
{
protected:
    SwitchOverTest()
    {
        // Heartbeats go to the same port that startMovingAdapter later hands to the DeviceSearch.
        // The member port is already initialised here, before the constructor body runs.
        sendHeartbeatsTo(port);
        options.accessPoints = {{"Office", 2, "office key"}};
    }

    simulator::Adapter& startMovingAdapter(bool dipSwitchOn = false)
    {
        simulator::AdapterConfig config = adapterAt("127.0.0.2");
        config.mac = "02:4b:4f:00:00:3e";
        config.dipSwitch1 = dipSwitchOn;
        config.settings.join = 7;
        config.settings.ssid = "Office";
        config.settings.phrase = "office key";
        config.addressOnAccessPoint = {{"Office", "127.0.0.7"}};
        simulator::Adapter& adapter = startAdapter(config);
        // Built after startAdapter, so every test must call startMovingAdapter before it uses
        // search.
        search = std::make_unique<DeviceSearch>(connection(), neighbours, port);
        return adapter;
    }

    // Chosen once per fixture. The last test holds this same port from outside.
    const std::uint16_t port = freeUdpPort();
    FixedNeighbourTable neighbours;
    DeviceList devices;
    EasySetupRecord record;
    std::unique_ptr<DeviceSearch> search;
};

TEST_F(SwitchOverTest, adapterIsSetToJoinSavedRebootedAndFoundAtItsNewAddress)
{
    simulator::Adapter& adapter = startMovingAdapter();
    ASSERT_EQ(connection().openCommandMode(OwnAddress, false), Link::Success);

    ASSERT_TRUE(switchToInfrastructure(connection(), record));

    // The switch reads the MAC, checks the IO pins, sets the join, saves and reboots, in exactly
    // this order, all on one connection.
    EXPECT_EQ(
        linesOfLastConnection(adapter),
        (std::vector<std::string>{"get mac", "show io", "set wlan join 1", "save", "reboot"}));
    EXPECT_EQ(record.mac, QStringLiteral("02:4b:4f:00:00:3e"));
    EXPECT_FALSE(connection().isOpen());
    EXPECT_TRUE(dialogs.events().isEmpty());
    EXPECT_TRUE(rebootedAndBack(adapter));
    EXPECT_EQ(adapter.address(), "127.0.0.7");

    QList<int> progress;
    EXPECT_TRUE(rediscoverDevice(*search, devices, record, [&](int k) { progress.append(k); }));
    EXPECT_EQ(record.newAddress, QStringLiteral("127.0.0.7"));
    // The adapter answers at once, so the callback is never called.
    EXPECT_TRUE(progress.isEmpty());
    // The name is derived from the MAC; this one ends in "3e", and so does the name.
    EXPECT_EQ(adapterNameOfMac(record.mac), QStringLiteral("DaVad-UZA-3e"));
}

TEST_F(SwitchOverTest, dipSwitchLeftOnStopsSilentlyBeforeTheJoin)
{
    simulator::Adapter& adapter = startMovingAdapter(true);
    ASSERT_EQ(connection().openCommandMode(OwnAddress, false), Link::Success);

    EXPECT_FALSE(switchToInfrastructure(connection(), record));

    EXPECT_EQ(dialogs.dipSwitchWindows(), 10);
    EXPECT_TRUE(dialogs.messages().isEmpty());
    // The switch stops before the join is set, so no line of the join command reaches the adapter.
    for (const std::string& line : receivedTexts(adapter))
        EXPECT_NE(line, "set wlan join 1");
    EXPECT_FALSE(connection().isOpen());
    EXPECT_EQ(adapter.rebootCount(), 0);
}

TEST_F(SwitchOverTest, saveWithoutStoringSendsNoReboot)
{
    simulator::Adapter& adapter = startMovingAdapter();
    adapter.setFaults(savingWithoutStoring());
    ASSERT_EQ(connection().openCommandMode(OwnAddress, false), Link::Success);

    EXPECT_FALSE(switchToInfrastructure(connection(), record));

    // Nothing follows the save that did not store, so no reboot is sent.
    EXPECT_EQ(lastOf(linesOfLastConnection(adapter)), "save");
    EXPECT_FALSE(connection().isOpen());
    EXPECT_EQ(adapter.rebootCount(), 0);
    EXPECT_TRUE(dialogs.events().isEmpty());
}

TEST_F(SwitchOverTest, adapterHeardFromTheThirdAttemptOn)
{
    simulator::Adapter& adapter = startMovingAdapter();
    record.mac = QString::fromStdString(adapter.mac());
    simulator::Faults silent;
    silent.noHeartbeats = true;
    adapter.setFaults(silent);
    QList<int> progress;

    // The adapter is silent at first. Clearing its faults at step 20 lets it be heard on the third
    // attempt.
    EXPECT_TRUE(findMovedAdapter(*search, devices, record, [&](int k) {
        progress.append(k);
        if (k == 20)
            adapter.setFaults({});
    }));

    // Two steps are reported for the silent attempts. The found adapter then jumps the progress
    // straight to 90 and 100.
    EXPECT_EQ(progress, (QList<int>{10, 20, 90, 100}));
    // No reboot happened, so the adapter is still found at its own address.
    EXPECT_EQ(record.newAddress, OwnAddress);
}

TEST_F(SwitchOverTest, adapterNeverHeardAfterTenAttempts)
{
    simulator::Adapter& adapter = startMovingAdapter();
    // No adapter has this MAC, so every attempt fails.
    record.mac = QStringLiteral("02:4b:4f:00:00:99");
    QList<int> progress;

    EXPECT_FALSE(rediscoverDevice(*search, devices, record, [&](int k) { progress.append(k); }));

    EXPECT_EQ(progress, (QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    EXPECT_TRUE(record.newAddress.isEmpty());
    // Every attempt asked the adapter that was heard.
    int asked = 0;
    for (const std::string& line : receivedTexts(adapter))
        asked += line == "get mac" ? 1 : 0;
    // Each of the ten attempts sent "get mac" to the one adapter that was heard.
    EXPECT_EQ(asked, 10);
}

TEST_F(SwitchOverTest, heartbeatPortHeldByAnotherProgramIsNamedOnceAndEndsTheLookUp)
{
    simulator::Adapter& adapter = startMovingAdapter();
    record.mac = QString::fromStdString(adapter.mac());
    // Binds the heartbeat port before the look-up. The assert makes sure the test really runs with
    // the port taken.
    HeldUdpPort holder(port);
    ASSERT_TRUE(holder.held);
    QList<int> progress;

    EXPECT_FALSE(findMovedAdapter(*search, devices, record, [&](int k) { progress.append(k); }));

    // One attempt, no search of the network after it, and one message however many would
    // have been made.
    EXPECT_EQ(progress, (QList<int>{10, 90, 100}));
    EXPECT_EQ(
        dialogs.messageTexts(),
        QStringList{
            text(TextId::HeartbeatPortTaken).replace(QStringLiteral("%d"), QString::number(port))});
    EXPECT_TRUE(record.newAddress.isEmpty());
    EXPECT_EQ(devices.rowCount(), 0);
    // The look-up ends before any command is sent to the adapter.
    EXPECT_TRUE(receivedTexts(adapter).empty());
}

} // namespace
