#include "discovery/devicesearch.h"

#include "support/heldudpport.h"
#include "support/simulatedadapters.h"

#include <gmock/gmock.h>
#include <map>

using namespace std::chrono_literals;
using testing::IsEmpty;

namespace {

DeviceEntry row(const char* name, const char* address, AccessMode mode, const char* version,
                const char* mac)
{
    return {QString::fromLatin1(name), QString::fromLatin1(address), mode,
            QString::fromLatin1(version), QString::fromLatin1(mac)};
}

} // namespace

class DeviceSearchTest : public SimulatedAdapters
{
protected:
    DeviceSearchTest() { sendHeartbeatsTo(port); }

    DeviceSearch& search()
    {
        if (!searcher)
            searcher = std::make_unique<DeviceSearch>(connection(), neighbours, port);
        return *searcher;
    }

    // One adapter per address, with the MAC text ending in the number of the address.
    simulator::Adapter& addNumbered(int host, const std::string& version = "4.00.1")
    {
        simulator::AdapterConfig config = adapterAt("127.0.0." + std::to_string(host));
        char mac[32];
        std::snprintf(mac, sizeof mac, "02:4b:4f:00:00:%02x", host);
        config.mac = mac;
        config.firmwareVersion = version;
        return addAdapter(config);
    }

    QList<DeviceEntry> sortedRows() const
    {
        QList<DeviceEntry> rows = devices.entries();
        std::sort(rows.begin(), rows.end(),
                  [](const DeviceEntry& a, const DeviceEntry& b) { return a.address < b.address; });
        return rows;
    }

    const std::uint16_t port = freeUdpPort();
    FixedNeighbourTable neighbours;
    DeviceList devices;
    std::unique_ptr<DeviceSearch> searcher;
};

TEST_F(DeviceSearchTest, eachAdapterIsListedWithItsAccessMode)
{
    addNumbered(2, "2.38.3").setDipSwitch1(true);
    addNumbered(3).setDipSwitch1(true);
    addNumbered(4, "").setDipSwitch1(true);
    const std::pair<int, int> joins[] = {{5, 4}, {6, 7}, {7, 1}, {8, 0}};
    for (const auto& [host, join] : joins) {
        simulator::ModuleSettings settings;
        settings.join = join;
        addNumbered(host).setSettings(settings);
    }
    simulator::Faults noJoinLine;
    noJoinLine.omittedKeys = {"Join"};
    addNumbered(9).setFaults(noJoinLine);
    start();

    const SearchReport report = search().searchDevices(devices);

    const QList<DeviceEntry> expected = {
        row("DaVad-UZA-02", "127.0.0.2", AccessMode::AdHoc, "2.38.3", "02:4b:4f:00:00:02"),
        row("DaVad-UZA-03", "127.0.0.3", AccessMode::AccessPoint, "4.00.1", "02:4b:4f:00:00:03"),
        row("DaVad-UZA-04", "127.0.0.4", AccessMode::AccessPoint, "", "02:4b:4f:00:00:04"),
        row("DaVad-UZA-05", "127.0.0.5", AccessMode::AdHoc, "4.00.1", "02:4b:4f:00:00:05"),
        row("DaVad-UZA-06", "127.0.0.6", AccessMode::AccessPoint, "4.00.1", "02:4b:4f:00:00:06"),
        row("DaVad-UZA-07", "127.0.0.7", AccessMode::Infrastructure, "4.00.1", "02:4b:4f:00:00:07"),
        row("DaVad-UZA-08", "127.0.0.8", AccessMode::Infrastructure, "4.00.1", "02:4b:4f:00:00:08"),
        row("DaVad-UZA-09", "127.0.0.9", AccessMode::Infrastructure, "4.00.1", "02:4b:4f:00:00:09"),
    };
    EXPECT_EQ(sortedRows(), expected);
    EXPECT_FALSE(report.heartbeatPortTaken);
    EXPECT_THAT(report.commandModeNotSent, IsEmpty());
    EXPECT_THAT(dialogs.events(), IsEmpty());
}

TEST_F(DeviceSearchTest, nameEndsInTheLastOctetAsTheModulePrintsIt)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.mac = "02:4b:4f:12:34:ab";
    addAdapter(config);
    simulator::AdapterConfig upper = adapterAt("127.0.0.3");
    upper.mac = "02:4B:4F:12:34:CD";
    addAdapter(upper);
    start();

    search().searchDevices(devices);

    ASSERT_EQ(devices.rowCount(), 2);
    EXPECT_EQ(sortedRows()[0].name, QStringLiteral("DaVad-UZA-ab"));
    EXPECT_EQ(sortedRows()[1].name, QStringLiteral("DaVad-UZA-CD"));
}

TEST_F(DeviceSearchTest, lockedAdapterIsNamedFromTheNeighbourTableWithoutPrompt)
{
    addNumbered(2).setPassword("secret");
    addNumbered(3).setPassword("secret"); // no entry in the neighbour table: not listed
    start();
    neighbours.entries[QStringLiteral("127.0.0.2")] = QStringLiteral("02:00:5e:10:34:Ef");
    selected.password = QStringLiteral("cached");
    selected.name = QStringLiteral("DaVad-UZA-99");

    search().searchDevices(devices);

    EXPECT_EQ(devices.entries(), (QList<DeviceEntry>{row("DaVad-UZA-Ef", "127.0.0.2",
                                                         AccessMode::PassLocked, "4.00.1",
                                                         "02:00:5e:10:34:Ef")}));
    EXPECT_THAT(dialogs.events(), IsEmpty());
    // The search empties the password cache: no password went to either adapter. The selection
    // is the list's business.
    EXPECT_TRUE(selected.password.isEmpty());
    EXPECT_EQ(selected.name, QStringLiteral("DaVad-UZA-99"));
    for (const simulator::Adapter* adapter : simulated->adapters())
        EXPECT_THAT(receivedTexts(*adapter), IsEmpty()) << adapter->address();
    EXPECT_EQ(neighbours.refreshed.size(), 2);
}

TEST_F(DeviceSearchTest, adaptersThatCannotBeIdentifiedAreLeftOut)
{
    addNumbered(2);
    simulator::Faults refusing;
    refusing.refuseTcp = true;
    addNumbered(3).setFaults(refusing);
    simulator::Faults garbled;
    garbled.garbage = true;
    addNumbered(4).setFaults(garbled);
    start();

    search().searchDevices(devices);

    ASSERT_EQ(devices.rowCount(), 1);
    EXPECT_EQ(devices.entries().front().address, QStringLiteral("127.0.0.2"));
}

TEST_F(DeviceSearchTest, failedDipSwitchProbeStillListsTheAdapter)
{
    simulator::Adapter& adapter = addNumbered(2);
    simulator::Faults faults;
    faults.errorOnCommand = "show io"; // answered, but without a pin report
    adapter.setFaults(faults);
    start();

    search().searchDevices(devices);

    ASSERT_EQ(devices.rowCount(), 1);
    EXPECT_EQ(devices.entries().front().accessMode, AccessMode::Unknown);
    EXPECT_TRUE(devices.data(devices.index(0, DeviceList::AccessModeColumn)).toString().isEmpty());
}

TEST_F(DeviceSearchTest, searchWithoutHeartbeatsLeavesTheListEmpty)
{
    start();
    devices.setEntries({row("DaVad-UZA-01", "127.0.0.9", AccessMode::AdHoc, "4.00.1", "02:4b:4f:00:00:01")});

    const SearchReport report = search().searchDevices(devices);

    EXPECT_EQ(devices.rowCount(), 0);
    // A silent network is no taken port.
    EXPECT_FALSE(report.heartbeatPortTaken);
}

TEST_F(DeviceSearchTest, adapterIsFoundAgainByItsMacText)
{
    addNumbered(2);
    addNumbered(3);
    addNumbered(4).setPassword("secret");
    start();
    neighbours.entries[QStringLiteral("127.0.0.4")] = QStringLiteral("02:4b:4f:00:00:04");
    devices.setEntries({row("DaVad-UZA-01", "127.0.0.9", AccessMode::AdHoc, "4.00.1", "02:4b:4f:00:00:01")});

    const MacSearchResult found = search().findDeviceByMac(QStringLiteral("02:4b:4f:00:00:03"));
    EXPECT_EQ(found.address, QStringLiteral("127.0.0.3"));
    EXPECT_FALSE(found.report.heartbeatPortTaken);
    // The look-up leaves the list alone.
    EXPECT_EQ(devices.rowCount(), 1);

    // A locked adapter can never match, and the MAC text is compared exactly.
    EXPECT_EQ(search().findDeviceByMac(QStringLiteral("02:4b:4f:00:00:04")).address, std::nullopt);
    EXPECT_EQ(search().findDeviceByMac(QStringLiteral("02:4B:4F:00:00:03")).address, std::nullopt);
    EXPECT_THAT(dialogs.events(), IsEmpty());
}

TEST_F(DeviceSearchTest, lastOfSeveralMatchingAdaptersWins)
{
    simulator::Adapter& first = addNumbered(2);
    simulator::AdapterConfig twin = adapterAt("127.0.0.3");
    twin.mac = "02:4b:4f:00:00:02";
    simulator::Adapter& second = addAdapter(twin);
    start();
    // Asked side by side, the one heard last wins instead.
    search().setOneAtATime(true);

    const MacSearchResult found = search().findDeviceByMac(QStringLiteral("02:4b:4f:00:00:02"));

    // Both were asked; the address of the one asked last stays.
    auto askedAt = [](const simulator::Adapter& adapter) {
        for (const simulator::ReceivedLine& line : adapter.receivedLines()) {
            if (line.text == "get mac")
                return line.when;
        }
        ADD_FAILURE() << adapter.address() << " was not asked";
        return simulator::Clock::time_point{};
    };
    const bool secondAskedLast = askedAt(second) > askedAt(first);
    EXPECT_EQ(found.address, QString::fromStdString((secondAskedLast ? second : first).address()));
}

TEST_F(DeviceSearchTest, heartbeatPortHeldByAnotherProgramIsReportedByEachSearch)
{
    addNumbered(2);
    start();
    devices.setEntries({row("DaVad-UZA-01", "127.0.0.9", AccessMode::AdHoc, "4.00.1", "02:4b:4f:00:00:01")});
    {
        HeldUdpPort holder(port);
        ASSERT_TRUE(holder.held);

        EXPECT_TRUE(search().searchDevices(devices).heartbeatPortTaken);
        EXPECT_EQ(devices.rowCount(), 0);
        EXPECT_TRUE(search().heartbeatPortTaken());

        const MacSearchResult found = search().findDeviceByMac(QStringLiteral("02:4b:4f:00:00:02"));
        EXPECT_TRUE(found.report.heartbeatPortTaken);
        EXPECT_EQ(found.address, std::nullopt);
        EXPECT_TRUE(search().heartbeatPortTaken());

        const SearchResult result = search().search();
        EXPECT_TRUE(result.report.heartbeatPortTaken);
        EXPECT_TRUE(result.devices.isEmpty());
    }
    // The port the front end names to the user is the one that was held.
    EXPECT_EQ(search().heartbeatPort(), port);
    EXPECT_THAT(dialogs.events(), IsEmpty());

    // Freed again: the search hears the adapter and reports nothing.
    const SearchReport report = search().searchDevices(devices);
    EXPECT_FALSE(report.heartbeatPortTaken);
    EXPECT_FALSE(search().heartbeatPortTaken());
    EXPECT_EQ(devices.rowCount(), 1);
}
