#include "settings/factoryreset.h"

#include "support/simulatedadapters.h"

namespace {

using FactoryResetTest = SimulatedAdapters;

simulator::AdapterConfig changedAdapter()
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.ssid = "Office";
    config.settings.baudrate = 115200;
    return config;
}

// Nothing is asked but the password: the caller has asked the user before.
TEST_F(FactoryResetTest, lockedAdapterIsAskedForItsPasswordThenReset)
{
    simulator::AdapterConfig config = changedAdapter();
    config.settings.password = "secret";
    simulator::Adapter& adapter = addAdapter(config);
    start();
    dialogs.answerPasswordWith(QStringLiteral("secret"));

    const Outcome outcome = factoryReset(connection(), QStringLiteral("127.0.0.2"));

    EXPECT_TRUE(outcome.succeeded());
    EXPECT_EQ(dialogs.events(), QStringList{QStringLiteral("password")});
    EXPECT_EQ(receivedTexts(adapter), (std::vector<std::string>{"secret", "$$$", "factory RESET"}));
    EXPECT_FALSE(connection().isOpen());
    const auto deadline = simulator::Clock::now() + std::chrono::seconds(2);
    while (adapter.storedSettings().ssid == "Office" && simulator::Clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(5));
    EXPECT_EQ(adapter.storedSettings(), simulator::ModuleSettings{});
}

TEST_F(FactoryResetTest, unreachableAdapterReportsTheFailedOpening)
{
    simulator::Adapter& adapter = addAdapter(adapterAt("127.0.0.2"));
    Timing timing = testTiming();
    timing.connectWait = milliseconds(200);
    start(timing);

    const Outcome outcome = factoryReset(connection(), QStringLiteral("127.0.0.9"));

    EXPECT_EQ(outcome.failedStep, FailedStep::Open);
    EXPECT_EQ(outcome.openFailure, OpenFailure::Connect);
    EXPECT_FALSE(connection().isOpen());
    EXPECT_EQ(connectionCount(adapter), 0);
}

struct ReplyCase
{
    const char* name;
    simulator::Faults faults;
    FailedStep failedStep;
    LinkResult link;
};

std::ostream& operator<<(std::ostream& out, const ReplyCase& c)
{
    return out << c.name;
}

class FactoryResetReplyTest : public FactoryResetTest,
                              public ::testing::WithParamInterface<ReplyCase>
{};

// A reset is done only when the adapter does not refuse it: "ERR:" or a connection that breaks
// before any reply fails it, while silence until the reply wait ends counts as done.
TEST_P(FactoryResetReplyTest, replyDecidesWhetherTheResetIsDone)
{
    const ReplyCase& c = GetParam();
    simulator::Adapter& adapter = addAdapter(changedAdapter());
    Timing timing = testTiming();
    timing.replyWait = milliseconds(300);
    start(timing);
    adapter.setFaults(c.faults);

    const Outcome outcome = factoryReset(connection(), QStringLiteral("127.0.0.2"));

    EXPECT_EQ(outcome.failedStep, c.failedStep);
    EXPECT_EQ(outcome.link, c.link);
    EXPECT_EQ(outcome.command,
              c.failedStep == FailedStep::None ? QString() : QStringLiteral("factory RESET"));
    EXPECT_EQ(linesOfLastConnection(adapter), std::vector<std::string>{"factory RESET"});
    EXPECT_FALSE(connection().isOpen());
    EXPECT_TRUE(dialogs.events().isEmpty());
    // None of these adapters carried the reset out.
    EXPECT_EQ(adapter.storedSettings(), changedAdapter().settings);
}

simulator::Faults closingOnTheFirstCommand()
{
    simulator::Faults faults;
    faults.closeAfterCommands = 0;
    return faults;
}

simulator::Faults silentOnTheReset()
{
    simulator::Faults faults;
    faults.silentOnCommand = "factory RESET";
    return faults;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FactoryResetReplyTest,
    ::testing::Values(
        ReplyCase{"refused", refusing("factory RESET"), FailedStep::Command, Link::ErrorReply},
        ReplyCase{"closedBeforeAnyReply", closingOnTheFirstCommand(), FailedStep::Command,
                  Link::PeerClosed},
        ReplyCase{"silentCountsAsDone", silentOnTheReset(), FailedStep::None, Link::Success}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

} // namespace
