/*
 * Tests the serial side of a simulated adapter: what passes between a TCP data connection and
 * either a loopback plug or a pseudo-terminal whose device end DeviceEnd opens. SerialSideTest
 * starts one adapter with a chosen SerialMode and settings and collects the simulator's log lines
 * into a shared LogLines under its mutex. logHolds polls that log, since the simulator writes it
 * from its own thread. Parameterised suites cover line-rate timing, framing triggers, the "$$$"
 * command-mode guard and the dropDataAfterBytes fault, and the last test checks how the
 * configuration parser reads the serial key.
 */
#include "simulator/simulatorfixture.h"
#include "simulatorconfig.h"
#include "support/timingcheck.h"

#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using simulator::Clock;
using simulator::Faults;
using simulator::ModuleSettings;
using simulator::SerialMode;
using std::chrono::milliseconds;

namespace {

const std::string Address = "127.0.0.2";
// Fast enough that the line costs nothing where the rate itself is not tested.
constexpr int FastBaud = 230400;
// Longer than the guard time of "$$$" even when the simulator takes in the data before it late.
constexpr milliseconds Quiet = simulator::CommandModeGuard + 150ms;

// The device's end of a pty serial side, as a program on the other end of a cable opens it.
class DeviceEnd
{
public:
    // Opens non-blocking and without becoming the controlling terminal; a failed open leaves fd
    // negative, which isOpen reports.
    explicit DeviceEnd(const std::string& path)
        : fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {}
    ~DeviceEnd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    DeviceEnd(const DeviceEnd&) = delete;
    DeviceEnd& operator=(const DeviceEnd&) = delete;

    bool isOpen() const { return fd >= 0; }

    bool write(const std::string& bytes)
    {
        // Retries partial and refused writes, waiting up to 10 ms for room each time, until all
        // bytes are written or 2 s pass; the result says whether all went.
        std::size_t done = 0;
        const Clock::time_point deadline = Clock::now() + 2s;
        while (done < bytes.size() && Clock::now() < deadline) {
            const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (count > 0) {
                done += static_cast<std::size_t>(count);
                continue;
            }
            pollfd polled{fd, POLLOUT, 0};
            ::poll(&polled, 1, 10);
        }
        return done == bytes.size();
    }

    // Reads until count bytes have come or the time is up.
    std::string read(std::size_t count, milliseconds timeout = 1s)
    {
        std::string result;
        const Clock::time_point deadline = Clock::now() + timeout;
        while (result.size() < count) {
            // Rounding up keeps a remainder below a millisecond from becoming a zero poll; on
            // timeout the bytes so far are returned.
            const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
            pollfd polled{fd, POLLIN, 0};
            if (left <= 0 || ::poll(&polled, 1, static_cast<int>(left)) <= 0)
                break;
            char buffer[4096];
            // Reading at most what is still wanted leaves any further bytes in the pty for a later
            // read.
            const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, count - result.size()));
            if (got > 0)
                result.append(buffer, static_cast<std::size_t>(got));
        }
        return result;
    }

    // SIZE_MAX as the count means only the time ends the read.
    std::string readFor(milliseconds time) { return read(SIZE_MAX, time); }

private:
    int fd = -1;
};

struct LogLines
{
    std::mutex mutex;
    std::vector<std::string> lines;
};

} // namespace

class SerialSideTest : public SimulatorTest
{
protected:
    SerialSideTest()
    {
        // The lambda holds its own copy of the shared pointer, so the lines stay alive as long as
        // the log callback does.
        options.log = [log = log](const std::string& line) {
            std::lock_guard lock(log->mutex);
            log->lines.push_back(line);
        };
    }

    simulator::Adapter& startAdapter(SerialMode mode, const ModuleSettings& settings = fast())
    {
        simulator::AdapterConfig config = adapterAt(Address);
        config.serial = mode;
        config.settings = settings;
        simulator::Adapter& adapter = addAdapter(config);
        start();
        return adapter;
    }

    static ModuleSettings fast()
    {
        ModuleSettings settings;
        settings.baudrate = FastBaud;
        return settings;
    }

    // A client past the greeting, in data mode.
    ModuleClient dataClient()
    {
        ModuleClient client;
        EXPECT_TRUE(client.connect(Address, port()));
        EXPECT_EQ(client.readUntil("*HELLO*"), "*HELLO*");
        return client;
    }

    // The log is written on the simulator's thread, soon after the event.
    bool logHolds(const std::string& text) const
    {
        const Clock::time_point deadline = Clock::now() + 1s;
        for (;;) {
            {
                // The lock is released before sleeping so the simulator thread can add lines
                // meanwhile.
                std::lock_guard lock(log->mutex);
                if (std::any_of(log->lines.begin(), log->lines.end(), [&](const std::string& line) {
                        return line.find(text) != std::string::npos;
                    }))
                    return true;
            }
            // The log is searched again after each 10 ms sleep, until a search finishes past the 1
            // s deadline.
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
    }

    std::shared_ptr<LogLines> log = std::make_shared<LogLines>();
};

// ---- Both ways ----

TEST_F(SerialSideTest, loopbackReturnsEveryByte)
{
    startAdapter(SerialMode::Loopback);
    ModuleClient client = dataClient();
    std::string sent;
    for (int byte = 0; byte < 256; ++byte)
        sent += static_cast<char>(byte);

    client.send(sent);
    // The last 64 bytes serve as the end marker, and the whole 256-byte sequence must come back in
    // order, zero and 0xff included.
    EXPECT_EQ(client.readUntil(sent.substr(192)), sent);
    EXPECT_TRUE(logHolds(Address + " serial port: loopback plug"));
}

TEST_F(SerialSideTest, ptyCarriesBytesBothWays)
{
    simulator::Adapter& adapter = startAdapter(SerialMode::Pty);
    const std::string path = adapter.serialDevicePath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(logHolds("serial port: the device end is " + path));
    DeviceEnd device(path);
    ASSERT_TRUE(device.isOpen());
    ModuleClient client = dataClient();

    ASSERT_TRUE(device.write("from the device\r\n\x01\xff"));
    EXPECT_EQ(client.readUntil("\x01\xff"), "from the device\r\n\x01\xff");
    client.send("to the device\n\x02");
    // 15 bytes: the 13 of "to the device", the newline and 0x02.
    EXPECT_EQ(device.read(15), "to the device\n\x02");
}

TEST_F(SerialSideTest, withoutSerialSideThereIsNoDeviceEnd)
{
    simulator::Adapter& adapter = startAdapter(SerialMode::None);
    ModuleClient client = dataClient();
    client.send("data\r\n");
    // With no serial side the data goes nowhere and nothing comes back.
    EXPECT_EQ(client.readFor(100ms), "");
    EXPECT_EQ(adapter.serialDevicePath(), "");
}

// ---- Line rate ----

struct RateCase
{
    const char* name;
    SerialMode mode; // loopback: client to client; pty: device to client
    unsigned flow;
    milliseconds expected; // for Bytes at Baud
};

void PrintTo(const RateCase& c, std::ostream* out)
{
    *out << c.name;
}

class LineRateTest : public SerialSideTest, public testing::WithParamInterface<RateCase>
{
protected:
    // At 2400 baud, 60 bytes of ten bits take 600 / 2400 s = 250 ms; with an eleventh bit per byte
    // 660 bits take 275 ms.
    static constexpr int Baud = 2400;
    static constexpr std::size_t Bytes = 60;
};

TEST_P(LineRateTest, bytesTakeTheirBitsAtTheBaudRate)
{
    const RateCase& c = GetParam();
    ModuleSettings settings;
    settings.baudrate = Baud;
    settings.flow = c.flow;
    settings.flushTimer = 0; // every byte goes out as it comes
    simulator::Adapter& adapter = startAdapter(c.mode, settings);
    std::unique_ptr<DeviceEnd> device;
    if (c.mode == SerialMode::Pty) {
        device = std::make_unique<DeviceEnd>(adapter.serialDevicePath());
        ASSERT_TRUE(device->isOpen());
    }
    ModuleClient client = dataClient();
    const std::string bytes(Bytes, 'x');

    const Clock::time_point sent = Clock::now();
    if (device)
        ASSERT_TRUE(device->write(bytes));
    else
        client.send(bytes);
    std::string received;
    Clock::time_point last = sent;
    // The time of the last segment is when the final byte arrived.
    while (received.size() < Bytes) {
        const std::optional<ModuleClient::Segment> segment = client.receiveOnce(2s);
        ASSERT_TRUE(segment) << received.size() << " bytes came";
        received += segment->bytes;
        last = segment->when;
    }
    EXPECT_EQ(received, bytes);
    // The bytes cannot arrive sooner than their bits take on the line.
    EXPECT_TRUE(tookAsLongAs(last - sent, c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Rates, LineRateTest,
    testing::Values(RateCase{"tenBitsLoopback", SerialMode::Loopback, 0x0, 250ms},
                    RateCase{"elevenBitsWithParity", SerialMode::Loopback, 0x20, 275ms},
                    RateCase{"tenBitsFromTheDevice", SerialMode::Pty, 0x0, 250ms}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Framing of what the device sends ----

struct FramingCase
{
    const char* name;
    int matchChar;
    int flushSize;
    int flushTimer;
    const char* written;
    // Each part as the client receives it, and how long after the write it comes.
    std::vector<std::pair<std::string, milliseconds>> parts;
};

void PrintTo(const FramingCase& c, std::ostream* out)
{
    *out << c.name;
}

class FramingTest : public SerialSideTest, public testing::WithParamInterface<FramingCase>
{};

TEST_P(FramingTest, deviceDataGoesOutAtTheFirstTrigger)
{
    const FramingCase& c = GetParam();
    ModuleSettings settings = fast();
    settings.matchChar = c.matchChar;
    settings.flushSize = c.flushSize;
    settings.flushTimer = c.flushTimer;
    simulator::Adapter& adapter = startAdapter(SerialMode::Pty, settings);
    DeviceEnd device(adapter.serialDevicePath());
    ASSERT_TRUE(device.isOpen());
    ModuleClient client = dataClient();

    const Clock::time_point written = Clock::now();
    ASSERT_TRUE(device.write(c.written));
    for (const auto& [bytes, after] : c.parts) {
        SCOPED_TRACE(bytes);
        const std::optional<ModuleClient::Segment> segment = client.receiveOnce(2s);
        ASSERT_TRUE(segment);
        EXPECT_EQ(segment->bytes, bytes);
        // A zero time means the part leaves at once because a trigger fires on the write itself;
        // otherwise the part waits for the flush timer.
        if (after == 0ms)
            EXPECT_TRUE(tookNoLongerThan(segment->when - written, 0ms));
        else
            EXPECT_TRUE(tookAsLongAs(segment->when - written, after));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, FramingTest,
    testing::Values(
        FramingCase{"matchCharacter", ';', 64, 300, "ab;cd", {{"ab;", 0ms}, {"cd", 300ms}}},
        FramingCase{"size", 0, 4, 300, "abcdef", {{"abcd", 0ms}, {"ef", 300ms}}},
        FramingCase{"timer", 0, 64, 200, "abc", {{"abc", 200ms}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Strings around a connection ----

TEST_F(SerialSideTest, connectionStringsGoToTheirSides)
{
    ModuleSettings settings = fast();
    settings.openString = "*OPEN*";
    settings.closeString = "*CLOS*";
    settings.remoteString = "hello client";
    simulator::Adapter& adapter = startAdapter(SerialMode::Pty, settings);
    DeviceEnd device(adapter.serialDevicePath());
    ASSERT_TRUE(device.isOpen());

    ModuleClient client;
    ASSERT_TRUE(client.connect(Address, port()));
    // The remote string follows the greeting to the client, while the open string goes only to the
    // device.
    EXPECT_EQ(client.readUntil("hello client"), "*HELLO*hello client");
    EXPECT_EQ(device.read(6), "*OPEN*");
    client.close();
    // Closing the client sends the close string to the device.
    EXPECT_EQ(device.read(6), "*CLOS*");

    // Without strings, nothing but the data passes.
    adapter.setSettings(fast());
    ModuleClient plain = dataClient();
    plain.send("x");
    EXPECT_EQ(device.read(1), "x");
    EXPECT_EQ(plain.readFor(50ms), "");
    plain.close();
    // No close string reaches the device now.
    EXPECT_EQ(device.readFor(100ms), "");
}

TEST_F(SerialSideTest, connectionStringsFollowThePassword)
{
    ModuleSettings settings = fast();
    settings.password = "pw";
    settings.openString = "*OPEN*";
    settings.remoteString = "hi";
    simulator::Adapter& adapter = startAdapter(SerialMode::Pty, settings);
    DeviceEnd device(adapter.serialDevicePath());
    ModuleClient client;
    ASSERT_TRUE(client.connect(Address, port()));

    EXPECT_EQ(client.readUntil("PASS?"), "PASS?");
    // Before the password is given the device gets no open string.
    EXPECT_EQ(device.readFor(100ms), "");
    client.send("pw\r\n");
    // Greeting and remote string come only after the password.
    EXPECT_EQ(client.readUntil("hi"), "*HELLO*hi");
    EXPECT_EQ(device.read(6), "*OPEN*");
}

// ---- Command mode ----

struct DollarCase
{
    const char* name;
    const char* first;
    milliseconds pause;
    const char* then;
    bool entersCommandMode;
    const char* deviceGets;
};

void PrintTo(const DollarCase& c, std::ostream* out)
{
    *out << c.name;
}

class DollarTest : public SerialSideTest, public testing::WithParamInterface<DollarCase>
{};

TEST_P(DollarTest, dollarsEnterCommandModeOnlyAfterQuiet)
{
    const DollarCase& c = GetParam();
    simulator::Adapter& adapter = startAdapter(SerialMode::Pty);
    DeviceEnd device(adapter.serialDevicePath());
    ASSERT_TRUE(device.isOpen());
    ModuleClient client = dataClient();

    client.send(c.first);
    std::this_thread::sleep_for(c.pause);
    client.send(c.then);
    const std::string deviceGets = c.deviceGets;
    // The device gets every byte that did not enter command mode, and a "$$$\r\n" that did never
    // reaches it.
    EXPECT_EQ(device.read(deviceGets.size(), 1s), deviceGets);
    if (c.entersCommandMode) {
        EXPECT_EQ(client.readUntil("CMD\r\n"), "CMD\r\n");
        EXPECT_EQ(client.command("get mac").substr(0, 9), "get mac\r\n");
        // Only the "$$$" and the command after it are recorded.
        EXPECT_EQ(texts(adapter.receivedLines()), (std::vector<std::string>{"$$$", "get mac"}));
    } else {
        EXPECT_EQ(client.readFor(100ms), "");
    }
    // Nothing more reaches the device afterwards.
    EXPECT_EQ(device.readFor(50ms), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DollarTest,
    testing::Values(DollarCase{"asTheFirstData", "", 0ms, "$$$\r\n", true, ""},
                    DollarCase{"afterQuiet", "ab", Quiet, "$$$\r\n", true, "ab"},
                    DollarCase{"tooSoonAfterData", "ab", 50ms, "$$$\r\n", false, "ab$$$\r\n"},
                    DollarCase{"insideData", "x$$$y\r\n", 0ms, "", false, "x$$$y\r\n"},
                    DollarCase{"twoAfterQuiet", "ab", Quiet, "$$x", false, "ab$$x"},
                    DollarCase{"oneAloneAfterQuiet", "ab", Quiet, "$", false, "ab$"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- One data connection at a time ----

TEST_F(SerialSideTest, secondConnectionIsClosedWhileADataConnectionIsOpen)
{
    startAdapter(SerialMode::Loopback);
    ModuleClient first = dataClient();

    ModuleClient second;
    ASSERT_TRUE(second.connect(Address, port()));
    std::string greeting;
    EXPECT_TRUE(second.closedByAdapter(500ms, &greeting));
    // The second connection is closed before any greeting.
    EXPECT_EQ(greeting, "");
    EXPECT_TRUE(logHolds("closed at once: another client has the data connection"));
    first.send("still mine");
    EXPECT_EQ(first.readUntil("still mine"), "still mine");

    // In command mode the port has room for another, as for the utility's own connections.
    std::this_thread::sleep_for(Quiet);
    // The sleep before it lets the guard time pass since "still mine", so "$$$" enters command
    // mode.
    first.send("$$$\r\n");
    ASSERT_EQ(first.readUntil("CMD\r\n"), "CMD\r\n");
    ModuleClient third = dataClient();
    // A client that leaves and comes straight back finds the port free.
    third.close();
    // dataClient checks the greeting, so fourth proves the port was freed by third's close.
    ModuleClient fourth = dataClient();
}

TEST_F(SerialSideTest, passwordIntoABusyPortCloses)
{
    ModuleSettings settings = fast();
    settings.password = "pw";
    startAdapter(SerialMode::Loopback, settings);
    ModuleClient waiting;
    ASSERT_TRUE(waiting.connect(Address, port()));
    ASSERT_EQ(waiting.readUntil("PASS?"), "PASS?");
    ModuleClient first;
    ASSERT_TRUE(first.connect(Address, port()));
    ASSERT_EQ(first.readUntil("PASS?"), "PASS?");
    first.send("pw\r\n");
    ASSERT_EQ(first.readUntil("*HELLO*"), "*HELLO*");

    waiting.send("pw\r\n");
    std::string received;
    // The password was asked for while the port was free, but giving it once another client holds
    // the data connection closes the connection with nothing sent.
    EXPECT_TRUE(waiting.closedByAdapter(500ms, &received));
    EXPECT_EQ(received, "");
}

// ---- Overruns ----

TEST_F(SerialSideTest, clientFasterThanTheLineLosesWhatDoesNotFit)
{
    simulator::Adapter& adapter = startAdapter(SerialMode::Loopback);
    ModuleClient client = dataClient();
    std::string sent;
    for (int i = 0; i < 6000; ++i)
        sent += static_cast<char>('a' + i % 26);

    // More bytes arrive at once than the line drains and the buffer holds, so the excess is
    // dropped.
    client.send(sent);
    std::string received;
    // Segments are read until none comes for 300 ms.
    while (const std::optional<ModuleClient::Segment> segment = client.receiveOnce(300ms))
        received += segment->bytes;
    const uint64_t lost = adapter.serialOverruns();
    EXPECT_GE(received.size(), simulator::SerialBufferSize);
    // Every byte is either received or counted as an overrun, and the received ones are the
    // oldest.
    EXPECT_EQ(received.size() + lost, sent.size());
    EXPECT_EQ(received, sent.substr(0, received.size())) << "the newest bytes are the lost ones";
    EXPECT_TRUE(logHolds("serial overrun"));
}

TEST_F(SerialSideTest, deviceDataWaitsForAClientUpToTheBuffer)
{
    simulator::Adapter& adapter = startAdapter(SerialMode::Pty);
    DeviceEnd device(adapter.serialDevicePath());
    ASSERT_TRUE(device.isOpen());
    // 100 bytes more than the buffer holds, so with no client connected exactly 100 overflow.
    const std::size_t written = simulator::SerialBufferSize + 100;
    std::string bytes;
    for (std::size_t i = 0; i < written; ++i)
        bytes += static_cast<char>('0' + i % 10);

    ASSERT_TRUE(device.write(bytes));
    // At 23040 bytes a second the line needs about 200 ms for them.
    const Clock::time_point deadline = Clock::now() + 2s;
    // Waits for the overrun count rather than a fixed time, giving up after 2 s.
    while (adapter.serialOverruns() < 100 && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(adapter.serialOverruns(), 100u);

    ModuleClient client = dataClient();
    // The client then gets the buffered bytes, which are the first ones written.
    EXPECT_EQ(client.readFor(500ms), bytes.substr(0, simulator::SerialBufferSize));
}

// ---- Faults ----

struct DropCase
{
    const char* name;
    const char* fromClient;
    const char* fromDevice;
    const char* deviceGets;
    const char* clientGets;
};

void PrintTo(const DropCase& c, std::ostream* out)
{
    *out << c.name;
}

class DropTest : public SerialSideTest, public testing::WithParamInterface<DropCase>
{};

TEST_P(DropTest, dataConnectionDropsAfterItsBytesBothWaysTogether)
{
    const DropCase& c = GetParam();
    simulator::Adapter& adapter = startAdapter(SerialMode::Pty);
    Faults faults;
    // The limit counts bytes in both directions of one data connection together.
    faults.dropDataAfterBytes = 10;
    adapter.setFaults(faults);
    DeviceEnd device(adapter.serialDevicePath());
    ASSERT_TRUE(device.isOpen());
    ModuleClient client = dataClient();

    client.send(c.fromClient);
    const std::string deviceGets = c.deviceGets;
    // With 13 bytes from the client only the first 10 reach the device; with 6 each way, the
    // client's 6 pass and 4 of the device's 6 reach the client before the drop.
    EXPECT_EQ(device.read(deviceGets.size()), deviceGets);
    ASSERT_TRUE(device.write(c.fromDevice));
    std::string received;
    EXPECT_TRUE(client.closedByAdapter(1s, &received));
    EXPECT_EQ(received, c.clientGets);
    // Nothing past the limit reaches the device either.
    EXPECT_EQ(device.readFor(50ms), "");

    // The next client has bytes of its own.
    ModuleClient next = dataClient();
    next.send("12");
    EXPECT_EQ(device.read(2), "12");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DropTest,
    testing::Values(DropCase{"fromTheClient", "0123456789abc", "", "0123456789", ""},
                    DropCase{"bothWays", "abcdef", "ghijkl", "abcdef", "ghij"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialSideTest, stalledDataMovesOnlyOnceTheFaultIsCleared)
{
    simulator::Adapter& adapter = startAdapter(SerialMode::Pty);
    DeviceEnd device(adapter.serialDevicePath());
    ASSERT_TRUE(device.isOpen());
    ModuleClient client = dataClient();
    Faults faults;
    faults.stallData = true;
    adapter.setFaults(faults);

    client.send("to device");
    ASSERT_TRUE(device.write("to client"));
    // While stalled no byte moves either way.
    EXPECT_EQ(device.readFor(200ms), "");
    EXPECT_EQ(client.readFor(50ms), "");
    EXPECT_TRUE(logHolds("serial data stalls"));

    adapter.setFaults(Faults{});
    // Clearing the fault releases the held bytes in both directions.
    EXPECT_EQ(device.read(9), "to device");
    EXPECT_EQ(client.readUntil("to client"), "to client");
}

// ---- Configuration ----

TEST(SerialSideConfigTest, serialKeyChoosesTheSide)
{
    // Each parse uses the same adapter section with only the serial value changed; the
    // drop-data-after and stall-data keys fill the adapter's faults.
    const auto parsed = [](const std::string& value) {
        std::istringstream text("[adapter]\naddress = 127.0.0.2\nserial = " + value +
                                "\ndrop-data-after = 7\nstall-data = on\n");
        return simulator::parseSimulatorConfig(text, "test.ini");
    };
    EXPECT_EQ(parsed("none").adapters[0].config.serial, SerialMode::None);
    EXPECT_EQ(parsed("loopback").adapters[0].config.serial, SerialMode::Loopback);
    const simulator::AdapterSetup pty = parsed("pty").adapters[0];
    EXPECT_EQ(pty.config.serial, SerialMode::Pty);
    EXPECT_EQ(pty.faults.dropDataAfterBytes, 7);
    EXPECT_TRUE(pty.faults.stallData);
    // A value that names no serial mode throws.
    EXPECT_THROW(parsed("serial"), std::runtime_error);
}
