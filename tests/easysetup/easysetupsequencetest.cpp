#include "easysetup/easysetupsequence.h"

#include "easysetup/accesspointapply.h"
#include "settings/serialsettings.h"
#include "support/simulatedadapters.h"

namespace {

const QString OwnAddress = QStringLiteral("127.0.0.2");

// The two windows answered in advance; a window that ends with its success result first does
// what the real one does with the adapter.
class AnsweredWindows : public EasySetupWindows
{
public:
    AnsweredWindows(ModuleConnection& connection, EasySetupRecord& record)
        : connection(connection), record(record)
    {}

    int runAccessPointWindow() override
    {
        shown.append(QStringLiteral("access point"));
        if (accessPointResult == EasySetupResult::AccessPointApplied &&
            !applyAccessPoint(connection, OwnAddress, QStringLiteral("Office"), SecurityClass::Wpa,
                              QStringLiteral("office key"), record))
            return 1;
        return accessPointResult;
    }

    int runSerialWindow() override
    {
        shown.append(QStringLiteral("serial"));
        // The window reads over the connection left open, which closes it, and its Apply opens
        // one of its own that it leaves open.
        SerialSettings read;
        if (!readSerialSettings(connection, read))
            return 1;
        if (serialResult == EasySetupResult::SerialSaved &&
            writeSerialSettings(connection, OwnAddress, read, SerialMode::EasySetup) !=
                ApplyResult::Saved)
            return 1;
        return serialResult;
    }

    int accessPointResult = EasySetupResult::AccessPointApplied;
    int serialResult = EasySetupResult::SerialSaved;
    QStringList shown;

private:
    ModuleConnection& connection;
    EasySetupRecord& record;
};

class EasySetupSequenceTest : public SimulatedAdapters
{
protected:
    EasySetupSequenceTest()
    {
        sendHeartbeatsTo(port);
        options.accessPoints = {{"Office", 2, "office key"}};
    }

    simulator::Adapter& startMovingAdapter()
    {
        simulator::AdapterConfig config = adapterAt("127.0.0.2");
        config.mac = "02:4b:4f:00:00:3e";
        config.addressOnAccessPoint = {{"Office", "127.0.0.7"}};
        simulator::Adapter& adapter = startAdapter(config);
        search = std::make_unique<DeviceSearch>(connection(), neighbours, port);
        return adapter;
    }

    bool move(AnsweredWindows& windows)
    {
        return moveToAccessPoint(connection(), record, {serialFromEasySetup, rescanRequested},
                                 windows);
    }

    const std::uint16_t port = freeUdpPort();
    FixedNeighbourTable neighbours;
    DeviceList devices;
    EasySetupRecord record;
    std::unique_ptr<DeviceSearch> search;
    bool serialFromEasySetup = false;
    bool rescanRequested = true;
};

TEST_F(EasySetupSequenceTest, adapterMovesToTheAccessPointAndIsFoundThere)
{
    simulator::Adapter& adapter = startMovingAdapter();
    AnsweredWindows windows(connection(), record);

    ASSERT_TRUE(move(windows));

    EXPECT_EQ(windows.shown, (QStringList{"access point", "serial"}));
    EXPECT_TRUE(serialFromEasySetup);
    EXPECT_FALSE(rescanRequested);
    EXPECT_EQ(record.ssid, QStringLiteral("Office"));
    EXPECT_EQ(record.mac, QStringLiteral("02:4b:4f:00:00:3e"));
    // The access point settings stay in the running settings until the serial window saves
    // them with its own; the switch commands follow on that connection.
    const std::vector<std::string> expected = {"set wlan chan 0",
                                               "set wlan ssid Office",
                                               "set ip dhcp 1",
                                               "set wlan phrase office key",
                                               "set opt password 0",
                                               "get uart",
                                               "set uart baud 9600",
                                               "set uart flow 0x00",
                                               "save",
                                               "get mac",
                                               "show io",
                                               "set wlan join 1",
                                               "save",
                                               "reboot"};
    std::vector<std::string> commands;
    for (const std::string& line : receivedTexts(adapter)) {
        if (line != "$$$")
            commands.push_back(line);
    }
    EXPECT_EQ(commands, expected);
    EXPECT_EQ(firstOf(linesOfLastConnection(adapter)), "set uart baud 9600");
    EXPECT_FALSE(connection().isOpen());

    QList<int> progress;
    EXPECT_TRUE(findMovedAdapter(*search, devices, record, [&](int p) { progress.append(p); }));
    EXPECT_EQ(progress, (QList<int>{90, 100}));
    EXPECT_EQ(record.newAddress, QStringLiteral("127.0.0.7"));
    // The list shows what the PC hears now.
    ASSERT_EQ(devices.rowCount(), 1);
    EXPECT_EQ(devices.entries().front().address, QStringLiteral("127.0.0.7"));
    EXPECT_EQ(adapter.storedSettings().join, 1);
    EXPECT_EQ(adapter.storedSettings().ssid, "Office");
}

struct StopCase
{
    const char* name;
    int accessPointResult;
    int serialResult;
    QStringList shown;
    bool rescanRequestedAfter;
};

std::ostream& operator<<(std::ostream& out, const StopCase& c)
{
    return out << c.name;
}

class EasySetupStopTest : public EasySetupSequenceTest,
                          public ::testing::WithParamInterface<StopCase>
{};

TEST_P(EasySetupStopTest, sequenceEndsWithTheWindowThatDidNotSucceed)
{
    const StopCase& c = GetParam();
    simulator::Adapter& adapter = startMovingAdapter();
    AnsweredWindows windows(connection(), record);
    windows.accessPointResult = c.accessPointResult;
    windows.serialResult = c.serialResult;

    EXPECT_FALSE(move(windows));

    EXPECT_EQ(windows.shown, c.shown);
    EXPECT_TRUE(serialFromEasySetup);
    EXPECT_EQ(rescanRequested, c.rescanRequestedAfter);
    for (const std::string& line : receivedTexts(adapter))
        EXPECT_NE(line, "get mac");
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_EQ(adapter.rebootCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, EasySetupStopTest,
    ::testing::Values(StopCase{"accessPointCancelled", 2, 101, {"access point"}, true},
                      StopCase{"accessPointFailed", 1, 101, {"access point"}, true},
                      StopCase{"serialCancelled", 100, 2, {"access point", "serial"}, true}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST_F(EasySetupSequenceTest, refusedJoinStopsSilentlyWithTheConnectionClosed)
{
    simulator::Adapter& adapter = startMovingAdapter();
    adapter.setFaults(refusing("set wlan join"));
    AnsweredWindows windows(connection(), record);

    EXPECT_FALSE(move(windows));

    EXPECT_EQ(lastOf(linesOfLastConnection(adapter)), "set wlan join 1");
    EXPECT_FALSE(rescanRequested);
    EXPECT_FALSE(connection().isOpen());
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_EQ(adapter.rebootCount(), 0);
}

} // namespace
