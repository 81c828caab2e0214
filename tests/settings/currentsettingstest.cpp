#include "settings/currentsettings.h"

#include "resources/texttable.h"
#include "support/simulatedadapters.h"

#include <QList>
#include <QMap>
#include <mutex>

namespace {

constexpr int FieldCount = static_cast<int>(CurrentField::Count);

class CurrentSettingsTest : public SimulatedAdapters
{
protected:
    bool read(const std::string& address = "127.0.0.2")
    {
        return readCurrentSettings(connection(), QString::fromStdString(address),
                                   [this](CurrentField field, const QString& shown) {
                                       std::lock_guard lock(mutex);
                                       order.append(field);
                                       texts[static_cast<int>(field)] = shown;
                                   });
    }

    QString shown(CurrentField field) const { return texts.value(static_cast<int>(field)); }

    std::mutex mutex;
    QList<CurrentField> order;
    QMap<int, QString> texts;
};

TEST_F(CurrentSettingsTest, everyFieldIsFilledInQueryOrderFromOneConnection)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.dhcp = false;
    config.settings.netmask = "255.255.0.0";
    config.settings.gateway = "127.0.0.1";
    config.settings.ssid = "Office Net";
    config.settings.baudrate = 115200;
    config.settings.flow = 0x21;
    config.settings.password = "secret";
    config.settings.openString = "*OPEN*";
    config.settings.remoteString = "hello";
    config.settings.flushSize = 1420;
    config.settings.matchChar = 13;
    config.settings.flushTimer = 5000;
    config.settings.leaseSeconds = 5399;
    simulator::Adapter& adapter = startAdapter(config);
    dialogs.answerPasswordWith(QStringLiteral("secret"));

    ASSERT_TRUE(read());

    const QStringList expected = {"4.00.1",
                                  "OFF",
                                  "127.0.0.2",
                                  "255.255.0.0",
                                  "127.0.0.1",
                                  "Office Net",
                                  "115200",
                                  text(TextId::Hardware),
                                  text(TextId::Set),
                                  "*OPEN*",
                                  text(TextId::NotSet),
                                  "hello",
                                  "1420",
                                  "d h",
                                  "5000",
                                  "1"};
    ASSERT_EQ(order.size(), FieldCount);
    for (int field = 0; field < FieldCount; ++field) {
        EXPECT_EQ(order[field], static_cast<CurrentField>(field)) << "position " << field;
        EXPECT_EQ(texts.value(field), expected[field]) << "field " << field;
    }
    EXPECT_EQ(receivedTexts(adapter),
              (std::vector<std::string>{"secret", "$$$", "ver", "get ip", "get wlan", "get uart",
                                        "get opt", "get comm", "get dns"}));
    // One opening: the link always connects twice and talks over the second connection.
    EXPECT_EQ(connectionCount(adapter), 2);
    EXPECT_FALSE(connection().isOpen());
    EXPECT_TRUE(dialogs.messages().isEmpty());
    // Reading writes nothing.
    EXPECT_EQ(adapter.storedSettings(), config.settings);
}

TEST_F(CurrentSettingsTest, missingKeysShowWhatAnEmptyValueGives)
{
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));
    simulator::Faults faults;
    faults.omittedKeys = {"Lease", "MatchChar", "Password", "SSID", "OPEN"};
    adapter.setFaults(faults);

    ASSERT_TRUE(read());

    EXPECT_EQ(shown(CurrentField::LeaseTime), QStringLiteral("0"));
    EXPECT_EQ(shown(CurrentField::TerminateCharacter), QStringLiteral("0 h"));
    EXPECT_EQ(shown(CurrentField::Password), text(TextId::NotSet));
    EXPECT_EQ(shown(CurrentField::UartConnectString), text(TextId::NotSet));
    EXPECT_EQ(shown(CurrentField::Ssid), QString());
    EXPECT_EQ(order.size(), FieldCount);
}

TEST_F(CurrentSettingsTest, uartReplyOutsideItsLayoutLeavesBothSerialFieldsEmpty)
{
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));
    simulator::Faults faults;
    faults.omittedKeys = {"Baudrate"};
    adapter.setFaults(faults);

    ASSERT_TRUE(read());

    EXPECT_EQ(shown(CurrentField::Baudrate), QString());
    EXPECT_EQ(shown(CurrentField::FlowControl), QString());
    EXPECT_EQ(shown(CurrentField::FlushTimer), QStringLiteral("5"));
}

TEST_F(CurrentSettingsTest, versionTokenWithoutCommaLeavesTheVersionEmptyAndReadsOn)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.firmwareVersion = "4.00.1 beta";
    startAdapter(config);

    ASSERT_TRUE(read());

    ASSERT_FALSE(order.isEmpty());
    EXPECT_EQ(order.front(), CurrentField::FirmwareVersion);
    EXPECT_EQ(shown(CurrentField::FirmwareVersion), QString());
    EXPECT_EQ(order.size(), FieldCount);
}

TEST_F(CurrentSettingsTest, noReplyToGetCommEndsTheReadWithOneMessage)
{
    simulator::Adapter& adapter = addAdapter(adapterAt("127.0.0.2"));
    Timing timing = testTiming();
    timing.replyWait = milliseconds(300);
    start(timing);
    simulator::Faults faults;
    faults.silentOnCommand = "get comm";
    adapter.setFaults(faults);

    EXPECT_FALSE(read());

    // Fields of the queries before "get comm" were filled; its own and "get dns" never.
    EXPECT_EQ(order.size(), static_cast<int>(CurrentField::UartConnectString));
    EXPECT_FALSE(order.contains(CurrentField::ReceiveSize));
    EXPECT_FALSE(order.contains(CurrentField::LeaseTime));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::ReadFailed)});
    EXPECT_EQ(lastOf(receivedTexts(adapter)), "get comm");
    EXPECT_FALSE(connection().isOpen());
    EXPECT_TRUE(lastClose(adapter).has_value());
}

TEST_F(CurrentSettingsTest, failedOpeningShowsTheReadFailureAndSendsNoQuery)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.password = "secret";
    simulator::Adapter& adapter = startAdapter(config);
    // The prompt is closed without a password.

    EXPECT_FALSE(read());

    EXPECT_TRUE(order.isEmpty());
    EXPECT_EQ(dialogs.passwordPrompts(), 1);
    ASSERT_FALSE(dialogs.messageTexts().isEmpty());
    EXPECT_EQ(dialogs.messageTexts().back(), text(TextId::ReadFailed));
    for (const std::string& line : receivedTexts(adapter))
        EXPECT_NE(line, "ver");
}

TEST_F(CurrentSettingsTest, adapterClosingMidwayEndsTheRead)
{
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));
    simulator::Faults faults;
    faults.closeAfterCommands = 3; // "ver", "get ip" and "get wlan" are answered
    adapter.setFaults(faults);

    EXPECT_FALSE(read());

    EXPECT_EQ(order.size(), static_cast<int>(CurrentField::Baudrate));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::ReadFailed)});
}

} // namespace
