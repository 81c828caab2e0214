/*
 * Checks how visible Wi-Fi networks are scanned from a mocked NetworkManager on D-Bus and how
 * their security flags are classified. SecurityClassTest feeds flag combinations straight to
 * NetworkManagerWireless::classify. AccessPointScanTest builds devices and access points in
 * NetworkManagerMock, then runs AccessPointScan against one simulated adapter whose module SSID is
 * "Office". It checks the rows written to a RecordingControl and to the AccessPointTable, the
 * reported open failure, the closed connection and the dialogs shown. Each scan() builds a fresh
 * NetworkManagerWireless and AccessPointScan but reuses the fixture's table and control, so a
 * later scan in the same test sees what an earlier one left.
 */
#include "discovery/accesspointscan.h"

#include "platform/networkmanagerwireless.h"
#include "support/networkmanagermock.h"
#include "support/simulatedadapters.h"

#include <gmock/gmock.h>

using testing::IsEmpty;

namespace {

// Bit values of NetworkManager's access point Flags property (Privacy) and of its WpaFlags and
// RsnFlags security flags, used to describe the mock's access points.
constexpr quint32 Privacy = 0x1;
constexpr quint32 PairTkip = 0x4;
constexpr quint32 PairCcmp = 0x8;
constexpr quint32 GroupCcmp = 0x80;
constexpr quint32 Psk = 0x100;
constexpr quint32 Ieee8021x = 0x200;
constexpr quint32 Sae = 0x400;
constexpr quint32 Owe = 0x800;

// D-Bus interface names under which the mock's access point properties are updated and device
// methods replaced.
const QString AccessPointInterface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString WirelessInterface = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");

// A drop-down list or list view as the scan sees it.
class RecordingControl : public AccessPointControl
{
public:
    void clear() override
    {
        items.clear();
        // A cleared control has selection -1, which tells a cleared-but-never-selected control
        // apart from the -2 of one never touched.
        selected = -1;
    }
    void append(const QString& name) override { items.append(name); }
    QString itemText(int row) const override { return items.value(row); }
    void select(int row) override { selected = row; }

    // Starts non-empty, so a scan that never calls clear leaves "left over" visible in the items.
    QStringList items{QStringLiteral("left over")};
    int selected = -2; // -2: never touched
};

} // namespace

struct ClassCase
{
    const char* name;
    // Flags holds the access point flags; wpa and rsn hold the WpaFlags and RsnFlags values.
    quint32 flags;
    quint32 wpa;
    quint32 rsn;
    bool connectable;
    SecurityClass security;
};

// Makes gtest print a case by its name instead of its raw bytes.
void PrintTo(const ClassCase& c, std::ostream* out)
{
    *out << c.name;
}

class SecurityClassTest : public testing::TestWithParam<ClassCase>
{};

TEST_P(SecurityClassTest, classifiesWhatTheAdapterCanJoin)
{
    const ClassCase& c = GetParam();
    const VisibleNetwork network = NetworkManagerWireless::classify("n", c.flags, c.wpa, c.rsn);
    EXPECT_EQ(network.connectable, c.connectable);
    // For a network that cannot be joined, only connectable is checked, not its class.
    if (c.connectable) {
        EXPECT_EQ(network.security, c.security);
    }
}

// The WEP case has Privacy with no WPA or RSN flags. PSK together with SAE is still joined as Wpa.
// SAE only, OWE only and 802.1X are not joinable.
INSTANTIATE_TEST_SUITE_P(
    Cases, SecurityClassTest,
    testing::Values(
        ClassCase{"open", 0, 0, 0, true, SecurityClass::None},
        ClassCase{"wep", Privacy, 0, 0, true, SecurityClass::Wep},
        ClassCase{"wpaPsk", Privacy, PairTkip | Psk, 0, true, SecurityClass::Wpa},
        ClassCase{"wpa2Psk", Privacy, 0, PairCcmp | GroupCcmp | Psk, true, SecurityClass::Wpa},
        ClassCase{"wpa3Transition", Privacy, 0, PairCcmp | Psk | Sae, true, SecurityClass::Wpa},
        ClassCase{"enterprise", Privacy, 0, PairCcmp | Ieee8021x, false, SecurityClass::None},
        ClassCase{"saeOnly", Privacy, 0, PairCcmp | Sae, false, SecurityClass::None},
        ClassCase{"oweOnly", 0, 0, PairCcmp | Owe, false, SecurityClass::None}),
    [](const testing::TestParamInfo<ClassCase>& info) { return info.param.name; });

class AccessPointScanTest : public SimulatedAdapters
{
protected:
    void SetUp() override
    {
        // A mock bus that cannot be started skips the test instead of failing it.
        if (!nm.failure().isEmpty())
            GTEST_SKIP() << nm.failure().toStdString();
        simulator::ModuleSettings settings;
        settings.ssid = "Office";
        // The adapter's own SSID, "Office", is the row a drop-down list is expected to select.
        addAdapter(adapterAt("127.0.0.2")).setSettings(settings);
        start();
    }

    ScanResult scan(ScanTarget target = ScanTarget::DropDownList,
                    const QString& address = QStringLiteral("127.0.0.2"))
    {
        NetworkManagerWireless wireless(nm.bus());
        AccessPointScan scanner(wireless, connection(), table);
        const ScanResult result = scanner.scanAccessPoints(control, target, address);
        // Read before the scanner goes at the end of this call.
        openFailure = scanner.lastOpenFailure();
        return result;
    }

    QList<std::pair<QString, SecurityClass>> tableRows() const
    {
        QList<std::pair<QString, SecurityClass>> rows;
        // Only entries below count, since entries past it may hold data from an earlier scan.
        for (int i = 0; i < table.count; ++i)
            rows.append({table.entries[i].ssid, table.entries[i].security});
        return rows;
    }

    NetworkManagerMock nm;
    AccessPointTable table;
    RecordingControl control;
    OpenFailure openFailure = OpenFailure::Connect; // as the last scan's scanner left it
};

TEST_F(AccessPointScanTest, listsJoinableNetworksOnceInServiceOrderAndSelectsTheAdapters)
{
    const QString first = nm.addWifiDevice(QStringLiteral("wlan0"));
    const QString second = nm.addWifiDevice(QStringLiteral("wlan1"));
    nm.addAccessPoint(first, "ap1", "Cafe", 0);
    const QString wep = nm.addAccessPoint(first, "ap2", "OldRouter", Privacy);
    // Privacy with both WpaFlags and RsnFlags zero gives the WEP case of the classify table.
    nm.updateProperties(wep, AccessPointInterface, {{"WpaFlags", 0u}, {"RsnFlags", 0u}});
    nm.addAccessPoint(first, "ap3", "Home", PairTkip | Psk);
    nm.addAccessPoint(first, "ap4", "Corp", PairCcmp | Ieee8021x);
    // A network with an empty name is absent from the expected rows, as is "DaVad-UZA-3f" just
    // after it.
    nm.addAccessPoint(first, "ap5", "", PairCcmp | Psk);
    nm.addAccessPoint(first, "ap6", "DaVad-UZA-3f", 0);
    nm.addAccessPoint(first, "ap7", "Office", PairCcmp | Psk);
    nm.addAccessPoint(second, "ap8", "Home", 0);              // the first report's class stays
    nm.addAccessPoint(second, "ap9", "Corp", PairCcmp | Psk); // its first report was not joinable
    // A name of exactly 32 characters is kept whole.
    nm.addAccessPoint(second, "ap10", QString(32, u'x'), 0);
    ASSERT_TRUE(nm.failure().isEmpty()) << nm.failure().toStdString();

    EXPECT_EQ(scan(), Scan::Success);

    // Rows follow the order in which the service reports them, first device first. "Corp" sits
    // after "Office" because only its second report, from wlan1, is joinable.
    const QList<std::pair<QString, SecurityClass>> expected = {
        {"Cafe", SecurityClass::None}, {"OldRouter", SecurityClass::Wep},
        {"Home", SecurityClass::Wpa},  {"Office", SecurityClass::Wpa},
        {"Corp", SecurityClass::Wpa},  {QString(32, u'x'), SecurityClass::None}};
    EXPECT_EQ(tableRows(), expected);
    QStringList names;
    for (const auto& [name, security] : expected)
        names.append(name);
    EXPECT_EQ(control.items, names);
    // 3 is the index of "Office" in the expected rows.
    EXPECT_EQ(control.selected, 3); // the adapter's "Office"
    EXPECT_EQ(openFailure, OpenFailure::None);
    // The scan leaves the connection to the adapter closed, and it shows no dialog.
    EXPECT_FALSE(connection().isOpen());
    EXPECT_THAT(dialogs.events(), IsEmpty());
}

TEST_F(AccessPointScanTest, namesAreCutAtThirtyTwoBytesAndAtAZeroByte)
{
    const QString device = nm.addWifiDevice(QStringLiteral("wlan0"));
    const QString longName = nm.addAccessPoint(device, "ap1", "long", 0);
    // An SSID of 37 bytes is listed as its first 32.
    nm.updateProperties(longName, AccessPointInterface, {{"Ssid", QByteArray(32, 'a') + "bcdef"}});
    const QString zero = nm.addAccessPoint(device, "ap2", "zero", 0);
    // The name ends at the zero byte, giving "cut".
    nm.updateProperties(zero, AccessPointInterface, {{"Ssid", QByteArray("cut\0here", 8)}});

    EXPECT_EQ(scan(), Scan::Success);

    EXPECT_EQ(control.items, (QStringList{QString(32, u'a'), QStringLiteral("cut")}));
    // When the adapter's SSID is not listed, the drop-down list selects row 0.
    EXPECT_EQ(control.selected, 0); // the adapter's network is not among them
}

TEST_F(AccessPointScanTest, onlySixtyFourNetworksAreListedAndTheTableIsNeverCleared)
{
    const QString device = nm.addWifiDevice(QStringLiteral("wlan0"));
    // 70 networks, more than the table holds, so only the first ones reported (net0 onward) are
    // kept.
    for (int i = 0; i < 70; ++i)
        nm.addAccessPoint(device, QStringLiteral("ap%1").arg(i), QStringLiteral("net%1").arg(i), 0);

    EXPECT_EQ(scan(), Scan::Success);
    EXPECT_EQ(table.count, AccessPointTable::Capacity);
    ASSERT_EQ(control.items.size(), AccessPointTable::Capacity);
    EXPECT_EQ(control.items.back(), QStringLiteral("net63"));
}

TEST_F(AccessPointScanTest, listViewGetsNoSelection)
{
    const QString device = nm.addWifiDevice(QStringLiteral("wlan0"));
    nm.addAccessPoint(device, "ap1", "Office", 0);

    EXPECT_EQ(scan(ScanTarget::ListView), Scan::Success);
    EXPECT_EQ(control.items, QStringList{QStringLiteral("Office")});
    // The list view is only cleared, never selected, so its selection stays -1.
    EXPECT_EQ(control.selected, -1);
}

TEST_F(AccessPointScanTest, laterScanOverwritesFromTheStartOnly)
{
    const QString device = nm.addWifiDevice(QStringLiteral("wlan0"));
    nm.addAccessPoint(device, "ap1", "One", 0);
    nm.addAccessPoint(device, "ap2", "Two", 0);
    ASSERT_EQ(scan(), Scan::Success);
    // Marks the second entry so that a stale value can be told apart from the None that
    // securityOfRow gives past the count.
    table.entries[1].security = SecurityClass::Wpa;

    // The replacement body, given as the mock's Python code, makes the device report only ap2.
    nm.replaceMethod(device, WirelessInterface, QStringLiteral("GetAllAccessPoints"),
                     QStringLiteral("ao"),
                     QStringLiteral("ret = ['/org/freedesktop/NetworkManager/AccessPoint/ap2']"));
    ASSERT_EQ(scan(), Scan::Success);

    EXPECT_EQ(table.count, 1);
    EXPECT_EQ(table.entries[0].ssid, QStringLiteral("Two"));
    // Past the count the first scan's entry stays, but no row of the list stands for it.
    EXPECT_EQ(table.entries[1].ssid, QStringLiteral("Two"));
    EXPECT_EQ(table.entries[1].security, SecurityClass::Wpa);
    // Row 1 lies at or past the count, so securityOfRow gives None even though the stale entry
    // holds Wpa.
    EXPECT_EQ(securityOfRow(table, 1), SecurityClass::None);
}

TEST_F(AccessPointScanTest, securityOfEachListedRowIsThatOfItsNetwork)
{
    const QString device = nm.addWifiDevice(QStringLiteral("wlan0"));
    nm.addAccessPoint(device, "ap1", "Cafe", 0);
    nm.addAccessPoint(device, "ap2", "DaVad-UZA-3f", PairCcmp | Psk); // left out: row 1 is Home
    nm.addAccessPoint(device, "ap3", "Home", PairCcmp | Psk);
    const QString wep = nm.addAccessPoint(device, "ap4", "OldRouter", Privacy);
    nm.updateProperties(wep, AccessPointInterface, {{"WpaFlags", 0u}, {"RsnFlags", 0u}});
    ASSERT_TRUE(nm.failure().isEmpty()) << nm.failure().toStdString();

    ASSERT_EQ(scan(ScanTarget::ListView), Scan::Success);

    ASSERT_EQ(control.items, (QStringList{"Cafe", "Home", "OldRouter"}));
    EXPECT_EQ(securityOfRow(table, 0), SecurityClass::None);
    EXPECT_EQ(securityOfRow(table, 1), SecurityClass::Wpa);
    EXPECT_EQ(securityOfRow(table, 2), SecurityClass::Wep);
    // No row selected in the list, or one past its end.
    EXPECT_EQ(securityOfRow(table, -1), SecurityClass::None);
    EXPECT_EQ(securityOfRow(table, 3), SecurityClass::None);
    EXPECT_EQ(securityOfRow(table, AccessPointTable::Capacity), SecurityClass::None);
}

TEST_F(AccessPointScanTest, failuresOfTheServiceGiveTheirCodes)
{
    // No Wi-Fi device at all.
    EXPECT_EQ(scan(), Scan::NoWirelessInterface);
    // The control is cleared even when no device exists, so "left over" is gone.
    EXPECT_TRUE(control.items.isEmpty());

    // A second device without networks: the first one's are listed all the same.
    const QString first = nm.addWifiDevice(QStringLiteral("wlan0"));
    nm.addAccessPoint(first, "ap1", "Office", 0);
    const QString second = nm.addWifiDevice(QStringLiteral("wlan1"));
    // wlan1 reports no networks, which gives InterfaceEmpty, yet the networks of wlan0 are still
    // listed.
    EXPECT_EQ(scan(), Scan::InterfaceEmpty);
    EXPECT_EQ(control.items, QStringList{QStringLiteral("Office")});

    nm.replaceMethod(second, WirelessInterface, QStringLiteral("GetAllAccessPoints"),
                     QStringLiteral("ao"),
                     QStringLiteral("raise dbus.exceptions.DBusException('busy', "
                                    "name='org.freedesktop.NetworkManager.Failed')"));
    // A failing device call on wlan1 gives InterfaceListFailed while wlan0's networks stay listed.
    EXPECT_EQ(scan(), Scan::InterfaceListFailed);
    EXPECT_EQ(control.items, QStringList{QStringLiteral("Office")});

    nm.replaceMethod(first, WirelessInterface, QStringLiteral("GetAllAccessPoints"),
                     QStringLiteral("ao"), QStringLiteral("ret = []"));
    // Now wlan0 is empty and wlan1 still fails, so nothing is listed, and NothingListed is
    // returned rather than InterfaceListFailed.
    EXPECT_EQ(scan(), Scan::NothingListed);

    nm.replaceMethod(QStringLiteral("/org/freedesktop/NetworkManager"),
                     QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("GetDevices"),
                     QStringLiteral("ao"),
                     QStringLiteral("raise dbus.exceptions.DBusException('no', "
                                    "name='org.freedesktop.NetworkManager.PermissionDenied')"));
    // A failing device enumeration gives EnumerationFailed.
    EXPECT_EQ(scan(), Scan::EnumerationFailed);
    // The mock itself reported no failure while the methods were replaced.
    ASSERT_TRUE(nm.failure().isEmpty()) << nm.failure().toStdString();
}

TEST(AccessPointScanServiceTest, busWithoutNetworkManagerIsAnUnavailableService)
{
    NetworkManagerMock bus(NetworkManagerMock::Start::BusOnly);
    if (!bus.failure().isEmpty())
        GTEST_SKIP() << bus.failure().toStdString();
    NetworkManagerWireless wireless(bus.bus());
    // A bus without NetworkManager, and a connection name never connected, both give
    // ServiceUnavailable.
    EXPECT_EQ(wireless.visibleNetworks().failure, WirelessReport::Failure::ServiceUnavailable);
    NetworkManagerWireless disconnected(QDBusConnection(QStringLiteral("never connected")));
    EXPECT_EQ(disconnected.visibleNetworks().failure, WirelessReport::Failure::ServiceUnavailable);
}

struct UnreachableCase
{
    const char* name;
    const char* address;
    const char* password; // of the adapter; empty: none
    OpenFailure failure;
    // How often the password dialog is expected to be shown during the scan.
    int passwordPrompts;
};

// Makes gtest print a case by its name.
std::ostream& operator<<(std::ostream& out, const UnreachableCase& c)
{
    return out << c.name;
}

class AccessPointScanUnreachableTest : public AccessPointScanTest,
                                       public testing::WithParamInterface<UnreachableCase>
{};

TEST_P(AccessPointScanUnreachableTest, networksAreStillListedAndTheFirstIsSelected)
{
    const UnreachableCase& c = GetParam();
    ASSERT_EQ(simulated->adapters().size(), 1u);
    simulated->adapters().front()->setPassword(c.password);
    // Any password prompt is answered with a wrong password.
    dialogs.answerPasswordWith(QStringLiteral("wrong"));
    const QString device = nm.addWifiDevice(QStringLiteral("wlan0"));
    nm.addAccessPoint(device, "ap1", "Cafe", 0);
    nm.addAccessPoint(device, "ap2", "Office", 0);

    // When the adapter cannot be opened, the scan still succeeds and lists the networks, and the
    // first row is selected since the adapter's SSID is unknown.
    EXPECT_EQ(scan(ScanTarget::DropDownList, QString::fromLatin1(c.address)), Scan::Success);

    EXPECT_EQ(control.items, (QStringList{"Cafe", "Office"}));
    EXPECT_EQ(control.selected, 0);
    EXPECT_EQ(openFailure, c.failure);
    EXPECT_EQ(dialogs.passwordPrompts(), c.passwordPrompts);
    EXPECT_FALSE(connection().isOpen());
    // "get wlan" never reaches the adapter, because the connection was never opened.
    for (const std::string& line : receivedTexts(*simulated->adapters().front()))
        EXPECT_NE(line, "get wlan");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccessPointScanUnreachableTest,
    testing::Values(UnreachableCase{"noAdapterThere", "127.0.0.99", "", OpenFailure::Connect, 0},
                    UnreachableCase{"wrongPassword", "127.0.0.2", "secret",
                                    OpenFailure::PasswordRejected, 1}),
    [](const testing::TestParamInfo<UnreachableCase>& info) { return info.param.name; });

TEST_F(AccessPointScanTest, failedNetworkReadIsReportedWithTheConnectionClosed)
{
    const QString device = nm.addWifiDevice(QStringLiteral("wlan0"));
    nm.addAccessPoint(device, "ap1", "Office", 0);
    // The adapter enters command mode, then drops the connection at its first command.
    simulator::Faults faults;
    faults.closeAfterCommands = 0;
    ASSERT_EQ(simulated->adapters().size(), 1u);
    simulated->adapters().front()->setFaults(faults);

    // A read that fails after the connection is open gives ReadFailed.
    EXPECT_EQ(scan(), Scan::ReadFailed);
    // The networks stay listed; ending the application is the front end's decision.
    EXPECT_EQ(control.items, QStringList{QStringLiteral("Office")});
    // Opening itself succeeded, so the open failure is None.
    EXPECT_EQ(openFailure, OpenFailure::None);
    // "get wlan" is the command the adapter dropped the connection on.
    EXPECT_EQ(lastOf(receivedTexts(*simulated->adapters().front())), "get wlan");
    EXPECT_FALSE(connection().isOpen());
    EXPECT_THAT(dialogs.events(), IsEmpty());
}
