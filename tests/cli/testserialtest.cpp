// kovsl47-cli test-serial through a loopback plug and through a device that loses, corrupts or
// repeats bytes; every command against an adapter whose data connection another client holds;
// the commands that take no --json.
#include "clifixture.h"

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using testing::AllOf;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

namespace {

const std::string Address = "127.0.0.2";
const QString AddressText = QString::fromStdString(Address);

simulator::AdapterConfig withSerial(simulator::SerialMode serial, int baud = 115200,
                                    unsigned flow = 0, const std::string& address = Address)
{
    simulator::AdapterConfig config = adapterAt(address);
    config.serial = serial;
    config.settings.baudrate = baud;
    config.settings.flow = flow;
    config.settings.remoteString = "*REMOTE*";
    return config;
}

// The address of a table's case: one adapter each.
std::string caseAddress(std::size_t index)
{
    return "127.0.0." + std::to_string(10 + index);
}

// A device on the pty serial side that returns what it is sent, changed at the given byte
// numbers (counted over everything it was sent): left out, turned over or sent twice.
class FaultyDevice
{
public:
    struct Changes
    {
        std::vector<long> dropped;
        std::vector<long> flipped;
        std::vector<long> doubled;
    };

    FaultyDevice(const std::string& path, Changes changes)
        : changes(std::move(changes)), thread([this, path] { run(path); })
    {}
    ~FaultyDevice()
    {
        stop = true;
        thread.join();
    }

private:
    static bool listed(const std::vector<long>& numbers, long number)
    {
        return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
    }

    void run(const std::string& path)
    {
        const int device = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (device < 0)
            return;
        long number = 0;
        std::string pending;
        while (!stop) {
            pollfd watched{device, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
            ::poll(&watched, 1, 10);
            char buffer[512];
            for (ssize_t count; (count = ::read(device, buffer, sizeof buffer)) > 0;) {
                for (ssize_t at = 0; at < count; ++at, ++number) {
                    if (listed(changes.dropped, number))
                        continue;
                    const char byte = listed(changes.flipped, number)
                                          ? static_cast<char>(~buffer[at])
                                          : buffer[at];
                    pending += byte;
                    if (listed(changes.doubled, number))
                        pending += byte;
                }
            }
            if (!pending.empty()) {
                const ssize_t written = ::write(device, pending.data(), pending.size());
                if (written > 0)
                    pending.erase(0, static_cast<std::size_t>(written));
            }
        }
        ::close(device);
    }

    const Changes changes;
    std::atomic<bool> stop = false;
    std::thread thread;
};

} // namespace

class TestSerialTest : public CliTest
{};

TEST_F(TestSerialTest, loopbackPassesAndMeasuresTheLineWithoutChangingASetting)
{
    struct Case
    {
        const char* name;
        int baud;
        unsigned flow;
        int bitsPerByte;
        const char* parity;
    };
    const Case cases[] = {
        {"115200 without parity", 115200, 0x0, 10, "none"},
        {"57600 with even parity", 57600, 0x20, 11, "even"},
    };
    std::vector<simulator::Adapter*> adapters;
    for (std::size_t index = 0; index < std::size(cases); ++index)
        adapters.push_back(
            &addAdapter(withSerial(simulator::SerialMode::Loopback, cases[index].baud,
                                   cases[index].flow, caseAddress(index))));
    start();

    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.name);
        const simulator::Adapter& adapter = *adapters[index];

        const CliResult result = cli({"test-serial", QString::fromStdString(caseAddress(index)),
                                      "--bytes", "4000", "--json"}); // 250 frames

        ASSERT_EQ(result.exitCode, 0) << result.err;
        const QJsonObject document = result.json();
        EXPECT_EQ(document["baud"].toInt(), c.baud);
        EXPECT_EQ(text(document["parity"]), c.parity);
        EXPECT_EQ(document["bits_per_byte"].toInt(), c.bitsPerByte);
        EXPECT_TRUE(document["passed"].toBool());
        EXPECT_EQ(document["lost"].toInt(-1), 0);
        EXPECT_EQ(document["corrupted"].toInt(-1), 0);
        EXPECT_EQ(document["duplicated"].toInt(-1), 0);
        // 50 probes of 8 bytes, then the pattern.
        EXPECT_EQ(document["bytes_sent"].toInt(), 400 + 4000);
        EXPECT_EQ(document["bytes_received"].toInt(), 400 + 4000);
        const double lineRate = static_cast<double>(c.baud) / c.bitsPerByte;
        EXPECT_DOUBLE_EQ(document["line_rate"].toDouble(), lineRate);
        // The simulator paces its line: the data can neither beat it nor lag far behind.
        EXPECT_GT(document["throughput_share"].toDouble(), 0.9);
        EXPECT_LT(document["throughput_share"].toDouble(), 1.05);
        const QJsonObject roundTrip = document["round_trip_ms"].toObject();
        EXPECT_EQ(roundTrip["probes"].toInt(), 50);
        // A probe crosses the line at least once, byte after byte.
        EXPECT_GE(roundTrip["p50"].toDouble(), 8 * 1000.0 / lineRate);
        EXPECT_GE(roundTrip["p99"].toDouble(), roundTrip["p50"].toDouble());
        EXPECT_LT(roundTrip["p99"].toDouble(), 1000.0);
        EXPECT_EQ(countLines(adapter, "get uart"), 1);
        EXPECT_FALSE(anyLineStartsWith(adapter, "set "));
    }
}

TEST_F(TestSerialTest, textReportNamesTheLineAndTheCounts)
{
    addAdapter(withSerial(simulator::SerialMode::Loopback));
    start();

    const CliResult result = cli({"test-serial", AddressText, "--bytes", "1000"});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out,
                AllOf(HasSubstr("127.0.0.2 at 115200 baud, 10 bits a byte: sent 1408 bytes, "
                                "received 1408 bytes."), // 1000 bytes make 63 frames
                      HasSubstr("Lost 0 bytes, corrupted 0 bytes, duplicated 0 bytes."),
                      HasSubstr("of the line rate of 11520 bytes/s."),
                      HasSubstr("Round trip of 8-byte probes: p50 ")));
}

TEST_F(TestSerialTest, eachByteLostCorruptedOrDuplicatedOnTheLineIsCounted)
{
    struct Case
    {
        const char* name;
        FaultyDevice::Changes changes;
        int lost;
        int corrupted;
        int duplicated;
    };
    // The probes take the first 400 bytes; the pattern's frames are 16 bytes long.
    const Case cases[] = {
        {"one byte lost", {{1000}, {}, {}}, 1, 0, 0},
        {"a whole frame lost",
         {{1600, 1601, 1602, 1603, 1604, 1605, 1606, 1607, 1608, 1609, 1610, 1611, 1612, 1613, 1614,
           1615},
          {},
          {}},
         16,
         0,
         0},
        {"three bytes corrupted, two in one frame", {{}, {1000, 1005, 2500}, {}}, 0, 3, 0},
        {"two bytes duplicated", {{}, {}, {1200, 3000}}, 0, 0, 2},
        {"a frame start corrupted", {{}, {1600}, {}}, 0, 1, 0},
        {"one of each", {{1300}, {2200}, {3100}}, 1, 1, 1},
        {"the last byte lost", {{400 + 4095}, {}, {}}, 1, 0, 0},
        {"a probe byte corrupted", {{}, {10}, {}}, 0, 1, 0},
    };
    std::vector<simulator::Adapter*> adapters;
    for (std::size_t index = 0; index < std::size(cases); ++index)
        adapters.push_back(
            &addAdapter(withSerial(simulator::SerialMode::Pty, 230400, 0, caseAddress(index))));
    start();

    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.name);
        const FaultyDevice device(adapters[index]->serialDevicePath(), c.changes);

        const CliResult result = cli({"test-serial", QString::fromStdString(caseAddress(index)),
                                      "--bytes", "4096", "--json"});

        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_THAT(result.err, HasSubstr("The data did not come back as it was sent."));
        const QJsonObject document = result.json();
        EXPECT_FALSE(document["passed"].toBool());
        EXPECT_EQ(document["lost"].toInt(-1), c.lost);
        EXPECT_EQ(document["corrupted"].toInt(-1), c.corrupted);
        EXPECT_EQ(document["duplicated"].toInt(-1), c.duplicated);
    }
}

TEST_F(TestSerialTest, deviceThatReturnsEverythingPasses)
{
    simulator::Adapter& adapter = addAdapter(withSerial(simulator::SerialMode::Pty, 230400));
    start();
    const FaultyDevice device(adapter.serialDevicePath(), {});

    const CliResult result = cli({"test-serial", AddressText, "--bytes", "4096", "--json"});

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.json()["passed"].toBool());
}

TEST_F(TestSerialTest, failuresEndWithTheirCodesWithinBoundedTime)
{
    struct Case
    {
        const char* name;
        simulator::SerialMode serial;
        QString address;      // empty: the case's adapter
        const char* password; // in the password file; none: no file
        long dropAfter;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"no loopback",
         simulator::SerialMode::None,
         {},
         "secret\n",
         -1,
         3,
         "within 2 s: there is no loopback plug on the adapter's serial port."},
        {"unreachable", simulator::SerialMode::Loopback, QStringLiteral("127.0.0.9"), nullptr, -1,
         3, "could not be reached"},
        {"wrong password", simulator::SerialMode::Loopback, {}, "guess\n", -1, 4, "password"},
        // Probes and pattern both ways: 800 bytes are the probes'.
        {"dropped midway",
         simulator::SerialMode::Loopback,
         {},
         "secret\n",
         3000,
         1,
         "The adapter closed the data connection before the test ended"},
    };
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        simulator::Adapter& adapter =
            addAdapter(withSerial(cases[index].serial, 115200, 0, caseAddress(index)));
        adapter.setPassword("secret");
        simulator::Faults faults;
        faults.dropDataAfterBytes = cases[index].dropAfter;
        adapter.setFaults(faults);
    }
    start();

    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.name);
        const QString address =
            c.address.isEmpty() ? QString::fromStdString(caseAddress(index)) : c.address;
        QStringList arguments = {"test-serial", address, "--bytes", "8000"};
        if (c.password)
            arguments << QStringLiteral("--password-file")
                      << write(QStringLiteral("password"), c.password);

        const auto started = std::chrono::steady_clock::now();
        const CliResult result = cli(arguments);

        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.message));
        if (c.dropAfter >= 0) {
            EXPECT_THAT(result.out, Not(HasSubstr("Lost 0 bytes")));
            EXPECT_THAT(result.err, HasSubstr("did not come back as it was sent"));
        }
    }
}

TEST_F(TestSerialTest, byteCountsOutsideTheLimitsAreRefusedBeforeAnyConnection)
{
    simulator::Adapter& adapter = addAdapter(withSerial(simulator::SerialMode::Loopback));
    start();

    for (const char* bytes : {"0", "100000001", "many"}) {
        SCOPED_TRACE(bytes);
        const CliResult result = cli({"test-serial", AddressText, "--bytes", bytes});

        EXPECT_EQ(result.exitCode, 2);
        EXPECT_THAT(result.err, HasSubstr("--bytes"));
    }
    EXPECT_EQ(connectionCount(adapter), 0);
}

TEST_F(TestSerialTest, busyAdapterIsToldApartFromAnUnreachableOne)
{
    struct Case
    {
        const char* name;
        QStringList arguments;
    };
    const Case cases[] = {
        {"show", {"show", AddressText}},
        {"set", {"set", AddressText, "baud=9600"}},
        {"console", {"console", AddressText}},
        {"test-serial", {"test-serial", AddressText}},
    };
    simulator::Adapter& adapter = addAdapter(withSerial(simulator::SerialMode::Loopback));
    start();

    {
        const HeldDataConnection held(Address, simulated->commandPort());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const auto started = std::chrono::steady_clock::now();
            const CliResult result = cli(c.arguments);

            EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
            EXPECT_EQ(result.exitCode, 7) << result.err;
            EXPECT_THAT(result.err,
                        HasSubstr("The KOV-SL47 is busy: another program holds its data "
                                  "connection (for example kovsl47-cli console or tty). Close it "
                                  "and try again."));
            // Nothing that sends the user to look for the adapter on the network.
            EXPECT_THAT(result.err, AllOf(Not(HasSubstr("command mode")),
                                          Not(HasSubstr("reachable")), Not(HasSubstr("reached"))));
        }
        const CliResult document = cli({"show", AddressText, "--json"});
        EXPECT_EQ(text(document.json()["error"].toObject()["kind"]), "busy");
        EXPECT_EQ(adapter.runningSettings().baudrate, 115200);
    }
    // Once the other client has gone, the adapter serves again.
    const CliResult result = cli({"show", AddressText});
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST_F(TestSerialTest, consoleTakesNoJsonAndNeitherHelpNorCompletionOffersIt)
{
    addAdapter(withSerial(simulator::SerialMode::Loopback));
    start();

    const CliResult help = cli({"console", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, AllOf(HasSubstr("--eol"), Not(HasSubstr("--json"))));
    const CliResult offered = cli({"__complete", "console"});
    EXPECT_THAT(offered.out, AllOf(HasSubstr("--raw"), Not(HasSubstr("--json"))));
    for (const QStringList& arguments : {QStringList{"console", AddressText, "--json"},
                                         QStringList{"--json", "console", AddressText}}) {
        const CliResult refused = cli(arguments);
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_THAT(refused.err, HasSubstr("--json is not taken"));
        // A script that asked for JSON still gets the document of the error.
        EXPECT_EQ(text(refused.json()["error"].toObject()["kind"]), "usage");
    }

    const CliResult testHelp = cli({"test-serial", "--help"});
    EXPECT_THAT(testHelp.out, AllOf(HasSubstr("--bytes N"), HasSubstr("--json")));
    const CliResult testOffered = cli({"__complete", "--", "test-serial", "--"});
    EXPECT_THAT(testOffered.out,
                AllOf(HasSubstr("--bytes"), HasSubstr("--json"), HasSubstr("--password-file")));
}
