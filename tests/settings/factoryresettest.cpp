#include "settings/factoryreset.h"

#include "resources/texttable.h"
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

TEST_F(FactoryResetTest, answeringNoSendsNothing)
{
    simulator::Adapter& adapter = addAdapter(changedAdapter());
    start();
    dialogs.answerQuestionsWith(MessageAnswer::No);

    factoryReset(connection(), QStringLiteral("127.0.0.2"));

    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages().front().text, text(TextId::ConfirmFactoryReset));
    EXPECT_EQ(dialogs.messages().front().style, MessageStyle::PlainQuestion);
    EXPECT_EQ(connectionCount(adapter), 0);
}

TEST_F(FactoryResetTest, lockedAdapterIsAskedForItsPasswordThenReset)
{
    simulator::AdapterConfig config = changedAdapter();
    config.settings.password = "secret";
    simulator::Adapter& adapter = addAdapter(config);
    start();
    dialogs.answerQuestionsWith(MessageAnswer::Yes);
    dialogs.answerPasswordWith(QStringLiteral("secret"));

    factoryReset(connection(), QStringLiteral("127.0.0.2"));

    EXPECT_EQ(dialogs.events(),
              (QStringList{"message:" + text(TextId::ConfirmFactoryReset), "password",
                           "message:" + text(TextId::FactoryResetDone)}));
    EXPECT_EQ(receivedTexts(adapter), (std::vector<std::string>{"secret", "$$$", "factory RESET"}));
    EXPECT_FALSE(connection().isOpen());
    const auto deadline = simulator::Clock::now() + std::chrono::seconds(2);
    while (adapter.storedSettings().ssid == "Office" && simulator::Clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(5));
    EXPECT_EQ(adapter.storedSettings(), simulator::ModuleSettings{});
}

TEST_F(FactoryResetTest, unreachableAdapterGivesTheFailureMessage)
{
    addAdapter(adapterAt("127.0.0.2"));
    Timing timing = testTiming();
    timing.connectWait = milliseconds(200);
    start(timing);
    dialogs.answerQuestionsWith(MessageAnswer::Yes);

    factoryReset(connection(), QStringLiteral("127.0.0.9"));

    ASSERT_FALSE(dialogs.messageTexts().isEmpty());
    EXPECT_EQ(dialogs.messageTexts().back(), text(TextId::FactoryResetFailed));
    EXPECT_FALSE(connection().isOpen());
}

} // namespace
