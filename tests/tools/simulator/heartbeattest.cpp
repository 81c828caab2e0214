/*
 * Checks the heartbeat datagrams the simulated adapters send, as seen by the fixture's heartbeats
 * receiver. collect gathers datagrams for a fixed time grouped by sender address, and the tests
 * check their timing, their 110-byte layout, and how the noHeartbeats fault and a reboot change
 * them. versionIn and bigEndian read fields out of a datagram so they can be compared with the
 * adapter's configuration.
 */
#include "simulator/simulatorfixture.h"
#include "support/timingcheck.h"

#include <algorithm>
#include <arpa/inet.h>
#include <map>

using namespace std::chrono_literals;
using simulator::Clock;
using std::chrono::milliseconds;

namespace {

// The version the utility takes from a heartbeat: zero bytes read as spaces, the text from the
// first "Ver" on cut at runs of spaces, and the second token up to its comma.
std::string versionIn(std::string datagram)
{
    // Zero bytes become spaces first, so a token ends at a zero just as it would at a space.
    std::replace(datagram.begin(), datagram.end(), '\0', ' ');
    const std::size_t marker = datagram.find("Ver");
    if (marker == std::string::npos)
        return std::string();
    const std::size_t first = datagram.find_first_not_of(' ', marker + 3);
    if (first == std::string::npos)
        return std::string();
    // Example: in "Ver 4.00.1, Apr 19 2013" the token after the marker is "4.00.1," and the result
    // is "4.00.1"; a token without a comma yields an empty string.
    const std::string token = datagram.substr(first, datagram.find(' ', first) - first);
    const std::size_t comma = token.find(',');
    return comma == std::string::npos ? std::string() : token.substr(0, comma);
}

unsigned bigEndian(const std::string& bytes, std::size_t offset)
{
    // Reads the two bytes at offset as a big-endian number, e.g. 0x12 then 0x34 give 0x1234;
    // offset + 1 must lie within bytes.
    return static_cast<unsigned char>(bytes[offset]) << 8 |
           static_cast<unsigned char>(bytes[offset + 1]);
}

} // namespace

class HeartbeatTest : public SimulatorTest
{
protected:
    // The datagrams that arrive within the time, by sender.
    std::map<std::string, std::vector<HeartbeatReceiver::Datagram>> collect(milliseconds time)
    {
        std::map<std::string, std::vector<HeartbeatReceiver::Datagram>> bySender;
        const Clock::time_point deadline = Clock::now() + time;
        while (Clock::now() < deadline) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            // The wait is at least 1 ms so a sub-millisecond remainder does not become a zero
            // timeout; the loop ends once the deadline passes.
            if (auto datagram = heartbeats.receive(std::max(left, 1ms)))
                bySender[datagram->sender].push_back(*datagram);
        }
        return bySender;
    }
};

TEST_F(HeartbeatTest, heartbeatsComeFromEachAdapterWithBinaryFieldsAndTheVersionText)
{
    addAdapter(adapterAt("127.0.0.2"));
    simulator::AdapterConfig second = adapterAt("127.0.0.3");
    second.firmwareVersion = "4.10.2";
    second.buildDate = "Jan  2 2020 10:00:00";
    second.dipSwitch1 = true;
    addAdapter(second);
    const Clock::time_point started = Clock::now();
    start();

    // Long enough for seven heartbeats from each, however late within the slack.
    const milliseconds interval = options.heartbeatInterval;
    // The first heartbeat comes at once, so six intervals after it allow seven.
    const auto bySender = collect(6 * interval + timingSlack());

    ASSERT_EQ(bySender.size(), 2u);
    const struct
    {
        const char* address;
        const char* versionText;
        const char* version;
        unsigned pins;
    } expected[] = {{"127.0.0.2", "Ver 4.00.1, Apr 19 2013 11:48:16", "4.00.1", 0x8d08},
                    {"127.0.0.3", "Ver 4.10.2, Jan  2 2020 10:00:00", "4.10.2", 0x8f08}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.address);
        ASSERT_EQ(bySender.count(e.address), 1u);
        const std::vector<HeartbeatReceiver::Datagram>& datagrams = bySender.at(e.address);
        // One at once, then one every interval: never sooner, and no later than the slack.
        ASSERT_GE(datagrams.size(), 7u);
        for (std::size_t i = 0; i < datagrams.size(); ++i) {
            // Datagram i is due i intervals after start, so none may come early.
            const auto due = static_cast<milliseconds::rep>(i) * interval;
            EXPECT_TRUE(tookAsLongAs(datagrams[i].when - started, due)) << i;
        }

        const std::string& bytes = datagrams.front().bytes;
        EXPECT_EQ(bytes.size(), 110u);
        EXPECT_NE(bytes.find('\0'), std::string::npos);
        EXPECT_NE(bytes.find(e.versionText), std::string::npos);
        EXPECT_EQ(versionIn(bytes), e.version);
        in_addr address{};
        inet_pton(AF_INET, e.address, &address);
        // inet_pton writes the address in network byte order, which is how the datagram's first
        // four bytes must hold it.
        EXPECT_EQ(bytes.substr(0, 4), std::string(reinterpret_cast<const char*>(&address), 4));
        // Bytes 4 and 5 carry the port big-endian.
        EXPECT_EQ(bigEndian(bytes, 4), port());
        EXPECT_EQ(bigEndian(bytes, 12), e.pins);
        EXPECT_NE(bytes.find("KOV-SL47"), std::string::npos);
    }
}

TEST_F(HeartbeatTest, noHeartbeatsFaultSilencesOneAdapter)
{
    simulator::Adapter& quiet = addAdapter(adapterAt("127.0.0.2"));
    addAdapter(adapterAt("127.0.0.3"));
    start();
    simulator::Faults faults;
    faults.noHeartbeats = true;
    quiet.setFaults(faults);
    // Heartbeats queued before the fault took effect are dropped so they do not count against the
    // quiet adapter.
    heartbeats.discard();

    auto bySender = collect(200ms);
    EXPECT_EQ(bySender.count("127.0.0.2"), 0u);
    // In 200 ms the other adapter still sends at least three.
    EXPECT_GE(bySender["127.0.0.3"].size(), 3u);

    quiet.setFaults(simulator::Faults{});
    bySender = collect(120ms);
    // After clearing, the quiet adapter sends again within 120 ms.
    EXPECT_GE(bySender["127.0.0.2"].size(), 1u);
}

TEST_F(HeartbeatTest, rebootingAdapterIsSilentAndComesBackFromItsNewAddress)
{
    options.accessPoints = {{"Office", 2, "pass phrase"}};
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.addressOnAccessPoint = {{"Office", "127.0.0.12"}};
    simulator::Adapter& adapter = addAdapter(config);
    start();
    ModuleClient client = commandMode("127.0.0.2");
    // Joining the access point and saving make the adapter come back from the address mapped to
    // "Office".
    for (const char* command :
         {"set wlan join 1", "set wlan ssid Office", "set wlan phrase pass phrase", "save"})
        client.command(command);

    client.send("reboot\r\n");
    ASSERT_TRUE(client.closedByAdapter(500ms));
    heartbeats.discard();
    const auto duringReboot = collect(150ms);
    // This is the only adapter, so an empty collection means it sends nothing while rebooting.
    EXPECT_TRUE(duringReboot.empty());
    ASSERT_TRUE(adapter.waitUntilOnline(1s));

    const auto afterwards = collect(120ms);
    ASSERT_EQ(afterwards.size(), 1u);
    // Its heartbeats now come from the access-point address rather than the configured one.
    EXPECT_EQ(afterwards.begin()->first, "127.0.0.12");
    // The boot count field has counted the reboot.
    EXPECT_EQ(afterwards.begin()->second.front().bytes[9], 1);
}
