/*
 * Exercises each fault the simulated adapter can be given, one test per fault, against a single
 * adapter at 127.0.0.2. Each test starts the simulator through startAdapter and often enters
 * command mode with commandMode. It then installs a Faults value with setFaults and checks what a
 * ModuleClient receives and what the adapter recorded in receivedLines, runningSettings and
 * storedSettings. Faults can be set while a connection is open, and setting a default Faults value
 * clears them, which several tests use to show the adapter recovering.
 */
#include "simulator/simulatorfixture.h"
#include "support/timingcheck.h"

#include <algorithm>
#include <thread>

using namespace std::chrono_literals;
using simulator::Clock;
using simulator::Faults;
using std::chrono::milliseconds;

namespace {

const std::string Address = "127.0.0.2";

} // namespace

class FaultTest : public SimulatorTest
{
protected:
    // Registers the one adapter and starts the simulator; the returned reference is how each test
    // sets faults and reads the adapter's state.
    simulator::Adapter& startAdapter()
    {
        simulator::Adapter& adapter = addAdapter(adapterAt(Address));
        start();
        return adapter;
    }
};

TEST_F(FaultTest, noGreetingStillLeadsIntoCommandMode)
{
    simulator::Adapter& adapter = startAdapter();
    Faults faults;
    faults.noGreeting = true;
    adapter.setFaults(faults);
    ModuleClient client;
    ASSERT_TRUE(client.connect(Address, port()));

    // Nothing arrives within 100 ms because the greeting is suppressed, yet "$$$" still enters
    // command mode.
    EXPECT_EQ(client.readFor(100ms), "");
    client.send("$$$\r\n");
    EXPECT_EQ(client.readUntil("CMD\r\n"), "CMD\r\n");
}

TEST_F(FaultTest, neverAnswerRecordsLinesAndDoesNothing)
{
    simulator::Adapter& adapter = startAdapter();
    // Command mode is entered before the fault is set, so the "$$$" line appears among the
    // recorded lines below.
    ModuleClient client = commandMode(Address);
    Faults faults;
    faults.neverAnswer = true;
    adapter.setFaults(faults);

    client.send("set wlan join 1\r\nget ip\r\n");
    EXPECT_EQ(client.readFor(150ms), "");

    // The join setting keeps 7, so the set command was recorded but never applied.
    EXPECT_EQ(adapter.runningSettings().join, 7);
    EXPECT_EQ(texts(adapter.receivedLines()),
              (std::vector<std::string>{"$$$", "set wlan join 1", "get ip"}));
    // The send still succeeds, so the adapter keeps the connection open while ignoring it.
    EXPECT_TRUE(client.send("ver\r\n"));
}

TEST_F(FaultTest, connectionClosesAtTheCommandAfterTheCount)
{
    simulator::Adapter& adapter = startAdapter();
    Faults faults;
    // The "$$$" sent by commandMode is not counted: in the loop two commands are answered and the
    // third closes the connection.
    faults.closeAfterCommands = 2;
    adapter.setFaults(faults);

    // Both connections behave the same, so the count starts anew on each connection.
    for (int connection = 1; connection <= 2; ++connection) {
        SCOPED_TRACE(connection);
        ModuleClient client = commandMode(Address);
        EXPECT_EQ(client.command("set wlan chan 1"), "set wlan chan 1\r\nAOK\r\n" + Prompt);
        EXPECT_EQ(client.command("get mac").substr(0, 9), "get mac\r\n");
        client.send("set wlan join 1\r\n");
        std::string received;
        // The third command gets no reply before the close, and join staying at 7 below shows it
        // was not applied.
        EXPECT_TRUE(client.closedByAdapter(500ms, &received));
        EXPECT_EQ(received, "");
    }
    EXPECT_EQ(adapter.runningSettings().join, 7);

    // With a count of zero the first command after "$$$" already closes the connection.
    faults.closeAfterCommands = 0;
    adapter.setFaults(faults);
    ModuleClient client = commandMode(Address);
    client.send("ver\r\n");
    EXPECT_TRUE(client.closedByAdapter(500ms));
}

TEST_F(FaultTest, splitRepliesComeInTwoSegmentsWithTheMarkerCut)
{
    simulator::Adapter& adapter = startAdapter();
    ModuleClient client = commandMode(Address);
    // The unsplit reply is taken before the fault so the split segments can be compared with it.
    const std::string unsplit = client.command("get mac");
    Faults faults;
    faults.splitReplies = true;
    faults.splitGap = 80ms;
    adapter.setFaults(faults);

    const Clock::time_point sent = Clock::now();
    client.send("set wlan chan 0\r\n");
    const auto first = client.receiveOnce(1s);
    const auto second = client.receiveOnce(1s);
    ASSERT_TRUE(first && second);
    // The cut falls inside the "AOK" marker, two characters in, leaving "K" and the prompt for the
    // second segment.
    EXPECT_EQ(first->bytes, "set wlan chan 0\r\nAO");
    EXPECT_EQ(second->bytes, "K\r\n" + Prompt);
    // The first segment may be read late, which shortens the gap as the client sees it; the
    // second cannot leave sooner than the gap after the command arrived.
    EXPECT_GE(second->when - sent, faults.splitGap);
    // The two segments arrive no further apart than the configured gap.
    EXPECT_TRUE(tookNoLongerThan(second->when - first->when, faults.splitGap));

    client.send("get mac\r\n");
    const auto head = client.receiveOnce(1s);
    const auto tail = client.receiveOnce(1s);
    ASSERT_TRUE(head && tail);
    EXPECT_FALSE(head->bytes.empty());
    EXPECT_FALSE(tail->bytes.empty());
    // Neither half is empty and together they rebuild the reply exactly, so splitting neither
    // loses nor adds bytes.
    EXPECT_EQ(head->bytes + tail->bytes, unsplit);
}

TEST_F(FaultTest, errorOnCommandRefusesOnlyCommandsWithThatStart)
{
    simulator::Adapter& adapter = startAdapter();
    Faults faults;
    // The fault matches commands by their start, so any command beginning with "set wlan" is
    // refused.
    faults.errorOnCommand = "set wlan";
    adapter.setFaults(faults);
    ModuleClient client = commandMode(Address);

    EXPECT_EQ(client.command("set wlan join 1"), "set wlan join 1\r\nERR: Bad Args\r\n" + Prompt);
    EXPECT_EQ(client.command("set uart baud 19200"), "set uart baud 19200\r\nAOK\r\n" + Prompt);
    // The refused command leaves join at 7 while the unmatched baud command takes effect.
    EXPECT_EQ(adapter.runningSettings().join, 7);
    EXPECT_EQ(adapter.runningSettings().baudrate, 19200);
}

TEST_F(FaultTest, silentOnCommandLeavesOnlyThoseCommandsUnanswered)
{
    simulator::Adapter& adapter = startAdapter();
    Faults faults;
    faults.silentOnCommand = "get comm";
    adapter.setFaults(faults);
    ModuleClient client = commandMode(Address);

    client.send("get comm\r\n");
    // No segment comes in 300 ms, yet the next command is answered, so only the matching command
    // goes unanswered.
    EXPECT_FALSE(client.receiveOnce(300ms));
    // rfind with position 0 tests that the reply starts with the echoed command.
    EXPECT_EQ(client.command("get dns").rfind("get dns\r\n", 0), 0u);
    const std::vector<simulator::ReceivedLine> lines = adapter.receivedLines();
    ASSERT_GE(lines.size(), 2u);
    // The silent command was still recorded: it is second to last, just before "get dns".
    EXPECT_EQ(lines[lines.size() - 2].text, "get comm");
}

TEST_F(FaultTest, saveWithoutStoringKeepsTheStoredSettings)
{
    simulator::Adapter& adapter = startAdapter();
    Faults faults;
    faults.saveWithoutStoring = true;
    adapter.setFaults(faults);
    ModuleClient client = commandMode(Address);

    client.command("set uart baud 19200");
    const std::string reply = client.command("save");
    EXPECT_EQ(reply.substr(0, 6), "save\r\n");
    // The reply echoes the command but lacks the storing message, and the stored baud rate stays
    // 9600 although 19200 was set.
    EXPECT_EQ(reply.find("Storing in config"), std::string::npos);
    EXPECT_EQ(adapter.storedSettings().baudrate, 9600);
}

TEST_F(FaultTest, replyDelayHoldsBackGreetingAndReplies)
{
    simulator::Adapter& adapter = startAdapter();
    Faults faults;
    faults.replyDelay = 100ms;
    adapter.setFaults(faults);
    ModuleClient client;

    const Clock::time_point connecting = Clock::now();
    ASSERT_TRUE(client.connect(Address, port()));
    ASSERT_EQ(client.readUntil("*HELLO*"), "*HELLO*");
    // The greeting takes at least the delay, measured from before the connect.
    EXPECT_TRUE(tookAsLongAs(Clock::now() - connecting, faults.replyDelay));
    const Clock::time_point sent = Clock::now();
    client.send("$$$\r\nver\r\n");
    ASSERT_EQ(client.readUntil("CMD\r\n"), "CMD\r\n");
    // The reply to "$$$" is held back as well, measured from the send.
    EXPECT_TRUE(tookAsLongAs(Clock::now() - sent, faults.replyDelay));
    EXPECT_EQ(client.readUntil(Prompt).substr(0, 5), "ver\r\n");
}

TEST_F(FaultTest, oversizedRepliesAre3000BytesAndStillReadable)
{
    simulator::Adapter& adapter = startAdapter();
    ModuleClient client = commandMode(Address);
    Faults faults;
    faults.oversizedReply = true;
    adapter.setFaults(faults);

    const std::string reply = client.command("get ip");
    // The reply is exactly 3000 bytes, yet starts with the echo and a blank line, ends with the
    // prompt and still holds the IP line.
    EXPECT_EQ(reply.size(), 3000u);
    EXPECT_EQ(reply.substr(0, 10), "get ip\r\n\r\n");
    EXPECT_EQ(reply.substr(reply.size() - Prompt.size()), Prompt);
    EXPECT_NE(reply.find("\r\nIP=127.0.0.2:2000\r\n"), std::string::npos);
    // A normal reply to the next command shows nothing of the long reply was left unread on the
    // connection.
    EXPECT_EQ(client.command("set wlan chan 1"), "set wlan chan 1\r\nAOK\r\n" + Prompt);
}

TEST_F(FaultTest, garbageHoldsNoTextButZeroAndFfBytes)
{
    simulator::Adapter& adapter = startAdapter();
    ModuleClient client = commandMode(Address);
    Faults faults;
    faults.garbage = true;
    adapter.setFaults(faults);

    for (const char* command : {"get ip", "set wlan chan 1"}) {
        SCOPED_TRACE(command);
        client.send(std::string(command) + "\r\n");
        const std::string reply = client.readFor(100ms);
        ASSERT_FALSE(reply.empty());
        // Both a query and a setting command are answered with bytes holding zero and 0xff and
        // none in the printable ASCII range 0x20 to 0x7e.
        EXPECT_NE(reply.find('\0'), std::string::npos);
        EXPECT_NE(reply.find('\xff'), std::string::npos);
        const bool anyText = std::any_of(reply.begin(), reply.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f;
        });
        EXPECT_FALSE(anyText);
    }
}

TEST_F(FaultTest, serialDataArrivesEveryIntervalUntilCleared)
{
    simulator::Adapter& adapter = startAdapter();
    ModuleClient client;
    ASSERT_TRUE(client.connect(Address, port()));
    ASSERT_EQ(client.readUntil("*HELLO*"), "*HELLO*");
    Faults faults;
    faults.serialData = "t=21.5\r\n";
    faults.serialDataInterval = 20ms;

    // Each copy leaves an interval after the one before: the tenth not before ten intervals.
    const Clock::time_point set = Clock::now();
    adapter.setFaults(faults);
    std::string received;
    Clock::time_point tenthArrived;
    // Segments are gathered until ten copies' worth of bytes have come, keeping the arrival time
    // of the last segment.
    while (received.size() < 10 * faults.serialData.size()) {
        const auto segment = client.receiveOnce(1s);
        ASSERT_TRUE(segment) << "after " << received.size() << " bytes";
        received += segment->bytes;
        tenthArrived = segment->when;
    }
    EXPECT_TRUE(tookAsLongAs(tenthArrived - set, 10 * faults.serialDataInterval));
    // copies grows to at least the received length, so the comparison fails unless the received
    // bytes are whole copies in order.
    std::string copies;
    while (copies.size() < received.size())
        copies += faults.serialData;
    EXPECT_EQ(received, copies);

    adapter.setFaults(Faults{});
    // The first read drains a copy that may already be on its way; after it nothing more may
    // arrive.
    client.readFor(30ms);
    EXPECT_EQ(client.readFor(100ms), "");
}

TEST_F(FaultTest, refusedTcpComesBackWhenCleared)
{
    simulator::Adapter& adapter = startAdapter();
    Faults faults;
    faults.refuseTcp = true;
    adapter.setFaults(faults);

    ModuleClient client;
    EXPECT_FALSE(client.connect(Address, port()));
    // Older heartbeats are discarded so the receive below proves one was sent while the fault
    // holds.
    heartbeats.discard();
    EXPECT_TRUE(heartbeats.receive(200ms)) << "heartbeats go on";
    EXPECT_TRUE(adapter.online());

    adapter.setFaults(Faults{});
    EXPECT_TRUE(client.connect(Address, port()));
}

TEST_F(FaultTest, omittedKeysAreLeftOutOfQueryRepliesOnly)
{
    simulator::Adapter& adapter = startAdapter();
    ModuleClient client = commandMode(Address);
    Faults faults;
    faults.omittedKeys = {"Join", "DHCP"};
    adapter.setFaults(faults);

    const std::string wlan = client.command("get wlan");
    // Query replies lose only the named keys, while the SSID and IP lines remain.
    EXPECT_EQ(wlan.find("Join="), std::string::npos);
    EXPECT_NE(wlan.find("\r\nSSID="), std::string::npos);
    const std::string ip = client.command("get ip");
    EXPECT_EQ(ip.find("DHCP="), std::string::npos);
    EXPECT_NE(ip.find("\r\nIP="), std::string::npos);
    // A setting command naming a key is answered in full.
    EXPECT_EQ(client.command("set wlan join 1"), "set wlan join 1\r\nAOK\r\n" + Prompt);
}

TEST_F(FaultTest, zeroInsideRepliesKeepsTheTextAroundTheBytes)
{
    simulator::Adapter& adapter = startAdapter();
    ModuleClient client = commandMode(Address);
    const std::string clean = client.command("get mac");
    Faults faults;
    faults.zeroInsideReplies = true;
    adapter.setFaults(faults);

    const std::string noisy = client.command("get mac");

    // Three bytes are inserted at the middle of the clean reply: a 40-byte reply gets zero, 0xff
    // and 0x01 at offsets 20 to 22, and the 43 bytes without those three equal the clean reply.
    ASSERT_EQ(noisy.size(), clean.size() + 3);
    const std::size_t middle = clean.size() / 2;
    // The length argument is needed because the literal begins with a zero byte, which would
    // otherwise end the string.
    EXPECT_EQ(noisy.substr(middle, 3), std::string("\0\xff\x01", 3));
    EXPECT_EQ(noisy.substr(0, middle) + noisy.substr(middle + 3), clean);
}

TEST_F(FaultTest, stoppedReadingTakesNothingInUntilCleared)
{
    simulator::Adapter& adapter = startAdapter();
    ModuleClient client = commandMode(Address);
    Faults faults;
    faults.stopReading = true;
    adapter.setFaults(faults);

    client.send("set wlan join 1\r\n");
    // The line is not taken in: no reply comes and only "$$$" is recorded.
    EXPECT_EQ(client.readFor(150ms), "");
    EXPECT_EQ(texts(adapter.receivedLines()), std::vector<std::string>{"$$$"});
    // A new connection is still greeted.
    ModuleClient other;
    ASSERT_TRUE(other.connect(Address, port()));
    EXPECT_EQ(other.readUntil("*HELLO*"), "*HELLO*");

    adapter.setFaults(Faults{});
    // Once cleared, the waiting line is read, answered and applied on the original connection.
    EXPECT_EQ(client.readUntil(Prompt), "set wlan join 1\r\nAOK\r\n" + Prompt);
    EXPECT_EQ(adapter.runningSettings().join, 1);
}

TEST_F(FaultTest, vanishedAdapterClosesRefusesAndFallsSilentUntilCleared)
{
    simulator::Adapter& adapter = startAdapter();
    Faults faults;
    faults.vanishAfterCommands = 2;
    adapter.setFaults(faults);

    // Counted over connections: one command on each of two, then the third vanishes.
    for (int connection = 1; connection <= 2; ++connection) {
        ModuleClient client = commandMode(Address);
        EXPECT_EQ(client.command("get mac").substr(0, 9), "get mac\r\n");
    }
    ModuleClient client = commandMode(Address);
    client.send("set wlan join 1\r\n");
    // The third connection's first command makes the adapter vanish: the connection closes and the
    // command is not applied.
    EXPECT_TRUE(client.closedByAdapter(500ms));
    EXPECT_EQ(adapter.runningSettings().join, 7);
    ModuleClient refused;
    EXPECT_FALSE(refused.connect(Address, port()));
    heartbeats.discard();
    // Heartbeats stop as well, unlike with refuseTcp where they go on.
    EXPECT_FALSE(heartbeats.receive(200ms)) << "no heartbeats while gone";

    adapter.setFaults(Faults{});
    // After clearing, heartbeats resume within 500 ms and command mode works again.
    EXPECT_TRUE(heartbeats.receive(500ms));
    ModuleClient back = commandMode(Address);
    EXPECT_EQ(back.command("get mac").substr(0, 9), "get mac\r\n");
}
