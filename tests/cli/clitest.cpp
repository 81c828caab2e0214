// kovsl47-cli run as a process against simulated adapters over real sockets, with the pauses
// scaled down through its environment.
#include "cli/clifixture.h"
#include "support/childprocess.h"
#include "support/heldudpport.h"
#include "support/networkmanagermock.h"
#include "support/ptyprocess.h"
#include "support/simulatedadapters.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <functional>
#include <gmock/gmock.h>
#include <map>
#include <pwd.h>
#include <set>
#include <thread>
#include <unistd.h>

using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

// ----- list -----

TEST_F(CliTest, listNamesEachAdapterWithModeFirmwareMacAndLock)
{
    simulator::ModuleSettings joined;
    joined.join = 1;
    addNumbered(2);
    addNumbered(3).setSettings(joined);
    addNumbered(4).setPassword("secret");
    simulator::AdapterConfig old = adapterAt("127.0.0.5");
    old.mac = "02:4b:4f:00:10:05";
    old.firmwareVersion = "2.38.3";
    old.dipSwitch1 = true;
    addAdapter(old);
    writeNeighbourTable("IP address       HW type     Flags       HW address            Mask     "
                        "Device\n127.0.0.4        0x1         0x2         02:00:5e:10:34:ef     *  "
                        "      lo\n");
    start();

    const CliResult listed = cli({QStringLiteral("list"), QStringLiteral("--json"),
                                  QStringLiteral("--expect"), QStringLiteral("4")});

    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    std::map<std::string, QJsonObject> byAddress;
    for (const QJsonValue& adapter : listed.json()[QStringLiteral("adapters")].toArray())
        byAddress[text(adapter[QStringLiteral("address")])] = adapter.toObject();
    ASSERT_EQ(byAddress.size(), 4u) << listed.out;
    struct Expected
    {
        const char* address;
        const char* name;
        const char* mode;
        const char* firmware;
        const char* mac;
        bool locked;
    };
    const Expected expected[] = {
        {"127.0.0.2", "DaVad-UZA-02", "access-point", "4.00.1", "02:4b:4f:00:10:02", false},
        {"127.0.0.3", "DaVad-UZA-03", "infrastructure", "4.00.1", "02:4b:4f:00:10:03", false},
        {"127.0.0.4", "DaVad-UZA-ef", "pass-locked", "4.00.1", "02:00:5e:10:34:ef", true},
        {"127.0.0.5", "DaVad-UZA-05", "ad-hoc", "2.38.3", "02:4b:4f:00:10:05", false},
    };
    for (const Expected& row : expected) {
        const QJsonObject adapter = byAddress[row.address];
        EXPECT_EQ(text(adapter[QStringLiteral("name")]), row.name) << row.address;
        EXPECT_EQ(text(adapter[QStringLiteral("mode")]), row.mode) << row.address;
        EXPECT_EQ(text(adapter[QStringLiteral("firmware")]), row.firmware) << row.address;
        EXPECT_EQ(text(adapter[QStringLiteral("mac")]), row.mac) << row.address;
        EXPECT_EQ(adapter[QStringLiteral("locked")].toBool(), row.locked) << row.address;
    }
    // The locked adapter was asked nothing: no password went to it.
    EXPECT_THAT(receivedTexts(*simulated->adapters()[2]), IsEmpty());

    const CliResult table =
        cli({QStringLiteral("list"), QStringLiteral("--expect"), QStringLiteral("4")});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_THAT(table.out, HasSubstr("Name"));
    EXPECT_THAT(table.out, testing::ContainsRegex("DaVad-UZA-ef +127\\.0\\.0\\.4 +locked"));
}

TEST_F(CliTest, expectEndsTheListenOnceThatManyAreHeardAndFewerIsNotFound)
{
    addNumbered(2);
    addNumbered(3);
    start();

    QElapsedTimer clock;
    clock.start();
    const CliResult two =
        cli({QStringLiteral("list"), QStringLiteral("--json"), QStringLiteral("--listen"),
             QStringLiteral("60"), QStringLiteral("--expect"), QStringLiteral("2")});
    EXPECT_EQ(two.exitCode, 0) << two.err;
    EXPECT_EQ(two.json()[QStringLiteral("adapters")].toArray().size(), 2);
    // Not the sixty seconds given: the listen ended with the second adapter heard.
    EXPECT_LT(clock.elapsed(), 20000);

    const CliResult three =
        cli({QStringLiteral("list"), QStringLiteral("--json"), QStringLiteral("--listen"),
             QStringLiteral("1"), QStringLiteral("--expect"), QStringLiteral("3")});
    EXPECT_EQ(three.exitCode, 3);
    EXPECT_EQ(three.json()[QStringLiteral("adapters")].toArray().size(), 2);
    EXPECT_THAT(three.err, HasSubstr("Found 2 of the 3 adapters expected."));
}

// The span of each adapter's first connection, from its accept to its close; the adapter may
// notice a close a little after the program ended, so each close is waited for.
std::vector<std::pair<simulator::Clock::time_point, simulator::Clock::time_point>>
firstConnections(const std::vector<simulator::Adapter*>& adapters)
{
    std::vector<std::pair<simulator::Clock::time_point, simulator::Clock::time_point>> spans;
    for (const simulator::Adapter* adapter : adapters) {
        if (!lastClose(*adapter))
            continue;
        // The first connection the program sent anything over: a slow program may give up a
        // connect that the adapter accepts only after that, and connect again.
        std::map<int, simulator::Clock::time_point> opened;
        std::set<int> used;
        for (const simulator::TranscriptEntry& entry : adapter->transcript()) {
            if (entry.direction == simulator::Direction::Connected)
                opened[entry.connection] = entry.when;
            else if (entry.direction == simulator::Direction::Received)
                used.insert(entry.connection);
            else if (entry.direction == simulator::Direction::Closed &&
                     used.count(entry.connection) && opened.count(entry.connection)) {
                spans.emplace_back(opened[entry.connection], entry.when);
                break;
            }
        }
    }
    return spans;
}

// Whether some adapter's first connection began before another's had ended.
bool identificationsOverlapped(const std::vector<simulator::Adapter*>& adapters)
{
    const auto spans = firstConnections(adapters);
    EXPECT_EQ(spans.size(), adapters.size()) << "an adapter was not connected to and closed";
    for (const auto& one : spans) {
        for (const auto& other : spans) {
            if (&one != &other && one.first < other.first && other.first < one.second)
                return true;
        }
    }
    return false;
}

TEST_F(CliTest, jobsIdentifyThatManyAdaptersAtOnce)
{
    for (int host = 2; host <= 5; ++host)
        addNumbered(host);
    start();

    for (const auto& [jobs, overlapping] : {std::pair{"1", false}, std::pair{"4", true}}) {
        for (simulator::Adapter* adapter : simulated->adapters())
            adapter->clearHistory();
        const CliResult listed =
            cli({QStringLiteral("list"), QStringLiteral("--json"), QStringLiteral("--expect"),
                 QStringLiteral("4"), QStringLiteral("--jobs"), QString::fromLatin1(jobs)});
        ASSERT_EQ(listed.exitCode, 0) << listed.err;
        EXPECT_EQ(listed.json()[QStringLiteral("adapters")].toArray().size(), 4) << jobs;
        EXPECT_EQ(identificationsOverlapped(simulated->adapters()), overlapping) << jobs;
    }
}

TEST_F(CliTest, aFleetOfTwoHundredFiftySixIsListedWhole)
{
    // Two loopback networks of 128 each; the windows' list would stop at the first 128.
    std::set<std::string> fleet;
    for (int index = 0; index < 256; ++index) {
        const std::string address =
            "127.0." + std::to_string(index / 128) + "." + std::to_string(index % 128 + 2);
        simulator::AdapterConfig config = adapterAt(address);
        char mac[32];
        std::snprintf(mac, sizeof mac, "02:4b:4f:01:%02x:%02x", index / 128, index % 128);
        config.mac = mac;
        addAdapter(config);
        fleet.insert(address);
    }
    start();

    struct Case
    {
        QStringList options;
        int exitCode;
        const char* told;
    };
    const Case cases[] = {
        {{}, 0, ""},
        {{"--expect", "256"}, 0, ""},
        {{"--expect", "257", "--listen", "2"}, 3, "Found 256 of the 257 adapters expected."},
    };
    for (const Case& test : cases) {
        const CliResult listed = cli(QStringList{QStringLiteral("list"), QStringLiteral("--json"),
                                                 QStringLiteral("--jobs"), QStringLiteral("128")} +
                                     test.options);
        const std::string label = test.options.join(u' ').toStdString();
        EXPECT_EQ(listed.exitCode, test.exitCode) << label << ": " << listed.err;
        EXPECT_THAT(listed.err, HasSubstr(test.told)) << label;
        std::set<std::string> addresses;
        for (const QJsonValue& adapter : listed.json()[QStringLiteral("adapters")].toArray())
            addresses.insert(text(adapter[QStringLiteral("address")]));
        EXPECT_EQ(addresses.size(), fleet.size()) << label;
        EXPECT_TRUE(addresses == fleet) << label;
    }
}

TEST_F(CliTest, heldHeartbeatPortIsExitFiveAndDoctorNamesTheHolder)
{
    addNumbered(2);
    start();
    HeldUdpPort holder(heartbeatPort);
    ASSERT_TRUE(holder.held);

    const CliResult listed = cli({QStringLiteral("list")});
    EXPECT_EQ(listed.exitCode, 5);
    EXPECT_THAT(listed.err, HasSubstr("is used by another program"));
    const CliResult found = cli({QStringLiteral("show"), QStringLiteral("DaVad-UZA-02")});
    EXPECT_EQ(found.exitCode, 5);

    const CliResult doctor = cli({QStringLiteral("doctor"), QStringLiteral("--json")});
    EXPECT_EQ(doctor.exitCode, 5);
    const QJsonObject port = doctor.json()[QStringLiteral("findings")].toArray()[0].toObject();
    EXPECT_EQ(text(port[QStringLiteral("check")]), "heartbeat-port");
    EXPECT_FALSE(port[QStringLiteral("ok")].toBool());
    EXPECT_THAT(text(port[QStringLiteral("detail")]),
                HasSubstr("(PID " + std::to_string(::getpid()) + ")"));
    EXPECT_THAT(text(port[QStringLiteral("detail")]), HasSubstr("cli_tests"));
}

TEST_F(CliTest, doctorReportsEachSenderAndWhetherItsCommandPortAnswers)
{
    addNumbered(2);
    simulator::Faults refusing;
    refusing.refuseTcp = true;
    addNumbered(3).setFaults(refusing);
    start();

    const CliResult doctor = cli({QStringLiteral("doctor"), QStringLiteral("--json")});

    EXPECT_EQ(doctor.exitCode, 3);
    std::map<std::string, bool> reachable;
    std::vector<std::string> heard;
    for (const QJsonValue& finding : doctor.json()[QStringLiteral("findings")].toArray()) {
        const std::string check = text(finding[QStringLiteral("check")]);
        const std::string detail = text(finding[QStringLiteral("detail")]);
        if (check == "heartbeats")
            heard.push_back(detail);
        if (check == "command-port")
            reachable[detail.substr(0, detail.find(' '))] = finding[QStringLiteral("ok")].toBool();
        if (check == "interfaces") {
            EXPECT_THAT(detail, HasSubstr("127.0.0.0/8"));
        }
    }
    EXPECT_THAT(heard,
                testing::UnorderedElementsAre(HasSubstr("127.0.0.2"), HasSubstr("127.0.0.3")));
    EXPECT_EQ(reachable, (std::map<std::string, bool>{{"127.0.0.2", true}, {"127.0.0.3", false}}));
}

// ----- choosing an adapter -----

TEST_F(CliTest, anAddressNeedsNoHeartbeatButANameDoes)
{
    simulator::Faults silent;
    silent.noHeartbeats = true;
    addNumbered(2).setFaults(silent);
    start();

    const CliResult byAddress =
        cli({QStringLiteral("show"), QStringLiteral("127.0.0.2"), QStringLiteral("--json")});
    EXPECT_EQ(byAddress.exitCode, 0) << byAddress.err;
    EXPECT_EQ(text(byAddress.json()[QStringLiteral("mac")]), "02:4b:4f:00:10:02");

    const CliResult byName = cli({QStringLiteral("show"), QStringLiteral("DaVad-UZA-02")});
    EXPECT_EQ(byName.exitCode, 3);
    EXPECT_THAT(byName.err, HasSubstr("No KOV-SL47 DaVad-UZA-02 was found"));
    EXPECT_THAT(byName.out, IsEmpty());

    // Asked for JSON, a script gets a document even so.
    const CliResult document =
        cli({QStringLiteral("show"), QStringLiteral("DaVad-UZA-02"), QStringLiteral("--json")});
    EXPECT_EQ(document.exitCode, 3);
    const QJsonObject error = document.json()[QStringLiteral("error")].toObject();
    EXPECT_EQ(error[QStringLiteral("exit_code")].toInt(), 3);
    EXPECT_THAT(text(error[QStringLiteral("messages")].toArray().first()),
                HasSubstr("No KOV-SL47 DaVad-UZA-02 was found"));
}

TEST_F(CliTest, aMacFindsItsAdapterAndANameOfTwoIsRefusedWithBoth)
{
    simulator::AdapterConfig first = adapterAt("127.0.0.2");
    first.mac = "02:4b:4f:00:01:ab";
    simulator::AdapterConfig second = adapterAt("127.0.0.3");
    second.mac = "02:4b:4f:00:02:ab";
    addAdapter(first);
    addAdapter(second);
    start();

    const CliResult byMac = cli(
        {QStringLiteral("show"), QStringLiteral("02:4B:4F:00:02:AB"), QStringLiteral("--json")});
    EXPECT_EQ(byMac.exitCode, 0) << byMac.err;
    EXPECT_EQ(text(byMac.json()[QStringLiteral("address")]), "127.0.0.3");

    const CliResult byName = cli({QStringLiteral("locate"), QStringLiteral("DaVad-UZA-ab")});
    EXPECT_EQ(byName.exitCode, 2);
    EXPECT_THAT(byName.err, HasSubstr("More than one KOV-SL47 is named DaVad-UZA-ab"));
    EXPECT_THAT(byName.err, HasSubstr("127.0.0.2"));
    EXPECT_THAT(byName.err, HasSubstr("127.0.0.3"));
    for (const simulator::Adapter* adapter : simulated->adapters())
        EXPECT_TRUE(adapter->ledHistory().empty());

    const CliResult nonsense = cli({QStringLiteral("show"), QStringLiteral("kitchen")});
    EXPECT_EQ(nonsense.exitCode, 2);
}

TEST_F(CliTest, theNamesOfOneCommandAreFoundByOneSearchIdentifyingJobsAtOnce)
{
    std::vector<simulator::Adapter*> named;
    for (int host = 2; host <= 5; ++host)
        named.push_back(&addNumbered(host));
    const simulator::Adapter& unnamed = addNumbered(6);
    start();
    const QString path =
        write(QStringLiteral("fleet.json"), R"({"format": "kovsl47-profile/1", "size": 100})");
    // The connections one search makes to an adapter it identifies.
    ASSERT_EQ(
        cli({QStringLiteral("list"), QStringLiteral("--expect"), QStringLiteral("5")}).exitCode, 0);
    const int identifying = connectionCount(unnamed);
    ASSERT_GT(identifying, 0);

    for (const auto& [jobs, overlapping] : {std::pair{"1", false}, std::pair{"4", true}}) {
        for (simulator::Adapter* adapter : simulated->adapters())
            adapter->clearHistory();
        // By MAC in three spellings and by name; 127.0.0.2 a second time by its address.
        const CliResult diff =
            cli({QStringLiteral("diff"), path, QStringLiteral("02:4b:4f:00:10:02"),
                 QStringLiteral("02-4B-4F-00-10-03"), QStringLiteral("DaVad-UZA-04"),
                 QStringLiteral("2:4b:4f:0:10:5"), QStringLiteral("127.0.0.2"),
                 QStringLiteral("--jobs"), QString::fromLatin1(jobs)});

        EXPECT_EQ(diff.exitCode, 1) << diff.err;
        EXPECT_EQ(diff.out, "DaVad-UZA-02 (127.0.0.2): size: 64 -> 100\n"
                            "DaVad-UZA-03 (127.0.0.3): size: 64 -> 100\n"
                            "DaVad-UZA-04 (127.0.0.4): size: 64 -> 100\n"
                            "DaVad-UZA-05 (127.0.0.5): size: 64 -> 100\n")
            << jobs;
        // One search: the adapter nobody named was identified once.
        EXPECT_EQ(connectionCount(unnamed), identifying) << jobs;
        EXPECT_EQ(identificationsOverlapped(simulated->adapters()), overlapping) << jobs;
    }
}

TEST_F(CliTest, aNameAmongSeveralThatIsNotOneAdapterStopsTheCommandBeforeAnyRead)
{
    simulator::AdapterConfig first = adapterAt("127.0.0.2");
    first.mac = "02:4b:4f:00:01:ab";
    simulator::AdapterConfig second = adapterAt("127.0.0.3");
    second.mac = "02:4b:4f:00:02:ab";
    addAdapter(first);
    addAdapter(second);
    addNumbered(4);
    start();
    const QString path =
        write(QStringLiteral("fleet.json"), R"({"format": "kovsl47-profile/1", "size": 100})");
    // The connections one search makes to an adapter it identifies.
    ASSERT_EQ(
        cli({QStringLiteral("list"), QStringLiteral("--expect"), QStringLiteral("3")}).exitCode, 0);
    const int identifying = connectionCount(*simulated->adapters()[2]);
    ASSERT_GT(identifying, 0);

    struct Case
    {
        QStringList adapters;
        int exitCode;
        std::vector<std::string> told;
        int searches; // of diff and of apply together: one each, or none
    };
    const Case cases[] = {
        {{"DaVad-UZA-04", "DaVad-UZA-ab"},
         2,
         {"More than one KOV-SL47 is named DaVad-UZA-ab", "127.0.0.2", "127.0.0.3"},
         2},
        // Every name not found is told, all from the one search.
        {{"DaVad-UZA-04", "DaVad-UZA-99", "02:4b:4f:00:10:98"},
         3,
         {"No KOV-SL47 DaVad-UZA-99 was found", "No KOV-SL47 02:4b:4f:00:10:98 was found"},
         2},
        // A text that names no adapter is refused before anything is heard or asked.
        {{"DaVad-UZA-04", "kitchen"}, 2, {"\"kitchen\" is neither"}, 0},
    };
    for (const Case& test : cases) {
        for (simulator::Adapter* adapter : simulated->adapters())
            adapter->clearHistory();
        for (const QString& command : {QStringLiteral("diff"), QStringLiteral("apply")}) {
            const CliResult result = cli(QStringList{command, path} + test.adapters);
            const std::string label =
                command.toStdString() + " " + test.adapters.join(u' ').toStdString();
            EXPECT_EQ(result.exitCode, test.exitCode) << label << ": " << result.err;
            for (const std::string& told : test.told)
                EXPECT_THAT(result.err, HasSubstr(told)) << label;
            EXPECT_THAT(result.out, IsEmpty()) << label;
        }
        for (const simulator::Adapter* adapter : simulated->adapters()) {
            EXPECT_EQ(connectionCount(*adapter), test.searches * identifying) << adapter->address();
            EXPECT_FALSE(anyLineStartsWith(*adapter, "get comm")) << adapter->address();
        }
    }
}

// ----- show and locate -----

TEST_F(CliTest, showPrintsEverySettingTheAdapterStores)
{
    simulator::ModuleSettings stored;
    stored.dhcp = false;
    stored.ipAddress = "10.1.2.3";
    stored.netmask = "255.255.0.0";
    stored.gateway = "10.1.0.1";
    stored.join = 1;
    stored.ssid = "Office Net";
    stored.baudrate = 38400;
    stored.flow = 0x31; // hardware flow control, odd parity
    stored.password = "pw";
    stored.openString = "HELLO";
    stored.closeString = "BYE";
    stored.remoteString = "HI";
    stored.flushSize = 100;
    stored.matchChar = 13;
    stored.flushTimer = 20;
    stored.leaseSeconds = 7200;
    simulator::Adapter& adapter = addNumbered(2);
    adapter.setSettings(stored);
    start();
    const QStringList password = {QStringLiteral("KOVSL47_PASSWORD=pw")};

    const CliResult shown = cli(
        {QStringLiteral("show"), QStringLiteral("127.0.0.2"), QStringLiteral("--json")}, password);

    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    const QJsonObject json = shown.json();
    const simulator::ModuleSettings s = adapter.storedSettings();
    EXPECT_EQ(json[QStringLiteral("dhcp")].toBool(), s.dhcp);
    // The adapter reports the address it is at.
    EXPECT_EQ(text(json[QStringLiteral("ip")]), adapter.address());
    EXPECT_EQ(text(json[QStringLiteral("netmask")]), s.netmask);
    EXPECT_EQ(text(json[QStringLiteral("gateway")]), s.gateway);
    EXPECT_EQ(json[QStringLiteral("join")].toInt(), s.join);
    EXPECT_EQ(text(json[QStringLiteral("ssid")]), s.ssid);
    EXPECT_EQ(json[QStringLiteral("baud")].toInt(), s.baudrate);
    EXPECT_EQ(text(json[QStringLiteral("parity")]), "odd");
    EXPECT_EQ(text(json[QStringLiteral("flow")]), "hardware");
    EXPECT_EQ(json[QStringLiteral("password_set")].toBool(), !s.password.empty());
    EXPECT_EQ(text(json[QStringLiteral("open")]), s.openString);
    EXPECT_EQ(text(json[QStringLiteral("close")]), s.closeString);
    EXPECT_EQ(text(json[QStringLiteral("remote")]), s.remoteString);
    EXPECT_EQ(json[QStringLiteral("size")].toInt(), s.flushSize);
    EXPECT_EQ(text(json[QStringLiteral("match")]), "d");
    EXPECT_EQ(json[QStringLiteral("timer")].toInt(), s.flushTimer);
    EXPECT_EQ(json[QStringLiteral("lease")].toInt(), s.leaseSeconds / 3600);
    EXPECT_EQ(json[QStringLiteral("lease_seconds")].toInt(), s.leaseSeconds);
    EXPECT_EQ(text(json[QStringLiteral("mac")]), adapter.mac());
    EXPECT_EQ(text(json[QStringLiteral("firmware")]), "4.00.1");
    // The password itself is never printed.
    EXPECT_THAT(shown.out, Not(HasSubstr("\"pw\"")));

    const CliResult lines = cli({QStringLiteral("show"), QStringLiteral("127.0.0.2")}, password);
    ASSERT_EQ(lines.exitCode, 0) << lines.err;
    EXPECT_THAT(lines.out, testing::ContainsRegex("Receive size: +100 B\n"));
    EXPECT_THAT(lines.out, testing::ContainsRegex("Password: +set\n"));
    EXPECT_THAT(lines.out, testing::ContainsRegex("DHCP: +off\n"));
}

TEST_F(CliTest, locateBlinksTheLedOfTheAdapterNamed)
{
    addNumbered(2);
    simulator::Adapter& other = addNumbered(3);
    start();

    const CliResult located = cli({QStringLiteral("locate"), QStringLiteral("DaVad-UZA-03")});

    EXPECT_EQ(located.exitCode, 0) << located.err;
    EXPECT_THAT(located.out, HasSubstr("DaVad-UZA-03 (127.0.0.3)"));
    EXPECT_EQ(other.ledHistory().size(), 6u);
    EXPECT_TRUE(simulated->adapters()[0]->ledHistory().empty());
}

// ----- passwords -----

TEST_F(CliTest, passwordComesFromTheFileTheEnvironmentOrTheTerminal)
{
    addNumbered(2).setPassword("secret");
    start();
    const QString right = write(QStringLiteral("right"), "secret\n");
    const QString wrong = write(QStringLiteral("wrong"), "guess\n");
    const QStringList show = {QStringLiteral("show"), QStringLiteral("127.0.0.2"),
                              QStringLiteral("--json")};

    struct Case
    {
        const char* name;
        QStringList arguments;
        QStringList environment;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"file", show + QStringList{QStringLiteral("--password-file"), right}, {}, 0, ""},
        {"environment", show, {QStringLiteral("KOVSL47_PASSWORD=secret")}, 0, ""},
        {"file before environment",
         show + QStringList{QStringLiteral("--password-file"), right},
         {QStringLiteral("KOVSL47_PASSWORD=guess")},
         0,
         ""},
        {"wrong file",
         show + QStringList{QStringLiteral("--password-file"), wrong},
         {},
         4,
         "The KOV-SL47 refused the password"},
        {"wrong environment",
         show,
         {QStringLiteral("KOVSL47_PASSWORD=guess")},
         4,
         "The KOV-SL47 refused the password"},
        {"missing file",
         show + QStringList{QStringLiteral("--password-file"), QStringLiteral("/nonexistent")},
         {},
         2,
         "cannot read /nonexistent"},
        {"none and no terminal", show, {}, 4, "asks for a password"},
    };
    for (const Case& c : cases) {
        const CliResult result = cli(c.arguments, c.environment);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ": " << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.message)) << c.name;
        if (c.exitCode == 0) {
            EXPECT_EQ(result.json()[QStringLiteral("password_set")].toBool(), true) << c.name;
        }
    }

    const PtyRun typed =
        onTerminal(show, {{QStringLiteral("Password of the KOV-SL47 127.0.0.2 (not shown):"),
                           QStringLiteral("secret")}});
    EXPECT_EQ(typed.exitCode, 0) << typed.output.toStdString();
    EXPECT_FALSE(typed.echoed) << typed.output.toStdString();
    EXPECT_THAT(typed.output.toStdString(), HasSubstr("\"password_set\": true"));
}

// ----- set -----

TEST_F(CliTest, setChangesTheKeysGivenAndKeepsEverythingElse)
{
    simulator::ModuleSettings original;
    original.ssid = "Office Net";
    original.openString = "HELLO";
    original.flushSize = 100;
    simulator::Adapter& adapter = addNumbered(2);
    start();
    const QString newPassword = write(QStringLiteral("password"), "n3w-pass\n");

    struct Case
    {
        const char* name;
        QStringList assignments;
        std::function<void(simulator::ModuleSettings&)> change;
    };
    const Case cases[] = {
        {"receive size alone",
         {QStringLiteral("size=64")},
         [](simulator::ModuleSettings& s) { s.flushSize = 64; }},
        {"serial line",
         {QStringLiteral("baud=115200"), QStringLiteral("parity=even"),
          QStringLiteral("flow=hardware")},
         [](simulator::ModuleSettings& s) {
             s.baudrate = 115200;
             s.flow = 0x21;
         }},
        {"trigger and strings",
         {QStringLiteral("match=0d"), QStringLiteral("timer=100"), QStringLiteral("lease=12"),
          QStringLiteral("open="), QStringLiteral("remote=HI THERE")},
         [](simulator::ModuleSettings& s) {
             s.matchChar = 13;
             s.flushTimer = 100;
             s.leaseSeconds = 12 * 3600;
             s.openString = "";
             s.remoteString = "HI THERE";
         }},
        {"two groups, one save",
         {QStringLiteral("size=32"), QStringLiteral("baud=19200")},
         [](simulator::ModuleSettings& s) {
             s.flushSize = 32;
             s.baudrate = 19200;
         }},
        {"password from a file",
         {QStringLiteral("password=@") + newPassword},
         [](simulator::ModuleSettings& s) { s.password = "n3w-pass"; }},
        // Last: the adapter comes back at its new fixed address, where it is verified.
        {"static address on the network named",
         {QStringLiteral("ssid=Office Net"), QStringLiteral("dhcp=off"),
          QStringLiteral("ip=127.0.0.65"), QStringLiteral("netmask=255.0.0.0"),
          QStringLiteral("gateway=127.0.0.1")},
         [](simulator::ModuleSettings& s) {
             s.dhcp = false;
             s.ipAddress = "127.0.0.65";
             s.netmask = "255.0.0.0";
             s.gateway = "127.0.0.1";
             s.join = 1; // giving the network's name makes it join by name
         }},
    };
    for (const Case& c : cases) {
        adapter.setSettings(original);
        adapter.clearHistory();
        const int reboots = adapter.rebootCount();

        const CliResult result = cli(QStringList{QStringLiteral("set"), QStringLiteral("127.0.0.2"),
                                                 QStringLiteral("--json")} +
                                     c.assignments);

        EXPECT_EQ(result.exitCode, 0) << c.name << ": " << result.err;
        EXPECT_TRUE(rebootedAndBack(adapter, reboots + 1)) << c.name;
        simulator::ModuleSettings expected = original;
        c.change(expected);
        EXPECT_EQ(adapter.storedSettings(), expected) << c.name;
        EXPECT_EQ(countLines(adapter, "save"), 1) << c.name;
        EXPECT_EQ(countLines(adapter, "reboot"), 1) << c.name;
        // The secret never shows in the output.
        EXPECT_THAT(result.out, Not(HasSubstr("n3w-pass"))) << c.name;
    }
}

// The "set" lines the adapter received, in order.
std::vector<std::string> settingLines(const simulator::Adapter& adapter)
{
    std::vector<std::string> lines;
    for (const std::string& line : receivedTexts(adapter)) {
        if (line.rfind("set ", 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

TEST_F(CliTest, aWriteSendsOnlyWhatDiffersAndKeepsValuesTheWindowsDoNotOffer)
{
    // Joined by name with a fixed address, and values outside the windows' choices.
    simulator::ModuleSettings original;
    original.join = 1;
    original.channel = 6;
    original.ssid = "Office Net";
    original.phrase = "office-passphrase";
    original.dhcp = false;
    original.ipAddress = "10.0.0.5";
    original.netmask = "255.0.0.0";
    original.gateway = "10.0.0.1";
    original.leaseSeconds = 5400;
    original.matchChar = 0x80;
    original.flushTimer = 6000;
    simulator::Adapter& adapter = addNumbered(2);
    start();

    struct Case
    {
        const char* name;
        QStringList assignments;
        std::vector<std::string> sent;
        std::function<void(simulator::ModuleSettings&)> change;
    };
    const Case cases[] = {
        {"receive size alone",
         {QStringLiteral("size=128")},
         {"set comm size 128"},
         [](simulator::ModuleSettings& s) { s.flushSize = 128; }},
        {"lease in seconds",
         {QStringLiteral("lease=5401s")},
         {"set dhcp lease 5401"},
         [](simulator::ModuleSettings& s) { s.leaseSeconds = 5401; }},
        {"lease in hours of the list",
         {QStringLiteral("lease=2")},
         {"set dhcp lease 7200"},
         [](simulator::ModuleSettings& s) { s.leaseSeconds = 7200; }},
        {"terminate character beyond the window's 7f",
         {QStringLiteral("match=0xFF")},
         {"set comm match 0xff"},
         [](simulator::ModuleSettings& s) { s.matchChar = 0xff; }},
        {"flow alone carries the parity as it is",
         {QStringLiteral("flow=hardware")},
         {"set uart flow 0x01"},
         [](simulator::ModuleSettings& s) { s.flow = 0x01; }},
        {"an address written with leading zeros is the same address",
         {QStringLiteral("gateway=010.000.0.1"), QStringLiteral("netmask=255.000.0.00")},
         {},
         [](simulator::ModuleSettings&) {}},
        {"a value the adapter has already",
         {QStringLiteral("size=64"), QStringLiteral("timer=6000")},
         {},
         [](simulator::ModuleSettings&) {}},
    };
    for (const Case& c : cases) {
        adapter.setSettings(original);
        adapter.clearHistory();
        const int reboots = adapter.rebootCount();

        const CliResult result =
            cli(QStringList{QStringLiteral("set"), QStringLiteral("127.0.0.2")} + c.assignments);

        EXPECT_EQ(result.exitCode, 0) << c.name << ": " << result.err;
        EXPECT_EQ(settingLines(adapter), c.sent) << c.name;
        if (c.sent.empty()) {
            EXPECT_THAT(result.out, HasSubstr("unchanged, nothing was sent")) << c.name;
            EXPECT_EQ(countLines(adapter, "save"), 0) << c.name;
            EXPECT_EQ(adapter.rebootCount(), reboots) << c.name;
        } else {
            EXPECT_TRUE(rebootedAndBack(adapter, reboots + 1)) << c.name;
        }
        simulator::ModuleSettings expected = original;
        c.change(expected);
        EXPECT_EQ(adapter.storedSettings(), expected) << c.name;
    }

    // Every value reads back as it is, for show, export and diff alike.
    adapter.setSettings(original);
    const CliResult shown =
        cli({QStringLiteral("show"), QStringLiteral("127.0.0.2"), QStringLiteral("--json")});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(text(shown.json()[QStringLiteral("lease")]), "5400s");
    EXPECT_EQ(shown.json()[QStringLiteral("lease_seconds")].toInt(), 5400);
    EXPECT_EQ(text(shown.json()[QStringLiteral("match")]), "80");
    EXPECT_EQ(shown.json()[QStringLiteral("timer")].toInt(), 6000);
}

TEST_F(CliTest, aNetworkWriteThatWouldDoWhatWasNotAskedIsRefusedBeforeAnySet)
{
    simulator::ModuleSettings joinedByDhcp;
    joinedByDhcp.join = 1;
    joinedByDhcp.ssid = "Office Net";
    addNumbered(2).setSettings(joinedByDhcp);
    addNumbered(3); // on its own network, as access point
    simulator::ModuleSettings adHoc;
    adHoc.join = 4;
    adHoc.dhcp = false;
    addNumbered(4).setSettings(adHoc);
    start();

    struct Case
    {
        const char* adapter;
        QStringList assignments;
        const char* message;
    };
    const Case cases[] = {
        {"127.0.0.2", {QStringLiteral("ip=127.0.0.77")}, "ip= sets the fixed address"},
        {"127.0.0.2",
         {QStringLiteral("netmask=255.255.0.0"), QStringLiteral("dhcp=on")},
         "give dhcp=off as well"},
        {"127.0.0.2", {QStringLiteral("dhcp=off")}, "dhcp=off needs the fixed address"},
        {"127.0.0.3", {QStringLiteral("dhcp=on")}, "dhcp= changes how the KOV-SL47 joins"},
        {"127.0.0.3",
         {QStringLiteral("dhcp=off"), QStringLiteral("ip=127.0.0.59")},
         "give ssid= as well, or use join"},
        {"127.0.0.4", {QStringLiteral("gateway=10.0.0.1")}, "access point or ad hoc mode"},
        {"127.0.0.2", {QStringLiteral("auth=wpa")}, "needs its key: give key=@FILE or key=-"},
    };
    for (const Case& c : cases) {
        for (simulator::Adapter* adapter : simulated->adapters())
            adapter->clearHistory();
        const CliResult result =
            cli(QStringList{QStringLiteral("set"), QString::fromLatin1(c.adapter),
                            QStringLiteral("--json")} +
                c.assignments);
        const std::string name = c.assignments.join(u' ').toStdString();
        EXPECT_EQ(result.exitCode, 2) << name << ": " << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.message)) << name;
        EXPECT_TRUE(result.json()[QStringLiteral("changed")].toArray().isEmpty()) << name;
        EXPECT_FALSE(result.json()[QStringLiteral("refused")].toArray().isEmpty()) << name;
        for (simulator::Adapter* adapter : simulated->adapters())
            EXPECT_THAT(settingLines(*adapter), IsEmpty()) << name;
    }
}

TEST_F(CliTest, keysTheAdapterRefusedAreListedAsRefusedNotChanged)
{
    simulator::ModuleSettings joined;
    joined.join = 1;
    joined.ssid = "Office Net";
    joined.phrase = "office-passphrase";
    simulator::Adapter& adapter = addNumbered(2);
    adapter.setSettings(joined);
    adapter.setFaults(refusing("set wlan phrase"));
    start();
    const QString key = write(QStringLiteral("key"), "workshop-passphrase\n");

    const CliResult result =
        cli({QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("--json"),
             QStringLiteral("ssid=Workshop"), QStringLiteral("key=@") + key});

    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.json()[QStringLiteral("changed")].toArray(), QJsonArray{"ssid"});
    EXPECT_EQ(result.json()[QStringLiteral("refused")].toArray(), QJsonArray{"key"});
    EXPECT_THAT(result.err, HasSubstr("set wlan phrase ***"));
    EXPECT_THAT(result.out + result.err, Not(HasSubstr("workshop-passphrase")));
}

TEST_F(CliTest, aFixedAddressSomebodyHoldsIsRefusedNamingTheHolder)
{
    simulator::ModuleSettings joined;
    joined.join = 1;
    joined.ssid = "Office Net";
    simulator::Adapter& adapter = addNumbered(2);
    adapter.setSettings(joined);
    addNumbered(3);
    addNumbered(4).setPassword("secret");
    simulator::Faults heartbeatsOnly;
    heartbeatsOnly.refuseTcp = true;
    addNumbered(6).setFaults(heartbeatsOnly);
    start();
    writeNeighbourTable("IP address       HW type     Flags       HW address            Mask     "
                        "Device\n127.0.0.5        0x1         0x2         02:00:5e:10:00:05     *  "
                        "      lo\n");

    struct Case
    {
        const char* address;
        const char* holder;
    };
    const Case cases[] = {
        {"127.0.0.3", "the KOV-SL47 with the MAC 02:4b:4f:00:10:03"},
        {"127.0.0.4", "a device that asks for a password"},
        {"127.0.0.5", "the device with the MAC 02:00:5e:10:00:05 (neighbour table)"},
        {"127.0.0.6", "a sender of heartbeats"},
    };
    for (const Case& c : cases) {
        adapter.clearHistory();
        const CliResult result =
            cli({QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("dhcp=off"),
                 QStringLiteral("ip=") + QString::fromLatin1(c.address)},
                {QStringLiteral("KOVSL47_PASSWORD=secret")});
        EXPECT_EQ(result.exitCode, 2) << c.address << ": " << result.err;
        EXPECT_THAT(result.err, HasSubstr(std::string(c.address) + " is taken by " + c.holder));
        EXPECT_THAT(settingLines(adapter), IsEmpty()) << c.address;
    }
    // The locked one was told no password.
    for (const std::string& line : receivedTexts(*simulated->adapters()[2]))
        EXPECT_NE(line, "secret");

    // A free address is written, and the adapter is found and verified there.
    const CliResult free =
        cli({QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("dhcp=off"),
             QStringLiteral("ip=127.0.0.66"), QStringLiteral("--json")});
    EXPECT_EQ(free.exitCode, 0) << free.err;
    EXPECT_EQ(text(free.json()[QStringLiteral("status")]), "changed");
    EXPECT_EQ(text(free.json()[QStringLiteral("address_after")]), "127.0.0.66");
    EXPECT_EQ(adapter.address(), "127.0.0.66");
}

TEST_F(CliTest, settingsSavedButNotRestartedAreRestartedOnceMoreAndThenNextTime)
{
    // Joined by name with a fixed address of its own: a network change that keeps it where it is.
    simulator::ModuleSettings joined;
    joined.join = 1;
    joined.ssid = "Office Net";
    joined.dhcp = false;
    joined.ipAddress = "127.0.0.2";
    simulator::Adapter& adapter = addNumbered(2);
    adapter.setSettings(joined);
    start();
    const QStringList change = {QStringLiteral("set"), QStringLiteral("127.0.0.2"),
                                QStringLiteral("netmask=255.0.0.0"),
                                QStringLiteral("gateway=127.0.0.1"), QStringLiteral("--json")};

    // The connection drops at the DIP switch probe after the save: restarted over a new one.
    simulator::Faults dropping;
    dropping.closeAfterCommands = 3; // the read's three queries pass; the write's probe does not
    adapter.setFaults(dropping);
    const CliResult retried = cli(change);
    EXPECT_EQ(retried.exitCode, 0) << retried.err;
    EXPECT_EQ(text(retried.json()[QStringLiteral("status")]), "changed") << retried.out;
    EXPECT_THAT(retried.err, Not(HasSubstr("DIP switch")));
    EXPECT_EQ(countLines(adapter, "reboot"), 1);
    EXPECT_EQ(adapter.storedSettings().netmask, "255.0.0.0");

    // Both tries fail: saved, not restarted, and said so; the next run restarts it though
    // nothing differs.
    adapter.setSettings(joined);
    adapter.clearHistory();
    simulator::Faults vanishing;
    vanishing.vanishAfterCommands = 6; // three queries, three lines of the write, then gone
    adapter.setFaults(vanishing);
    const CliResult saved = cli(change);
    EXPECT_EQ(saved.exitCode, 1) << saved.err;
    EXPECT_EQ(text(saved.json()[QStringLiteral("status")]), "saved-not-restarted") << saved.out;
    EXPECT_THAT(saved.err, HasSubstr("restarts it, even when nothing differs"));
    EXPECT_EQ(adapter.storedSettings().netmask, "255.0.0.0");
    EXPECT_EQ(countLines(adapter, "reboot"), 0);

    adapter.setFaults({});
    adapter.clearHistory();
    const CliResult restarted = cli(change);
    EXPECT_EQ(restarted.exitCode, 0) << restarted.err;
    EXPECT_EQ(text(restarted.json()[QStringLiteral("status")]), "restarted") << restarted.out;
    EXPECT_EQ(countLines(adapter, "reboot"), 1);
    EXPECT_THAT(settingLines(adapter), IsEmpty());
    // Only once: after the restart nothing is left pending.
    EXPECT_TRUE(rebootedAndBack(adapter, adapter.rebootCount()));
    const CliResult again = cli(change);
    EXPECT_EQ(text(again.json()[QStringLiteral("status")]), "unchanged") << again.out;
}

TEST_F(CliTest, aSecretAfterDashIsTypedWithoutEcho)
{
    simulator::Adapter& adapter = addNumbered(2);
    start();

    const PtyRun typed = onTerminal(
        {QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("password=-")},
        {{QStringLiteral("New password of the KOV-SL47 127.0.0.2 (not shown):"),
          QStringLiteral("typed-secret")},
         {QStringLiteral("The same again (not shown):"), QStringLiteral("typed-secret")}});

    EXPECT_EQ(typed.exitCode, 0) << typed.output.toStdString();
    EXPECT_FALSE(typed.echoed) << typed.output.toStdString();
    EXPECT_TRUE(rebootedAndBack(adapter));
    EXPECT_EQ(adapter.storedSettings().password, "typed-secret");
}

TEST_F(CliTest, aNetworkChangeWithoutAKeyKeepsTheAdaptersOwn)
{
    simulator::ModuleSettings joined;
    joined.join = 1;
    joined.ssid = "Office Net";
    joined.phrase = "office-passphrase";
    simulator::Adapter& adapter = addNumbered(2);
    adapter.setSettings(joined);
    start();

    const CliResult addressed =
        cli({QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("dhcp=off"),
             QStringLiteral("ip=127.0.0.65"), QStringLiteral("gateway=127.0.0.1")});

    EXPECT_EQ(addressed.exitCode, 0) << addressed.err;
    EXPECT_TRUE(rebootedAndBack(adapter));
    EXPECT_EQ(adapter.storedSettings().ipAddress, "127.0.0.65");
    EXPECT_EQ(adapter.address(), "127.0.0.65");
    EXPECT_EQ(adapter.storedSettings().phrase, "office-passphrase");
    EXPECT_FALSE(anyLineStartsWith(adapter, "set wlan phrase"));

    // Another network needs its key: refused after the read, before any "set".
    adapter.clearHistory();
    const CliResult moved =
        cli({QStringLiteral("set"), QStringLiteral("127.0.0.65"), QStringLiteral("ssid=Workshop")});
    EXPECT_EQ(moved.exitCode, 2);
    EXPECT_THAT(moved.err, HasSubstr("needs its key: give key=@FILE or key=-"));
    EXPECT_FALSE(anyLineStartsWith(adapter, "set "));
}

TEST_F(CliTest, aRefusedValueSendsNothing)
{
    simulator::Adapter& adapter = addNumbered(2);
    start();
    const QString longPassword = write(QStringLiteral("long"), QByteArray(32, 'p') + "\n");

    struct Case
    {
        QString assignment;
        const char* message;
    };
    const Case cases[] = {
        // The adapter's own range, which is wider than the window's fields.
        {QStringLiteral("size=1421"), "size: 1421 is not within 1 to 1420 B."},
        {QStringLiteral("size=0"), "size: 0 is not within 1 to 1420 B."},
        {QStringLiteral("timer=65536"), "timer: 65536 is not within 0 to 65535 ms."},
        {QStringLiteral("timer=-1"), "timer: \"-1\" is not a whole number from 0 to 65535 ms."},
        {QStringLiteral("match=100"),
         "match: \"100\" is not a character code in hex from 00 to ff"},
        {QStringLiteral("match=0xzz"), "match: \"0xzz\" is not a character code in hex"},
        {QStringLiteral("lease=5400"), "nor hours or seconds such as 36h or 5400s"},
        {QStringLiteral("lease=100000000s"), "lease: 100000000s is not within 0 to 99999999 s."},
        {QStringLiteral("baud=14400"), "baud: \"14400\" is not one of: "},
        {QStringLiteral("parity=mark"), "parity: \"mark\" is not one of: none, even, odd"},
        {QStringLiteral("flow=xon"), "flow: \"xon\" is not one of: none, hardware"},
        {QStringLiteral("dhcp=maybe"), "dhcp: \"maybe\" is not one of: off, on"},
        {QStringLiteral("ip=300.1.1.1"), "ip: \"300.1.1.1\" is not an IPv4 address"},
        {QStringLiteral("gateway="), "gateway: \"\" is not an IPv4 address"},
        {QStringLiteral("ssid=") + QString(33, u'n'), "ssid takes at most 32 characters."},
        {QStringLiteral("ssid="), "ssid must not be empty."},
        {QStringLiteral("auth=wpa3"), "auth: \"wpa3\" is not one of: open, wep, wpa"},
        {QStringLiteral("open=") + QString(32, u'o'), "open takes at most 31 characters."},
        {QStringLiteral("close=two\rlines"), "close: the value holds a line break"},
        {QStringLiteral("lease=5"), "lease: \"5\" is none of the hours 1, 2, 3, 6, 12, 24"},
        {QStringLiteral("password=@") + longPassword, "password takes at most 31 characters."},
        {QStringLiteral("password=plain"), "never on the command line"},
        {QStringLiteral("key=plain"), "never on the command line"},
        {QStringLiteral("key=-"), "there is no terminal"},
        {QStringLiteral("colour=red"), "Unknown setting \"colour\""},
        {QStringLiteral("size"), "size needs a value: write size=VALUE"},
    };
    for (const Case& c : cases) {
        const CliResult result =
            cli({QStringLiteral("set"), QStringLiteral("127.0.0.2"), c.assignment});
        EXPECT_EQ(result.exitCode, 2) << c.assignment.toStdString() << ": " << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.message)) << c.assignment.toStdString();
    }
    EXPECT_THAT(receivedTexts(adapter), IsEmpty());

    // A change that the adapter's current settings make incomplete is refused after the read,
    // still before any "set": a static address needs a network name, and this adapter on its own
    // network has none to join.
    const CliResult incomplete =
        cli({QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("ip=127.0.0.65")});
    EXPECT_EQ(incomplete.exitCode, 2);
    EXPECT_THAT(incomplete.err, HasSubstr("give ssid= as well, or use join"));
    EXPECT_TRUE(anyLineStartsWith(adapter, "get wlan"));
    EXPECT_FALSE(anyLineStartsWith(adapter, "set "));
}

TEST_F(CliTest, adapterFailuresNameTheStepAndWhatTheAdapterKeeps)
{
    simulator::Adapter& adapter = addNumbered(2);
    start();
    const simulator::ModuleSettings before = adapter.storedSettings();

    const QString password = write(QStringLiteral("password"), "n3w-pass\n");

    struct Case
    {
        const char* name;
        QString assignment;
        simulator::Faults faults;
        int exitCode;
        std::vector<const char*> messages;
    };
    const Case cases[] = {
        {"refused setting",
         QStringLiteral("size=128"),
         refusing("set comm size"),
         1,
         {"The command step failed at \"set comm size 128\"", "Nothing was saved"}},
        {"save not stored",
         QStringLiteral("size=128"),
         savingWithoutStoring(),
         1,
         {"The save step failed at \"save\"", "Nothing was saved"}},
        {"password setting refused",
         QStringLiteral("password=@") + password,
         refusing("set opt password"),
         1,
         {"\"set opt password ***\""}},
    };
    for (const Case& c : cases) {
        adapter.setFaults(c.faults);
        const CliResult result =
            cli({QStringLiteral("set"), QStringLiteral("127.0.0.2"), c.assignment});
        EXPECT_THAT(result.err, Not(HasSubstr("n3w-pass"))) << c.name;
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ": " << result.err;
        for (const char* message : c.messages)
            EXPECT_THAT(result.err, HasSubstr(message)) << c.name;
        EXPECT_EQ(adapter.storedSettings(), before) << c.name;
        EXPECT_EQ(countLines(adapter, "reboot"), 0) << c.name;
    }

    adapter.setFaults({});
    adapter.setDipSwitch1(true);
    const CliResult dip = cli({QStringLiteral("set"), QStringLiteral("127.0.0.2"),
                               QStringLiteral("ssid=Office"), QStringLiteral("auth=open")});
    EXPECT_EQ(dip.exitCode, 6) << dip.err;
    EXPECT_THAT(dip.err, HasSubstr("DIP switch 1 is still on"));
    EXPECT_EQ(countLines(adapter, "show io"), 10);
    EXPECT_EQ(adapter.storedSettings().ssid, "Office"); // saved, not rebooted
    EXPECT_EQ(countLines(adapter, "reboot"), 0);
}

TEST_F(CliTest, settingsTheAdapterDidNotReportAreNeitherShownAsValuesNorGuessed)
{
    simulator::ModuleSettings stored;
    stored.leaseSeconds = 12 * 3600;
    simulator::Adapter& adapter = addNumbered(2);
    adapter.setSettings(stored);
    adapter.setFaults(refusing("get dns"));
    start();

    const CliResult shown =
        cli({QStringLiteral("show"), QStringLiteral("127.0.0.2"), QStringLiteral("--json")});
    EXPECT_EQ(shown.exitCode, 1);
    EXPECT_TRUE(shown.json()[QStringLiteral("lease")].isNull());
    EXPECT_EQ(shown.json()[QStringLiteral("unreported")].toArray(), QJsonArray{"get dns"});
    EXPECT_THAT(shown.err, HasSubstr("did not report its settings for: get dns"));

    // A change of the lease needs to know it: nothing is written.
    const CliResult lease =
        cli({QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("lease=2")});
    EXPECT_EQ(lease.exitCode, 1);
    EXPECT_THAT(lease.err, HasSubstr("lease: the KOV-SL47 did not report this setting"));
    EXPECT_THAT(lease.err, HasSubstr("Nothing was written"));
    EXPECT_FALSE(anyLineStartsWith(adapter, "set "));
    EXPECT_EQ(adapter.storedSettings(), stored);

    // The size alone sends the size alone: the lease is neither guessed nor written.
    const CliResult size =
        cli({QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("size=128")});
    EXPECT_EQ(size.exitCode, 0) << size.err;
    EXPECT_FALSE(anyLineStartsWith(adapter, "set dhcp lease"));
    EXPECT_TRUE(rebootedAndBack(adapter));
    EXPECT_EQ(adapter.storedSettings().leaseSeconds, 12 * 3600);
    EXPECT_EQ(adapter.storedSettings().flushSize, 128);

    // A group that the unreported query does not belong to is written as usual.
    const CliResult serial =
        cli({QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("baud=19200")});
    EXPECT_EQ(serial.exitCode, 0) << serial.err;
    EXPECT_TRUE(rebootedAndBack(adapter, 2));
    EXPECT_EQ(adapter.storedSettings().baudrate, 19200);
}

TEST_F(CliTest, refusedValueMessageIsInTheUsersLanguage)
{
    addNumbered(2);
    start();

    const CliResult result =
        cli({QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("size=99999")},
            {QStringLiteral("LANGUAGE=ja")});

    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr("size: 99999 は 1〜1420 B の範囲外です。"));
}

// ----- reset -----

TEST_F(CliTest, resetAsksOnATerminalAndRefusesWithoutOne)
{
    simulator::ModuleSettings changed;
    changed.flushSize = 500;
    simulator::Adapter& adapter = addNumbered(2);
    adapter.setSettings(changed);
    start();
    const QStringList reset = {QStringLiteral("reset"), QStringLiteral("127.0.0.2")};

    const CliResult refused = cli(reset);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_THAT(refused.err, HasSubstr("give --yes"));
    EXPECT_EQ(connectionCount(adapter), 0);

    const PtyRun declined = onTerminal(reset, {{QStringLiteral("[y/N]"), QStringLiteral("n")}});
    EXPECT_EQ(declined.exitCode, 2) << declined.output.toStdString();
    EXPECT_EQ(adapter.storedSettings(), changed);
    EXPECT_EQ(connectionCount(adapter), 0);

    const PtyRun confirmed = onTerminal(reset, {{QStringLiteral("[y/N]"), QStringLiteral("y")}});
    EXPECT_EQ(confirmed.exitCode, 0) << confirmed.output.toStdString();
    EXPECT_EQ(adapter.storedSettings(), simulator::ModuleSettings{});

    adapter.setSettings(changed);
    const CliResult yes =
        cli(reset + QStringList{QStringLiteral("--yes"), QStringLiteral("--json")});
    EXPECT_EQ(yes.exitCode, 0) << yes.err;
    EXPECT_TRUE(yes.json()[QStringLiteral("reset")].toBool());
    EXPECT_EQ(adapter.storedSettings(), simulator::ModuleSettings{});

    adapter.setFaults(refusing("factory"));
    const CliResult failed = cli(reset + QStringList{QStringLiteral("--yes")});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_THAT(failed.err, HasSubstr("The KOV-SL47 was not reset"));
}

// The adapters of an apply --json by address: status, changed keys and messages.
struct Applied
{
    std::string status;
    std::set<std::string> keys;
    std::string step;
    std::string messages;
    std::string addressAfter;
};
std::map<std::string, Applied> appliedByAddress(const QJsonObject& json)
{
    std::map<std::string, Applied> applied;
    for (const QJsonValue& adapter : json[QStringLiteral("adapters")].toArray()) {
        Applied one;
        one.status = text(adapter[QStringLiteral("status")]);
        for (const QJsonValue& change : adapter[QStringLiteral("changes")].toArray())
            one.keys.insert(text(change[QStringLiteral("key")]));
        one.step = text(adapter[QStringLiteral("outcome")][QStringLiteral("step")]);
        for (const QJsonValue& message : adapter[QStringLiteral("messages")].toArray())
            one.messages += text(message) + "\n";
        one.addressAfter = text(adapter[QStringLiteral("address_after")]);
        applied[text(adapter[QStringLiteral("address")])] = one;
    }
    return applied;
}

// ----- Easy Settings -----

class CliJoinTest : public CliTest
{
protected:
    CliJoinTest()
    {
        options.accessPoints = {{"Office Net", 2, "office-passphrase"}};
        simulator::AdapterConfig config = adapterAt("127.0.0.2");
        config.mac = "02:4b:4f:00:10:a1";
        config.addressOnAccessPoint = {{"Office Net", "127.0.3.13"}};
        adapter = &addAdapter(config);
        start();
        passphrase = write(QStringLiteral("passphrase"), "office-passphrase\n");
    }

    QStringList join(const QStringList& more = {}) const
    {
        return QStringList{QStringLiteral("join"),    QStringLiteral("127.0.0.2"),
                           QStringLiteral("--ssid"),  QStringLiteral("Office Net"),
                           QStringLiteral("--key"),   QStringLiteral("@") + passphrase,
                           QStringLiteral("auth=wpa")} +
               more;
    }

    simulator::Adapter* adapter = nullptr;
    QString passphrase;
};

TEST_F(CliJoinTest, joinMovesTheAdapterAndReadsItWhereItWasFound)
{
    const CliResult joined = cli(join({QStringLiteral("baud=19200"), QStringLiteral("--json")}));

    ASSERT_EQ(joined.exitCode, 0) << joined.err;
    const QJsonObject json = joined.json();
    EXPECT_EQ(text(json[QStringLiteral("address")]), "127.0.3.13");
    EXPECT_EQ(text(json[QStringLiteral("name")]), "DaVad-UZA-a1");
    EXPECT_EQ(json[QStringLiteral("settings")][QStringLiteral("baud")].toInt(), 19200);
    EXPECT_EQ(text(json[QStringLiteral("settings")][QStringLiteral("ssid")]), "Office Net");
    EXPECT_EQ(adapter->address(), "127.0.3.13");
    EXPECT_EQ(adapter->storedSettings().phrase, "office-passphrase");
    EXPECT_EQ(adapter->storedSettings().join, 1);
    EXPECT_THAT(joined.out, Not(HasSubstr("office-passphrase")));
}

TEST_F(CliJoinTest, applyFindsAnAdapterThatMovedByItsMacAmongTheHeartbeats)
{
    const QString path = write(QStringLiteral("office.json"), R"({
  "format": "kovsl47-profile/1", "ssid": "Office Net", "auth": "wpa",
  "key": "office-passphrase", "dhcp": true
})");

    const CliResult applied =
        cli({QStringLiteral("apply"), path, QStringLiteral("127.0.0.2"), QStringLiteral("--json")});

    ASSERT_EQ(applied.exitCode, 0) << applied.err;
    const Applied one = appliedByAddress(applied.json())["127.0.0.2"];
    EXPECT_EQ(one.status, "changed") << applied.out;
    EXPECT_EQ(one.addressAfter, "127.0.3.13");
    EXPECT_EQ(adapter->address(), "127.0.3.13");
    EXPECT_EQ(adapter->storedSettings().phrase, "office-passphrase");
}

TEST_F(CliJoinTest, joinWithAWrongKeyThatFallsBackHomeDidNotJoin)
{
    const QString wrong = write(QStringLiteral("wrong"), "not-the-passphrase\n");

    const CliResult result =
        cli({QStringLiteral("join"), QStringLiteral("127.0.0.2"), QStringLiteral("--ssid"),
             QStringLiteral("Office Net"), QStringLiteral("--key"), QStringLiteral("@") + wrong,
             QStringLiteral("auth=wpa")});

    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr("DaVad-UZA-a1 did not join Office Net"));
    EXPECT_THAT(result.err, HasSubstr("The key may be wrong"));
    EXPECT_THAT(result.out, Not(HasSubstr("joined")));
    EXPECT_EQ(adapter->address(), "127.0.0.2");
}

TEST_F(CliJoinTest, aSwitchThatFailsSaysWhatWasSavedOnce)
{
    adapter->setFaults(refusing("set wlan join"));

    const CliResult result = cli(join());

    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr("could not be switched to the access point"));
    EXPECT_THAT(result.err, Not(HasSubstr("Nothing was saved")));
}

TEST_F(CliTest, aStrangerHeardWhileTheAdapterRestartsIsNeverGivenThePassword)
{
    options.accessPoints = {{"Office Net", 2, "office-passphrase"}};
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.mac = "02:4b:4f:00:10:a1";
    config.addressOnAccessPoint = {{"Office Net", "127.0.3.13"}};
    simulator::Adapter& adapter = addAdapter(config);
    adapter.setPassword("secret");
    // Another locked module, no target of the run, that starts sending heartbeats while the
    // adapter restarts; it sorts before the adapter's new address.
    simulator::AdapterConfig other = adapterAt("127.0.3.10");
    other.mac = "02:4b:4f:00:10:b2";
    simulator::Adapter& stranger = addAdapter(other);
    stranger.setPassword("other");
    simulator::Faults silent;
    silent.noHeartbeats = true;
    stranger.setFaults(silent);
    // Another one that sends heartbeats all along: not even asked.
    simulator::Adapter& bystander = addAdapter(adapterAt("127.0.3.11"));
    start();
    // The neighbour table proves the adapter's new address, as the PC's would.
    writeNeighbourTable("IP address       HW type     Flags       HW address            Mask     "
                        "Device\n127.0.3.13       0x1         0x2         02:4b:4f:00:10:a1     *  "
                        "      lo\n");
    const QString path = write(QStringLiteral("office.json"), R"({
  "format": "kovsl47-profile/1", "ssid": "Office Net", "auth": "wpa",
  "key": "office-passphrase", "dhcp": true
})");
    std::thread wakeStranger([&adapter, &stranger] {
        const auto deadline = simulator::Clock::now() + std::chrono::seconds(30);
        while (adapter.rebootCount() == 0 && simulator::Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stranger.setFaults({});
    });

    const CliResult applied =
        cli({QStringLiteral("apply"), path, QStringLiteral("127.0.0.2"), QStringLiteral("--json")},
            {QStringLiteral("KOVSL47_PASSWORD=secret")});
    wakeStranger.join();

    EXPECT_EQ(applied.exitCode, 0) << applied.err;
    EXPECT_EQ(appliedByAddress(applied.json())["127.0.0.2"].addressAfter, "127.0.3.13")
        << applied.out;
    EXPECT_EQ(adapter.address(), "127.0.3.13");
    // The new sender was asked for its MAC without a password, and told nothing.
    EXPECT_GT(connectionCount(stranger), 0);
    for (const std::string& line : receivedTexts(stranger))
        EXPECT_NE(line, "secret");
    EXPECT_EQ(connectionCount(bystander), 0);
}

TEST_F(CliJoinTest, anAdapterNotHeardAfterTheSwitchIsNotFound)
{
    simulator::Faults silent;
    silent.noHeartbeats = true;
    adapter->setFaults(silent);

    const CliResult joined = cli(join(), {QStringLiteral("KOVSL47_TIMING_SCALE=0.02")});

    EXPECT_EQ(joined.exitCode, 3) << joined.err;
    EXPECT_THAT(joined.err, HasSubstr("DaVad-UZA-a1 was not found on this PC's network"));
    // The switch went through: the adapter is on the access point.
    EXPECT_EQ(adapter->storedSettings().join, 1);
}

TEST_F(CliJoinTest, dipSwitchOnWithoutATerminalIsExitSixAfterTenProbes)
{
    adapter->setDipSwitch1(true);

    const CliResult joined = cli(join());

    EXPECT_EQ(joined.exitCode, 6) << joined.err;
    EXPECT_EQ(countLines(*adapter, "show io"), 10);
    EXPECT_THAT(joined.err, HasSubstr("was not switched to the access point"));
    EXPECT_NE(adapter->storedSettings().join, 1);
    // The instruction is told once, not after every probe.
    const std::string instruction = "Please turn off the DIP switch 1";
    EXPECT_EQ(joined.err.find(instruction), joined.err.rfind(instruction)) << joined.err;
    EXPECT_NE(joined.err.find(instruction), std::string::npos);
}

// The log has the join before the first save, and how it ended after: a switch that fails once
// the network and the serial line are saved leaves both lines.
struct JoinLogCase
{
    const char* name;
    bool dipSwitchOn;
    int exitCode;
    std::string status;
};

std::ostream& operator<<(std::ostream& out, const JoinLogCase& c)
{
    return out << c.name;
}

class CliJoinLogTest : public CliJoinTest, public testing::WithParamInterface<JoinLogCase>
{};

TEST_P(CliJoinLogTest, joinIsLoggedAheadOfTheFirstSave)
{
    const JoinLogCase& c = GetParam();
    {
        adapter->setDipSwitch1(c.dipSwitchOn);
        const QString log = files.filePath(QString::fromLatin1(c.name) + QStringLiteral(".log"));

        const CliResult joined = cli(join({QStringLiteral("baud=19200"), QStringLiteral("--json"),
                                           QStringLiteral("--log"), log}));

        EXPECT_EQ(joined.exitCode, c.exitCode) << joined.err;
        QFile audit(log);
        ASSERT_TRUE(audit.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = audit.readAll().split('\n');
        ASSERT_EQ(lines.size(), 3) << joined.err; // two lines and the last line break
        const QJsonObject started = QJsonDocument::fromJson(lines[0]).object();
        EXPECT_EQ(text(started[QStringLiteral("command")]), "join");
        EXPECT_EQ(text(started[QStringLiteral("outcome")][QStringLiteral("status")]), "started");
        EXPECT_EQ(text(started[QStringLiteral("before")][QStringLiteral("baud")]), "9600");
        EXPECT_EQ(text(started[QStringLiteral("after")][QStringLiteral("baud")]), "19200");
        EXPECT_EQ(text(started[QStringLiteral("after")][QStringLiteral("ssid")]), "Office Net");
        EXPECT_EQ(text(started[QStringLiteral("after")][QStringLiteral("key")]), "***");
        // What the join sends besides what was asked: no password, among others.
        std::set<std::string> touched;
        for (const QJsonValue& setting :
             started[QStringLiteral("outcome")][QStringLiteral("touched")].toArray())
            touched.insert(text(setting[QStringLiteral("setting")]));
        EXPECT_EQ(touched, (std::set<std::string>{"chan", "dhcp", "password", "flow", "join"}));
        const QJsonObject ended = QJsonDocument::fromJson(lines[1]).object();
        EXPECT_EQ(text(ended[QStringLiteral("outcome")][QStringLiteral("status")]), c.status);
        EXPECT_EQ(text(ended[QStringLiteral("mac")]), "02:4b:4f:00:10:a1");
        EXPECT_THAT(lines[0].toStdString() + lines[1].toStdString(),
                    Not(HasSubstr("office-passphrase")));
        if (c.exitCode == 0) {
            EXPECT_EQ(text(joined.json()[QStringLiteral("status")]), "changed") << joined.out;
            EXPECT_EQ(text(ended[QStringLiteral("outcome")][QStringLiteral("address_after")]),
                      "127.0.3.13");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, CliJoinLogTest,
                         testing::Values(JoinLogCase{"joined", false, 0, "changed"},
                                         JoinLogCase{"switchFailed", true, 6, "failed"}),
                         [](const testing::TestParamInfo<JoinLogCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(CliJoinTest, dipSwitchOnAtATerminalWaitsForEnter)
{
    adapter->setDipSwitch1(true);

    const std::vector<std::pair<QString, QString>> enters(
        10, {QStringLiteral("then press Enter."), QString()});
    const PtyRun joined = onTerminal(join(), enters);

    // The switch is still on: each Enter leads to the next probe, ten in all.
    EXPECT_EQ(joined.exitCode, 6) << joined.output.toStdString();
    EXPECT_EQ(countLines(*adapter, "show io"), 10);
    EXPECT_THAT(joined.output.toStdString(), HasSubstr("DIP switch 1 is still on"));
}

TEST_F(CliJoinTest, networksAndJoinTakeTheSecurityTheComputerSees)
{
    NetworkManagerMock nm;
    if (!nm.failure().isEmpty())
        GTEST_SKIP() << nm.failure().toStdString();
    const QString device = nm.addWifiDevice(QStringLiteral("wlan0"));
    constexpr quint32 PairCcmpPsk = 0x8 | 0x100; // NetworkManager's security flags of WPA2-PSK
    nm.addAccessPoint(device, QStringLiteral("ap1"), QStringLiteral("Office Net"), PairCcmpPsk);
    nm.addAccessPoint(device, QStringLiteral("ap2"), QStringLiteral("Guest"), 0);
    const QStringList bus = {QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=") + nm.address()};

    const CliResult networks = cli({QStringLiteral("networks"), QStringLiteral("--json")}, bus);
    ASSERT_EQ(networks.exitCode, 0) << networks.err;
    std::map<std::string, std::string> security;
    for (const QJsonValue& network : networks.json()[QStringLiteral("networks")].toArray())
        security[text(network[QStringLiteral("ssid")])] = text(network[QStringLiteral("security")]);
    EXPECT_EQ(security,
              (std::map<std::string, std::string>{{"Office Net", "wpa"}, {"Guest", "open"}}));

    QStringList withoutAuth = join();
    withoutAuth.removeAll(QStringLiteral("auth=wpa"));
    const CliResult joined = cli(withoutAuth, bus);
    EXPECT_EQ(joined.exitCode, 0) << joined.err;
    EXPECT_EQ(adapter->address(), "127.0.3.13");

    withoutAuth[3] = QStringLiteral("Nowhere");
    const CliResult unseen = cli(withoutAuth, bus);
    EXPECT_EQ(unseen.exitCode, 2);
    EXPECT_THAT(unseen.err, HasSubstr("does not see the network Nowhere"));
}

// ----- profiles -----

simulator::ModuleSettings joinedOffice()
{
    simulator::ModuleSettings settings;
    settings.join = 1;
    settings.ssid = "Office Net";
    settings.phrase = "office-passphrase";
    settings.dhcp = false;
    settings.ipAddress = "10.0.0.5";
    settings.netmask = "255.255.255.0";
    settings.gateway = "10.0.0.1";
    settings.baudrate = 115200;
    settings.flow = 0x21;
    settings.password = "pw";
    settings.flushSize = 100;
    settings.matchChar = 13;
    settings.openString = "HELLO";
    settings.leaseSeconds = 6 * 3600;
    return settings;
}

TEST_F(CliTest, exportWritesAProfileThatDiffFindsNoDriftIn)
{
    simulator::Adapter& adapter = addNumbered(2);
    adapter.setSettings(joinedOffice());
    start();
    const QStringList password = {QStringLiteral("KOVSL47_PASSWORD=pw")};
    const QString path = files.filePath(QStringLiteral("office.json"));

    const CliResult exported = cli({QStringLiteral("export"), QStringLiteral("127.0.0.2"),
                                    QStringLiteral("-o"), path, QStringLiteral("--with-secrets")},
                                   password);
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    const QJsonObject profile = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(text(profile[QStringLiteral("format")]), "kovsl47-profile/1");
    EXPECT_EQ(profile[QStringLiteral("baud")].toInt(), 115200);
    EXPECT_EQ(text(profile[QStringLiteral("parity")]), "even");
    EXPECT_EQ(text(profile[QStringLiteral("flow")]), "hardware");
    EXPECT_EQ(profile[QStringLiteral("size")].toInt(), 100);
    EXPECT_EQ(text(profile[QStringLiteral("match")]), "d");
    EXPECT_EQ(profile[QStringLiteral("lease")].toInt(), 6);
    EXPECT_EQ(text(profile[QStringLiteral("open")]), "HELLO");
    EXPECT_EQ(text(profile[QStringLiteral("password")]), "pw");
    EXPECT_EQ(text(profile[QStringLiteral("ssid")]), "Office Net");
    EXPECT_EQ(text(profile[QStringLiteral("auth")]), "wpa");
    EXPECT_FALSE(profile[QStringLiteral("dhcp")].toBool());
    // The static address is the adapter's own, under its MAC.
    EXPECT_FALSE(profile.contains(QStringLiteral("ip")));
    EXPECT_EQ(text(profile[QStringLiteral("adapters")][QString::fromStdString(adapter.mac())]
                          [QStringLiteral("ip")]),
              adapter.address());

    const QStringList diff = {QStringLiteral("diff"), path, QStringLiteral("127.0.0.2"),
                              QStringLiteral("--json")};
    const CliResult same = cli(diff, password);
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_TRUE(
        same.json()[QStringLiteral("adapters")][0][QStringLiteral("drift")].toArray().isEmpty())
        << same.out;

    simulator::ModuleSettings drifted = joinedOffice();
    drifted.flushSize = 64;
    drifted.password = "other";
    adapter.setSettings(drifted);
    const CliResult differs = cli(diff, {QStringLiteral("KOVSL47_PASSWORD=other")});
    EXPECT_EQ(differs.exitCode, 1) << differs.err;
    std::map<std::string, std::pair<std::string, std::string>> drift;
    for (const QJsonValue& change :
         differs.json()[QStringLiteral("adapters")][0][QStringLiteral("drift")].toArray()) {
        // Numbers are JSON numbers, the masked secrets strings.
        drift[text(change[QStringLiteral("key")])] = {
            change[QStringLiteral("current")].toVariant().toString().toStdString(),
            change[QStringLiteral("wanted")].toVariant().toString().toStdString()};
    }
    using Change = std::pair<std::string, std::string>;
    EXPECT_EQ(drift, (std::map<std::string, Change>{{"size", {"64", "100"}},
                                                    {"password", {"***", "***"}}}));
    EXPECT_THAT(differs.out, Not(HasSubstr("other")));
    EXPECT_FALSE(anyLineStartsWith(adapter, "set "));

    // Without secrets the password stays out; an existing file needs --force.
    const CliResult again =
        cli({QStringLiteral("export"), QStringLiteral("127.0.0.2"), QStringLiteral("-o"), path},
            {QStringLiteral("KOVSL47_PASSWORD=other")});
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_THAT(again.err, HasSubstr("give --force"));
    const CliResult forced = cli({QStringLiteral("export"), QStringLiteral("127.0.0.2"),
                                  QStringLiteral("-o"), path, QStringLiteral("--force")},
                                 {QStringLiteral("KOVSL47_PASSWORD=other")});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    QFile replaced(path);
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    const QJsonObject plain = QJsonDocument::fromJson(replaced.readAll()).object();
    EXPECT_FALSE(plain.contains(QStringLiteral("password")));
    EXPECT_EQ(plain[QStringLiteral("size")].toInt(), 64);
}

TEST_F(CliTest, aFactoryNewAdapterIsExportedWithoutItsOwnNetwork)
{
    addNumbered(2);
    start();

    const CliResult exported =
        cli({QStringLiteral("export"), QStringLiteral("127.0.0.2"), QStringLiteral("--json")});

    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    // The profile is the one document.
    EXPECT_EQ(exported.out.find("\"format\""), exported.out.rfind("\"format\""));
    const QJsonObject profile =
        QJsonDocument::fromJson(QByteArray::fromStdString(exported.out)).object();
    EXPECT_EQ(profile[QStringLiteral("baud")].toInt(), 9600);
    // Written back, network settings would take the adapter off its own network.
    for (const char* key : {"dhcp", "ssid", "auth", "adapters", "password"})
        EXPECT_FALSE(profile.contains(QLatin1String(key))) << key;
    const QString path = write(QStringLiteral("new.json"), QByteArray::fromStdString(exported.out));
    EXPECT_EQ(cli({QStringLiteral("diff"), path, QStringLiteral("127.0.0.2")}).exitCode, 0);
}

TEST_F(CliTest, perAdapterValuesOverrideTheCommonOnesForTheirMacOnly)
{
    addNumbered(2);
    addNumbered(3);
    start();
    const QString path = write(QStringLiteral("fleet.json"), R"({
  "format": "kovsl47-profile/1",
  "size": 100,
  "adapters": {"02:4B:4F:00:10:03": {"size": 64, "timer": 20}}
})");

    const CliResult diff = cli(
        {QStringLiteral("diff"), path, QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")});

    EXPECT_EQ(diff.exitCode, 1) << diff.err;
    EXPECT_EQ(diff.out, "127.0.0.2: size: 64 -> 100\n127.0.0.3: timer: 5 -> 20\n");
}

TEST_F(CliTest, aBadProfileIsRefusedBeforeAnyAdapterHearsAnything)
{
    simulator::Adapter& adapter = addNumbered(2);
    start();

    struct Case
    {
        const char* name;
        QByteArray profile;
        const char* message;
    };
    const Case cases[] = {
        {"malformed", "{\n  \"format\": \"kovsl47-profile/1\",\n  \"size\": 64,,\n}", "line 3:"},
        {"unknown key", "{\n  \"format\": \"kovsl47-profile/1\",\n  \"colour\": \"red\"\n}",
         "line 3: unknown key \"colour\""},
        {"wrong type", "{\n  \"format\": \"kovsl47-profile/1\",\n\n  \"size\": \"64\"\n}",
         "line 4: size: the value must be a whole number"},
        {"fraction", R"({"format": "kovsl47-profile/1", "timer": 2.5})",
         "timer: the value must be a whole number"},
        {"switch as text", R"({"format": "kovsl47-profile/1", "dhcp": "off"})",
         "dhcp: the value must be true, false"},
        {"out of range", "{\"format\": \"kovsl47-profile/1\",\n\"size\": 2000}",
         "line 2: size: 2000 is not within 1 to 1420 B."},
        {"line break", R"({"format": "kovsl47-profile/1", "open": "a\r\nb"})",
         "open: the value holds a line break"},
        {"no format", R"({"size": 64})", "\"format\" must be \"kovsl47-profile/1\""},
        {"not an object", "[1, 2]", "not a JSON object"},
        {"bad adapter key", R"({"format": "kovsl47-profile/1", "adapters": {"kitchen": {}}})",
         "adapters: \"kitchen\" is not a MAC address"},
        {"refused per adapter",
         R"({"format": "kovsl47-profile/1", "adapters": {"02:4b:4f:00:10:02": {"baud": 14400}}})",
         "baud: \"14400\" is not one of"},
        {"one fixed address for two adapters",
         R"({"format": "kovsl47-profile/1", "dhcp": false, "adapters": {
              "02:4b:4f:00:10:02": {"ip": "127.0.0.50"}, "02:4b:4f:00:10:03": {"ip": "127.0.0.50"}}})",
         "\"ip\" 127.0.0.50 is given to two adapters"},
        {"secret file missing", R"({"format": "kovsl47-profile/1", "password": "@missing.txt"})",
         "password: cannot read"},
    };
    for (const Case& c : cases) {
        const QString path = write(QStringLiteral("bad.json"), c.profile);
        for (const QString& command : {QStringLiteral("diff"), QStringLiteral("apply")}) {
            const CliResult result = cli({command, path, QStringLiteral("127.0.0.2")});
            EXPECT_EQ(result.exitCode, 2)
                << c.name << ", " << command.toStdString() << ": " << result.err;
            EXPECT_THAT(result.err, HasSubstr(c.message)) << c.name;
        }
    }
    EXPECT_EQ(connectionCount(adapter), 0);
}

TEST_F(CliTest, applyRestoresAnExportAfterAFactoryResetAndThenChangesNothing)
{
    // A fixed address on the loopback network is where the simulated adapter comes back.
    simulator::ModuleSettings original = joinedOffice();
    original.ipAddress = "127.0.0.2";
    simulator::Adapter& adapter = addNumbered(2);
    adapter.setSettings(original);
    start();
    const QStringList password = {QStringLiteral("KOVSL47_PASSWORD=pw")};
    const QString path = files.filePath(QStringLiteral("office.json"));
    const QString log = files.filePath(QStringLiteral("audit.log"));
    ASSERT_EQ(cli({QStringLiteral("export"), QStringLiteral("127.0.0.2"), QStringLiteral("-o"),
                   path, QStringLiteral("--with-secrets")},
                  password)
                  .exitCode,
              0);
    // No adapter reports its Wi-Fi key: the profile's owner adds it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject profile = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    profile.insert(QStringLiteral("key"), QStringLiteral("office-passphrase"));
    write(QStringLiteral("office.json"), QJsonDocument(profile).toJson());

    ASSERT_EQ(cli({QStringLiteral("reset"), QStringLiteral("127.0.0.2"), QStringLiteral("--yes")},
                  password)
                  .exitCode,
              0);
    ASSERT_NE(adapter.storedSettings(), original);
    adapter.clearHistory();

    const QStringList apply = {QStringLiteral("apply"),     path,
                               QStringLiteral("127.0.0.2"), QStringLiteral("--json"),
                               QStringLiteral("--log"),     log};
    const CliResult first = cli(apply, password);

    ASSERT_EQ(first.exitCode, 0) << first.err << first.out;
    EXPECT_EQ(adapter.storedSettings(), original);
    const Applied applied = appliedByAddress(first.json())["127.0.0.2"];
    EXPECT_EQ(applied.status, "changed") << first.out;
    EXPECT_TRUE(applied.keys.count("password") && applied.keys.count("ssid") &&
                applied.keys.count("dhcp"))
        << first.out;
    EXPECT_EQ(applied.addressAfter, "127.0.0.2");
    EXPECT_EQ(countLines(adapter, "save"), 1);
    EXPECT_EQ(countLines(adapter, "reboot"), 1);
    EXPECT_EQ(first.json()[QStringLiteral("summary")][QStringLiteral("changed")].toInt(), 1);

    // Once more: read, compared, and nothing sent.
    adapter.clearHistory();
    const CliResult second = cli(apply, password);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(appliedByAddress(second.json())["127.0.0.2"].status, "unchanged") << second.out;
    EXPECT_FALSE(anyLineStartsWith(adapter, "set "));
    EXPECT_EQ(countLines(adapter, "save"), 0);
    EXPECT_EQ(countLines(adapter, "reboot"), 0);

    // The one change: a line written ahead and the outcome's, the secrets masked, whatever the
    // outputs held.
    QFile audit(log);
    ASSERT_TRUE(audit.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = audit.readAll().split('\n');
    ASSERT_EQ(lines.size(), 3); // two lines and the last line break
    const QJsonObject started = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(text(started[QStringLiteral("outcome")][QStringLiteral("status")]), "started");
    EXPECT_EQ(text(started[QStringLiteral("after")][QStringLiteral("baud")]), "115200");
    const QJsonObject line = QJsonDocument::fromJson(lines[1]).object();
    EXPECT_EQ(text(line[QStringLiteral("command")]), "apply");
    EXPECT_EQ(text(line[QStringLiteral("mac")]), adapter.mac());
    EXPECT_EQ(text(line[QStringLiteral("address")]), "127.0.0.2");
    EXPECT_FALSE(text(line[QStringLiteral("user")]).empty());
    EXPECT_FALSE(text(line[QStringLiteral("time")]).empty());
    EXPECT_EQ(text(line[QStringLiteral("after")][QStringLiteral("password")]), "***");
    EXPECT_EQ(text(line[QStringLiteral("after")][QStringLiteral("key")]), "***");
    EXPECT_EQ(text(line[QStringLiteral("after")][QStringLiteral("baud")]), "115200");
    EXPECT_EQ(text(line[QStringLiteral("before")][QStringLiteral("baud")]), "9600");
    EXPECT_EQ(text(line[QStringLiteral("outcome")][QStringLiteral("status")]), "changed");
    for (const std::string& output :
         {lines[0].toStdString(), lines[1].toStdString(), first.out, first.err}) {
        EXPECT_THAT(output, Not(HasSubstr("office-passphrase")));
        EXPECT_THAT(output, Not(HasSubstr("\"pw\"")));
    }
}

TEST_F(CliTest, setResetAndJoinAppendTheirChangesToTheLogWithoutSecrets)
{
    simulator::Adapter& adapter = addNumbered(2);
    start();
    const QString log = files.filePath(QStringLiteral("audit.log"));
    // An earlier line stays as it is.
    write(QStringLiteral("audit.log"), "{\"earlier\": true}\n");
    const QString password = write(QStringLiteral("password"), "n3w-pass\n");

    ASSERT_EQ(cli({QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("size=100"),
                   QStringLiteral("password=@") + password, QStringLiteral("--log"), log})
                  .exitCode,
              0);
    ASSERT_TRUE(rebootedAndBack(adapter, 1));
    simulator::Faults refused;
    refused.errorOnCommand = "set comm size";
    adapter.setFaults(refused);
    EXPECT_EQ(cli({QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("size=200"),
                   QStringLiteral("--log"), log},
                  {QStringLiteral("KOVSL47_PASSWORD=n3w-pass")})
                  .exitCode,
              1);
    adapter.setFaults({});
    // A value refused before anything is sent changes nothing and is not logged.
    EXPECT_EQ(cli({QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("size=99999"),
                   QStringLiteral("--log"), log})
                  .exitCode,
              2);
    EXPECT_EQ(cli({QStringLiteral("reset"), QStringLiteral("127.0.0.2"), QStringLiteral("--yes"),
                   QStringLiteral("--log"), log},
                  {QStringLiteral("KOVSL47_PASSWORD=n3w-pass")})
                  .exitCode,
              0);
    // A log that cannot be written stops the change before it starts.
    const CliResult unwritable =
        cli({QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("size=300"),
             QStringLiteral("--log"), files.filePath(QStringLiteral("missing/audit.log"))});
    EXPECT_EQ(unwritable.exitCode, 2);
    EXPECT_THAT(unwritable.err, HasSubstr("cannot write"));

    QFile audit(log);
    ASSERT_TRUE(audit.open(QIODevice::ReadOnly));
    const QByteArray content = audit.readAll();
    EXPECT_THAT(content.toStdString(), Not(HasSubstr("n3w-pass")));
    QList<QByteArray> lines = content.split('\n');
    // Five lines after the earlier one: each set's line written ahead and its outcome's, and
    // the reset's.
    ASSERT_EQ(lines.size(), 7) << content.toStdString();
    EXPECT_EQ(lines[0], "{\"earlier\": true}");
    struct Expected
    {
        const char* command;
        const char* status;
        const char* beforeSize;
        const char* afterSize;
    };
    const Expected expected[] = {
        {"set", "started", "64", "100"},  {"set", "changed", "64", "100"},
        {"set", "started", "100", "200"}, {"set", "failed", "100", "200"},
        {"reset", "reset", "100", ""},
    };
    for (int index = 0; index < 5; ++index) {
        const QJsonObject line = QJsonDocument::fromJson(lines[index + 1]).object();
        const Expected& e = expected[index];
        EXPECT_EQ(text(line[QStringLiteral("command")]), e.command) << index;
        EXPECT_EQ(text(line[QStringLiteral("mac")]), adapter.mac()) << index;
        EXPECT_EQ(text(line[QStringLiteral("outcome")][QStringLiteral("status")]), e.status);
        EXPECT_EQ(text(line[QStringLiteral("before")][QStringLiteral("size")]), e.beforeSize);
        EXPECT_EQ(text(line[QStringLiteral("after")][QStringLiteral("size")]), e.afterSize);
    }
    const QJsonObject first = QJsonDocument::fromJson(lines[1]).object();
    EXPECT_EQ(text(first[QStringLiteral("after")][QStringLiteral("password")]), "***");
    EXPECT_EQ(text(first[QStringLiteral("before")][QStringLiteral("password")]), "");
}

TEST_F(CliTest, eachLogLineStandsAloneAndNamesTheUserBehindSudoApart)
{
    simulator::Adapter& adapter = addNumbered(2);
    start();
    // A run that crashed mid-write left half a line, without its line break.
    const QByteArray half = "{\"command\": \"set\", \"mac\": \"02:4b";
    const QString log = write(QStringLiteral("audit.log"), half);
    const auto lines = [&log] {
        QFile audit(log);
        EXPECT_TRUE(audit.open(QIODevice::ReadOnly));
        return audit.readAll().split('\n');
    };

    ASSERT_EQ(cli({QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("size=100"),
                   QStringLiteral("--log"), log},
                  {QStringLiteral("SUDO_USER=operator-7")})
                  .exitCode,
              0);
    ASSERT_TRUE(rebootedAndBack(adapter, 1));
    const qsizetype bySudo = lines().size();
    ASSERT_EQ(cli({QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("size=200"),
                   QStringLiteral("--log"), log})
                  .exitCode,
              0);

    const QList<QByteArray> logged = lines();
    ASSERT_GT(logged.size(), bySudo);
    EXPECT_EQ(logged.first(), half);
    EXPECT_TRUE(logged.last().isEmpty()); // the last line ends with its line break
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    for (qsizetype index = 1; index + 1 < logged.size(); ++index) {
        QJsonParseError error{};
        const QJsonObject line = QJsonDocument::fromJson(logged[index], &error).object();
        EXPECT_EQ(error.error, QJsonParseError::NoError) << logged[index].toStdString();
        EXPECT_EQ(text(line[QStringLiteral("command")]), "set") << index;
        EXPECT_EQ(text(line[QStringLiteral("user")]), account->pw_name) << index;
        // Only the lines of the run through sudo name its user.
        if (index < bySudo - 1)
            EXPECT_EQ(text(line[QStringLiteral("sudo_user")]), "operator-7") << index;
        else
            EXPECT_FALSE(line.contains(QStringLiteral("sudo_user"))) << index;
    }
}

TEST_F(CliTest, anAdapterThatDoesNotComeBackWhereItWasToIsNotVerified)
{
    simulator::Adapter& adapter = addNumbered(2);
    start();
    // The adapter never answers at its new address, as one on a network the PC is not on.
    simulator::Faults down;
    down.downAfterReboot = true;
    adapter.setFaults(down);
    const QString path = write(QStringLiteral("static.json"), R"({
  "format": "kovsl47-profile/1",
  "ssid": "Office Net", "auth": "open",
  "adapters": {"02:4b:4f:00:10:02": {"dhcp": false, "ip": "127.0.0.20",
                                     "netmask": "255.0.0.0", "gateway": "127.0.0.1"}}
})");

    const CliResult applied =
        cli({QStringLiteral("apply"), path, QStringLiteral("127.0.0.2"), QStringLiteral("--json")},
            {QStringLiteral("KOVSL47_TIMING_SCALE=0.02")});

    EXPECT_EQ(applied.exitCode, 1) << applied.err;
    const Applied one = appliedByAddress(applied.json())["127.0.0.2"];
    EXPECT_EQ(one.status, "not-verified") << applied.out;
    EXPECT_THAT(one.messages, HasSubstr("did not come back within"));
    EXPECT_EQ(adapter.storedSettings().ipAddress, "127.0.0.20");
    EXPECT_EQ(applied.json()[QStringLiteral("summary")][QStringLiteral("not_verified")].toInt(), 1);
}

TEST_F(CliTest, allThatFindsNoAdapterIsNotFound)
{
    const QString path = write(QStringLiteral("fleet.json"), R"({"format": "kovsl47-profile/1"})");
    for (const QString& command : {QStringLiteral("diff"), QStringLiteral("apply")}) {
        const CliResult result = cli({command, path, QStringLiteral("--all")});
        EXPECT_EQ(result.exitCode, 3) << command.toStdString() << ": " << result.err;
        EXPECT_THAT(result.err, HasSubstr("No KOV-SL47 was found."));
    }
}

TEST_F(CliTest, dryRunPrintsThePlanAndSendsNoSetting)
{
    simulator::Adapter& adapter = addNumbered(2);
    start();
    const QString path = write(QStringLiteral("fleet.json"),
                               R"({"format": "kovsl47-profile/1", "size": 1420, "baud": 19200})");
    const QString log = files.filePath(QStringLiteral("audit.log"));

    const CliResult planned = cli({QStringLiteral("apply"), path, QStringLiteral("127.0.0.2"),
                                   QStringLiteral("--dry-run"), QStringLiteral("--log"), log});

    EXPECT_EQ(planned.exitCode, 0) << planned.err;
    EXPECT_EQ(planned.out, "127.0.0.2: would change\n"
                           "  baud: 9600 -> 19200\n"
                           "  size: 64 -> 1420\n"
                           "1 adapters: 0 unchanged, 0 changed, 1 would change, 0 failed, "
                           "0 not verified\n");
    EXPECT_FALSE(anyLineStartsWith(adapter, "set "));
    EXPECT_EQ(countLines(adapter, "save"), 0);
    EXPECT_EQ(countLines(adapter, "reboot"), 0);
    EXPECT_EQ(adapter.rebootCount(), 0);
    // Nothing changed, nothing logged: the file was not even made.
    EXPECT_FALSE(QFile::exists(log));
}

TEST_F(CliTest, aProfileTakesItsSecretsFromFilesBesideIt)
{
    simulator::ModuleSettings joined;
    joined.join = 1;
    joined.ssid = "Office Net";
    joined.phrase = "office-passphrase";
    simulator::Adapter& adapter = addNumbered(2);
    adapter.setSettings(joined);
    start();
    write(QStringLiteral("workshop.key"), "workshop-passphrase\n");
    write(QStringLiteral("fleet.password"), "fleet-secret\n");
    const QString path = write(QStringLiteral("fleet.json"), R"({"format": "kovsl47-profile/1",
        "ssid": "Workshop", "auth": "wpa", "key": "@workshop.key", "password": "@fleet.password"})");

    // The files are read even for a plan, and the secrets never show.
    const CliResult planned = cli(
        {QStringLiteral("apply"), path, QStringLiteral("127.0.0.2"), QStringLiteral("--dry-run")});
    EXPECT_EQ(planned.exitCode, 0) << planned.err;
    EXPECT_THAT(planned.out, HasSubstr("password:  -> ***"));
    EXPECT_THAT(planned.out + planned.err, Not(HasSubstr("fleet-secret")));

    const CliResult applied =
        cli({QStringLiteral("apply"), path, QStringLiteral("127.0.0.2"), QStringLiteral("--json")});
    EXPECT_EQ(applied.exitCode, 0) << applied.err;
    EXPECT_EQ(adapter.storedSettings().phrase, "workshop-passphrase");
    EXPECT_EQ(adapter.storedSettings().password, "fleet-secret");
    EXPECT_THAT(applied.out + applied.err, Not(HasSubstr("workshop-passphrase")));
}

TEST_F(CliTest, aFleetNeverGetsOneAddressTwice)
{
    addNumbered(2);
    addNumbered(3);
    start();
    const QString common =
        write(QStringLiteral("common.json"),
              R"({"format": "kovsl47-profile/1", "dhcp": false, "ip": "127.0.0.50"})");

    const CliResult result = cli({QStringLiteral("apply"), common, QStringLiteral("127.0.0.2"),
                                  QStringLiteral("127.0.0.3")});

    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_THAT(result.err, HasSubstr("apply it to one adapter only"));
    for (simulator::Adapter* adapter : simulated->adapters())
        EXPECT_EQ(connectionCount(*adapter), 0);
}

TEST_F(CliTest, exitTwoOnlyWhenNoAdapterWasSentAnything)
{
    addNumbered(2);
    simulator::Adapter& own = addNumbered(3); // on its own network: no DHCP change without ssid
    start();
    const QString path = write(QStringLiteral("fleet.json"), R"({"format": "kovsl47-profile/1",
        "size": 100, "adapters": {"02:4b:4f:00:10:03": {"dhcp": false, "ip": "127.0.0.53"}}})");

    const CliResult result = cli({QStringLiteral("apply"), path, QStringLiteral("127.0.0.2"),
                                  QStringLiteral("127.0.0.3"), QStringLiteral("--json")});

    EXPECT_EQ(result.exitCode, 1) << result.err;
    std::map<std::string, Applied> applied = appliedByAddress(result.json());
    EXPECT_EQ(applied["127.0.0.2"].status, "changed");
    EXPECT_EQ(applied["127.0.0.3"].status, "refused");
    EXPECT_THAT(applied["127.0.0.3"].messages, HasSubstr("give ssid= as well"));
    EXPECT_FALSE(anyLineStartsWith(own, "set "));
}

TEST_F(CliTest, everyAdapterHeardIsAccountedFor)
{
    addNumbered(2);
    addNumbered(3).setPassword("secret"); // locked, and the neighbour table does not know it
    start();
    const QString path =
        write(QStringLiteral("fleet.json"), R"({"format": "kovsl47-profile/1", "size": 64})");

    for (const QString& command : {QStringLiteral("diff"), QStringLiteral("apply")}) {
        const CliResult result =
            cli({command, path, QStringLiteral("--all"), QStringLiteral("--json")});
        EXPECT_EQ(result.exitCode, 1) << command.toStdString() << ": " << result.err;
        EXPECT_THAT(result.err, HasSubstr("Heard 127.0.0.3, but could not identify it"));
        bool listed = false;
        for (const QJsonValue& adapter : result.json()[QStringLiteral("adapters")].toArray()) {
            listed = listed || (text(adapter[QStringLiteral("address")]) == "127.0.0.3" &&
                                text(adapter[QStringLiteral("status")]) == "unidentified");
        }
        EXPECT_TRUE(listed) << result.out;
    }
}

TEST_F(CliTest, canariesGoFirstAndAFailedRolloutStopsStartingAdapters)
{
    std::vector<simulator::Adapter*> adapters;
    for (int host = 2; host <= 7; ++host)
        adapters.push_back(&addNumbered(host));
    start();
    const QString path =
        write(QStringLiteral("fleet.json"), R"({"format": "kovsl47-profile/1", "size": 100})");
    const auto apply = [&](const QStringList& options) {
        for (simulator::Adapter* adapter : adapters)
            adapter->clearHistory();
        return cli(QStringList{QStringLiteral("apply"), path, QStringLiteral("127.0.0.2"),
                               QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.4"),
                               QStringLiteral("127.0.0.5"), QStringLiteral("127.0.0.6"),
                               QStringLiteral("127.0.0.7"), QStringLiteral("--json")} +
                   options);
    };

    // The canary fails: nobody else is touched, not even read.
    adapters[0]->setFaults(refusing("set comm size"));
    const CliResult stopped = apply({QStringLiteral("--canary"), QStringLiteral("1")});
    EXPECT_EQ(stopped.exitCode, 1) << stopped.err;
    std::map<std::string, Applied> applied = appliedByAddress(stopped.json());
    EXPECT_EQ(applied["127.0.0.2"].status, "failed");
    for (int index = 1; index < 6; ++index) {
        EXPECT_EQ(applied[adapters[index]->address()].status, "skipped");
        EXPECT_EQ(connectionCount(*adapters[index]), 0) << adapters[index]->address();
    }
    EXPECT_THAT(stopped.err, HasSubstr("the others were left untouched"));

    // Two canaries come through: the rest follow. With --jobs 1 and --max-failed 1 the first
    // failure among them starts no further adapter.
    adapters[0]->setFaults({});
    adapters[3]->setFaults(refusing("set comm size")); // 127.0.0.5
    const CliResult limited =
        apply({QStringLiteral("--canary"), QStringLiteral("2"), QStringLiteral("--max-failed"),
               QStringLiteral("1"), QStringLiteral("--jobs"), QStringLiteral("1")});
    EXPECT_EQ(limited.exitCode, 1) << limited.err;
    applied = appliedByAddress(limited.json());
    EXPECT_EQ(applied["127.0.0.2"].status, "changed");
    EXPECT_EQ(applied["127.0.0.3"].status, "changed");
    EXPECT_EQ(applied["127.0.0.4"].status, "changed");
    EXPECT_EQ(applied["127.0.0.5"].status, "failed");
    EXPECT_EQ(applied["127.0.0.6"].status, "skipped");
    EXPECT_EQ(applied["127.0.0.7"].status, "skipped");
    EXPECT_EQ(connectionCount(*adapters[4]), 0);
    EXPECT_EQ(limited.json()[QStringLiteral("summary")][QStringLiteral("skipped")].toInt(), 2);

    for (const QString& bad : {QStringLiteral("0"), QStringLiteral("x")}) {
        EXPECT_EQ(apply({QStringLiteral("--canary"), bad}).exitCode, 2);
        EXPECT_EQ(apply({QStringLiteral("--max-failed"), bad}).exitCode, 2);
    }
}

TEST_F(CliTest, applyToEightHandlesEachOnItsOwnAndReportsTheTwoThatFailed)
{
    std::vector<simulator::Adapter*> adapters;
    for (int host = 2; host <= 9; ++host)
        adapters.push_back(&addNumbered(host));
    start();
    simulator::Faults refused;
    refused.errorOnCommand = "set comm size";
    adapters[2]->setFaults(refused); // 127.0.0.4
    simulator::Faults notStored;
    notStored.saveWithoutStoring = true;
    adapters[5]->setFaults(notStored); // 127.0.0.7
    const QString path = write(QStringLiteral("fleet.json"),
                               R"({"format": "kovsl47-profile/1", "size": 100, "timer": 20})");
    const QString log = files.filePath(QStringLiteral("audit.log"));

    const CliResult result =
        cli({QStringLiteral("apply"), path, QStringLiteral("--all"), QStringLiteral("--jobs"),
             QStringLiteral("8"), QStringLiteral("--json"), QStringLiteral("--log"), log});

    EXPECT_EQ(result.exitCode, 1) << result.err;
    std::map<std::string, Applied> applied = appliedByAddress(result.json());
    ASSERT_EQ(applied.size(), 8u) << result.out;
    for (simulator::Adapter* adapter : adapters) {
        const Applied& one = applied[adapter->address()];
        if (adapter == adapters[2] || adapter == adapters[5])
            continue;
        EXPECT_EQ(one.status, "changed") << adapter->address() << one.messages;
        EXPECT_EQ(one.keys, (std::set<std::string>{"size", "timer"}));
        EXPECT_EQ(adapter->storedSettings().flushSize, 100) << adapter->address();
        EXPECT_EQ(adapter->storedSettings().flushTimer, 20) << adapter->address();
    }
    EXPECT_EQ(applied["127.0.0.4"].status, "failed");
    EXPECT_EQ(applied["127.0.0.4"].step, "command");
    EXPECT_THAT(applied["127.0.0.4"].messages, HasSubstr("set comm size 100"));
    EXPECT_EQ(applied["127.0.0.7"].status, "failed");
    EXPECT_EQ(applied["127.0.0.7"].step, "save");
    for (simulator::Adapter* failed : {adapters[2], adapters[5]}) {
        EXPECT_EQ(failed->storedSettings().flushSize, simulator::ModuleSettings{}.flushSize);
        EXPECT_EQ(countLines(*failed, "reboot"), 0);
    }
    const QJsonObject summary = result.json()[QStringLiteral("summary")].toObject();
    EXPECT_EQ(summary[QStringLiteral("changed")].toInt(), 6);
    EXPECT_EQ(summary[QStringLiteral("failed")].toInt(), 2);
    // Every write is in the log, the failed ones too.
    QFile audit(log);
    ASSERT_TRUE(audit.open(QIODevice::ReadOnly));
    std::map<std::string, std::string> logged;
    for (const QByteArray& line : audit.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        logged[text(entry[QStringLiteral("address")])] =
            text(entry[QStringLiteral("outcome")][QStringLiteral("status")]);
    }
    EXPECT_EQ(logged.size(), 8u);
    EXPECT_EQ(logged["127.0.0.4"], "failed");
    EXPECT_EQ(logged["127.0.0.2"], "changed");
}

TEST_F(CliTest, aDipSwitchPromptNamesItsAdapterAndHoldsUpNoOtherAdaptersLogin)
{
    simulator::Adapter& switched = addNumbered(2);
    switched.setDipSwitch1(true);
    simulator::Adapter& locked = addNumbered(3);
    locked.setPassword("secret");
    addNumbered(4);
    for (const int host : {5, 6})
        addNumbered(host).setDipSwitch1(true);
    start();
    // A network change asks for the DIP switch before the restart; the serial side does not.
    const QString path = write(QStringLiteral("fleet.json"), R"({
  "format": "kovsl47-profile/1", "size": 128,
  "adapters": {"02:4b:4f:00:10:02": {"ssid": "Office", "auth": "open"},
               "02:4b:4f:00:10:03": {"timer": 20},
               "02:4b:4f:00:10:05": {"ssid": "Office", "auth": "open"},
               "02:4b:4f:00:10:06": {"ssid": "Office", "auth": "open"}}
})");
    const QStringList password = {QStringLiteral("KOVSL47_PASSWORD=secret")};

    // Two at a time: the locked adapter comes after 127.0.0.4, so it logs in while 127.0.0.2
    // waits for Enter. Enter is pressed only once the locked adapter is done, ten times in all.
    std::vector<std::pair<QString, QString>> answers = {
        {QStringLiteral("timer: 5 -> 20"), QString()}};
    answers.insert(answers.end(), 9, {QStringLiteral("then press Enter."), QString()});
    const PtyRun run = onTerminal({QStringLiteral("apply"), path, QStringLiteral("127.0.0.2"),
                                   QStringLiteral("127.0.0.4"), QStringLiteral("127.0.0.3"),
                                   QStringLiteral("--jobs"), QStringLiteral("2")},
                                  answers, password);

    const std::string output = run.output.toStdString();
    EXPECT_EQ(run.exitCode, 6) << output;
    EXPECT_EQ(locked.storedSettings().flushTimer, 20) << output;
    EXPECT_EQ(countLines(switched, "show io"), 10) << output;
    EXPECT_THAT(output, HasSubstr("Please turn off the DIP switch 1 of the KOV-SL47 127.0.0.2, "
                                  "then press Enter."));
    EXPECT_THAT(output, Not(HasSubstr("KOV-SL47 127.0.0.3")));
    EXPECT_THAT(output, Not(HasSubstr("KOV-SL47 127.0.0.4")));

    // Without a terminal each adapter's request is told once, naming it.
    const CliResult told =
        cli({QStringLiteral("apply"), path, QStringLiteral("127.0.0.5"),
             QStringLiteral("127.0.0.6"), QStringLiteral("--jobs"), QStringLiteral("2")});
    EXPECT_EQ(told.exitCode, 6) << told.err;
    for (const std::string address : {"127.0.0.5", "127.0.0.6"}) {
        const std::string request = "Please turn off the DIP switch 1 of the KOV-SL47 " + address;
        EXPECT_NE(told.err.find(request), std::string::npos) << told.err;
        EXPECT_EQ(told.err.find(request), told.err.rfind(request)) << told.err;
    }
}

// ----- the program itself -----

TEST_F(CliTest, usageErrorsAreExitTwoAndHelpAnswers)
{
    struct Case
    {
        QStringList arguments;
        int exitCode;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {{}, 2, "", "Commands:"},
        {{QStringLiteral("--help")}, 0, "reset", ""},
        {{QStringLiteral("frobnicate")}, 2, "", "Unknown command: frobnicate"},
        {{QStringLiteral("show")}, 2, "", "Wrong number of arguments"},
        {{QStringLiteral("show"), QStringLiteral("--colour")}, 2, "", "colour"},
        {{QStringLiteral("set"), QStringLiteral("--help")}, 0, "KEY=VALUE", ""},
        {{QStringLiteral("list"), QStringLiteral("--jobs"), QStringLiteral("0")},
         2,
         "",
         "--jobs: \"0\" is not a whole number from 1 to 128."},
        {{QStringLiteral("list"), QStringLiteral("--expect"), QStringLiteral("0")},
         2,
         "",
         "--expect: \"0\" is not a whole number of 1 or more."},
        {{QStringLiteral("__complete"), QStringLiteral("set")}, 0, "timer=", ""},
    };
    for (const Case& c : cases) {
        const CliResult result = cli(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments.join(u' ').toStdString();
        EXPECT_THAT(result.out, HasSubstr(c.out)) << c.arguments.join(u' ').toStdString();
        EXPECT_THAT(result.err, HasSubstr(c.err)) << c.arguments.join(u' ').toStdString();
    }
    const CliResult badScale =
        cli({QStringLiteral("list")}, {QStringLiteral("KOVSL47_TIMING_SCALE=2")});
    EXPECT_EQ(badScale.exitCode, 2);
}

} // namespace
