#include "link/deviceprobes.h"

#include "resources/texttable.h"
#include "support/simulatedadapters.h"
#include "support/timingcheck.h"

#include <cstring>
#include <gmock/gmock.h>

using namespace std::chrono_literals;
using simulator::Clock;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

const std::string Address = "127.0.0.2";
const std::string SecondAddress = "127.0.0.3";
const QString AddressText = QString::fromStdString(Address);

ReplyBuffer replyOf(const char* bytes)
{
    ReplyBuffer reply;
    std::strncpy(reply.data(), bytes, ReplyBuffer::ReceiveLimit);
    return reply;
}

} // namespace

struct PinReportCase
{
    const char* name;
    const char* reply;
    std::optional<bool> dipSwitch1;
};

void PrintTo(const PinReportCase& c, std::ostream* out)
{
    *out << c.name;
}

class PinReportTest : public testing::TestWithParam<PinReportCase>
{};

TEST_P(PinReportTest, readsBitNineOfThePinReport)
{
    EXPECT_EQ(readDipSwitch1(replyOf(GetParam().reply)), GetParam().dipSwitch1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PinReportTest,
    testing::Values(PinReportCase{"bitNineSet", "show io\r\n\r\n0200\r\n<4.00.1> ", true},
                    PinReportCase{"bitNineClear", "show io\r\n\r\n8d08\r\n<4.00.1> ", false},
                    PinReportCase{"upperCaseDigits", "show io\r\n\r\n8F08\r\n", true},
                    // Only four digits count: 0x2000 has bit 9 clear, the fifth digit is ignored.
                    PinReportCase{"fifthDigitIgnored", "show io\r\n\r\n02000\r\n", true},
                    PinReportCase{"reportEndsAtNonDigit", "show io\r\n\r\n2z00\r\n", false},
                    PinReportCase{"noLineFeed", "show io", std::nullopt},
                    PinReportCase{"nothingAfterBlankLine", "show io\r\n\r\n", std::nullopt},
                    PinReportCase{"twoBytesAfterLineFeed", "show io\n\r\n", std::nullopt},
                    PinReportCase{"noDigitsWhereTheReportBelongs", "show io\r\n\r\nzz\r\n",
                                  std::nullopt},
                    PinReportCase{"emptyReply", "", std::nullopt}),
    [](const testing::TestParamInfo<PinReportCase>& info) { return info.param.name; });

class DeviceProbeTest : public SimulatedAdapters
{};

TEST_F(DeviceProbeTest, probeReadsTheSwitchOfTheAdapter)
{
    simulator::Adapter& adapter = addAdapter(adapterAt(Address));
    start();
    ASSERT_EQ(connection().openCommandMode(AddressText, false), Link::Success);

    EXPECT_EQ(probeDipSwitch(connection()), Probe::DipSwitchOff);
    adapter.setDipSwitch1(true);
    EXPECT_EQ(probeDipSwitch(connection()), Probe::DipSwitchOn);
    EXPECT_THAT(receivedTexts(adapter), ElementsAre("$$$", "show io", "show io"));
}

TEST_F(DeviceProbeTest, probeOnClosedConnectionFailsAtOnce)
{
    addAdapter(adapterAt(Address));
    start();

    EXPECT_EQ(probeDipSwitch(connection()), Link::Failure);
}

TEST_F(DeviceProbeTest, garbageReplyIsAFailedProbe)
{
    simulator::Adapter& adapter = addAdapter(adapterAt(Address));
    start();
    ASSERT_EQ(connection().openCommandMode(AddressText, false), Link::Success);
    simulator::Faults faults;
    faults.garbage = true;
    adapter.setFaults(faults);

    // The probe went out and its reply came; only the reply holds no pin report.
    EXPECT_EQ(probeDipSwitch(connection()), Link::Failure);
    EXPECT_THAT(receivedTexts(adapter), ElementsAre("$$$", "show io"));
    EXPECT_TRUE(connection().isOpen());
}

TEST_F(DeviceProbeTest, switchLeftOnIsReportedAfterTenReadings)
{
    simulator::Adapter& adapter = addAdapter(adapterAt(Address));
    adapter.setDipSwitch1(true);
    start();
    ASSERT_EQ(connection().openCommandMode(AddressText, false), Link::Success);
    std::vector<Clock::time_point> windowsClosed;
    dialogs.onDipSwitchWindow([&] { windowsClosed.push_back(Clock::now()); });

    EXPECT_FALSE(confirmDipSwitchOff(connection()));

    EXPECT_EQ(dialogs.dipSwitchWindows(), 10);
    std::vector<Clock::time_point> probes;
    for (const simulator::ReceivedLine& line : adapter.receivedLines()) {
        if (line.text == "show io")
            probes.push_back(line.when);
    }
    ASSERT_EQ(probes.size(), 10u);
    ASSERT_EQ(windowsClosed.size(), 10u);
    for (std::size_t i = 1; i < probes.size(); ++i) {
        EXPECT_TRUE(
            tookAsLongAs(probes[i] - windowsClosed[i - 1], testTiming().dipSwitchRetryPause))
            << i;
    }
}

TEST_F(DeviceProbeTest, switchTurnedOffInTheThirdWindowIsConfirmed)
{
    simulator::Adapter& adapter = addAdapter(adapterAt(Address));
    adapter.setDipSwitch1(true);
    start();
    ASSERT_EQ(connection().openCommandMode(AddressText, false), Link::Success);
    dialogs.onDipSwitchWindow([&] {
        if (dialogs.dipSwitchWindows() == 3)
            adapter.setDipSwitch1(false);
    });

    EXPECT_TRUE(confirmDipSwitchOff(connection()));
    EXPECT_EQ(dialogs.dipSwitchWindows(), 3);
    EXPECT_TRUE(connection().isOpen());
}

TEST_F(DeviceProbeTest, lostConnectionShowsTheWindowForEveryRemainingReading)
{
    simulator::Adapter& adapter = addAdapter(adapterAt(Address));
    start();
    ASSERT_EQ(connection().openCommandMode(AddressText, false), Link::Success);
    simulator::Faults faults;
    faults.closeAfterCommands = 0;
    adapter.setFaults(faults);

    EXPECT_FALSE(confirmDipSwitchOff(connection()));
    EXPECT_EQ(dialogs.dipSwitchWindows(), 10);
}

TEST_F(DeviceProbeTest, onlyTheAdapterAtTheAddressBlinksThreeTimesWithItsPauses)
{
    simulator::Adapter& other = addAdapter(adapterAt(Address));
    simulator::Adapter& adapter = addAdapter(adapterAt(SecondAddress));
    start();
    // The selection names another adapter: the address given counts.
    selected.address = AddressText;

    const Clock::time_point started = Clock::now();
    EXPECT_TRUE(blinkLed(connection(), QString::fromStdString(SecondAddress)).succeeded());

    EXPECT_FALSE(connection().isOpen());
    EXPECT_THAT(other.ledHistory(), IsEmpty());
    EXPECT_EQ(connectionCount(other), 0);
    const std::vector<simulator::LedEvent> led = adapter.ledHistory();
    ASSERT_EQ(led.size(), 6u);
    const Timing timing = testTiming();
    const milliseconds pauses[] = {timing.ledOnTime,  timing.ledOffTime, timing.ledOnTime,
                                   timing.ledOffTime, timing.ledOnTime,  timing.ledLastOffTime};
    // The adapter notes each line when its thread gets to it, possibly late: the time between two
    // notes can come out short, the time since the blinking began cannot. Opening the connection
    // pauses for the greeting and on either side of "$$$" before the first line.
    milliseconds pausedBefore = timing.greetingPause + 2 * timing.commandModePause;
    for (std::size_t i = 0; i < led.size(); ++i) {
        EXPECT_EQ(led[i].on, i % 2 == 0) << i;
        EXPECT_GE(led[i].when - started, pausedBefore) << i;
        if (i > 0) {
            EXPECT_TRUE(tookNoLongerThan(led[i].when - led[i - 1].when, pauses[i - 1])) << i;
        }
        pausedBefore += pauses[i];
    }
    // The connection closes after the last pause.
    const std::optional<simulator::TranscriptEntry> closed = lastClose(adapter);
    ASSERT_TRUE(closed);
    EXPECT_GE(closed->when - started, pausedBefore);
    EXPECT_TRUE(tookNoLongerThan(closed->when - led.back().when, timing.ledLastOffTime));
    EXPECT_THAT(dialogs.events(), IsEmpty());
}

TEST_F(DeviceProbeTest, ledBlinkAsksForAnUncachedPasswordFirst)
{
    simulator::Adapter& adapter = addAdapter(adapterAt(Address));
    adapter.setPassword("secret");
    start();
    dialogs.answerPasswordWith(QString("secret"));

    EXPECT_TRUE(blinkLed(connection(), AddressText).succeeded());

    EXPECT_THAT(dialogs.events(), ElementsAre("password"));
    EXPECT_EQ(adapter.ledHistory().size(), 6u);
}

TEST_F(DeviceProbeTest, ledBlinkStopsWhenTheConnectionCannotBeOpened)
{
    simulator::Adapter& adapter = addAdapter(adapterAt(Address));
    adapter.setPassword("secret");
    start();
    dialogs.answerPasswordWith(QString("wrong"));

    const Outcome blinked = blinkLed(connection(), AddressText);

    EXPECT_EQ(blinked.failedStep, FailedStep::Open);
    EXPECT_EQ(blinked.openFailure, OpenFailure::PasswordRejected);
    EXPECT_THAT(dialogs.messageTexts(), IsEmpty());
    EXPECT_THAT(adapter.ledHistory(), IsEmpty());
}
