#include "settings/tcpsettings.h"

#include "resources/texttable.h"
#include "support/simulatedadapters.h"

namespace {

const QString Address = QStringLiteral("127.0.0.2");

using TcpSettingsTest = SimulatedAdapters;

TEST_F(TcpSettingsTest, readFillsEveryFieldInTheAdaptersNotation)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.password = "secret";
    config.settings.matchChar = 13;
    config.settings.flushSize = 1420;
    config.settings.flushTimer = 5000;
    config.settings.openString = "*OPEN*";
    config.settings.closeString = "*CLOS*";
    config.settings.remoteString = "hello";
    config.settings.leaseSeconds = 5400;
    simulator::Adapter& adapter = startAdapter(config);
    dialogs.answerPasswordWith(QStringLiteral("secret"));

    TcpSettings read;
    ASSERT_TRUE(readTcpSettings(connection(), Address, read));

    TcpSettings expected;
    expected.passwordChoice = TcpSettings::Secured;
    expected.password = QStringLiteral("secret");
    expected.leaseIndex = 0; // 5400 s is no item of the list: "1"
    expected.terminateCharacter = QStringLiteral("d");
    expected.receiveSize = QStringLiteral("1420");
    expected.flushTimer = QStringLiteral("5000");
    expected.connectString = QStringLiteral("*OPEN*");
    expected.disconnectString = QStringLiteral("*CLOS*");
    expected.clientConnectString = QStringLiteral("hello");
    EXPECT_EQ(read, expected);
    EXPECT_EQ(linesOfLastConnection(adapter),
              (std::vector<std::string>{"secret", "get opt", "get comm", "get dns"}));
    EXPECT_FALSE(connection().isOpen());
}

TEST_F(TcpSettingsTest, noPasswordReadsAsOpenAndNoTerminateCharacterAsEmpty)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.leaseSeconds = 86400;
    simulator::Adapter& adapter = startAdapter(config);
    simulator::Faults faults;
    faults.omittedKeys = {"MatchChar"};
    adapter.setFaults(faults);

    TcpSettings read;
    ASSERT_TRUE(readTcpSettings(connection(), Address, read));

    EXPECT_EQ(read.passwordChoice, TcpSettings::Open);
    EXPECT_EQ(read.terminateCharacter, QString());
    EXPECT_EQ(leaseItems().value(read.leaseIndex), QStringLiteral("24"));
}

TEST_F(TcpSettingsTest, failedReadShowsTheMessageAndClosesTheConnection)
{
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));
    simulator::Faults faults;
    faults.closeAfterCommands = 1; // "get opt" is answered
    adapter.setFaults(faults);

    TcpSettings read;
    EXPECT_FALSE(readTcpSettings(connection(), Address, read));

    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::ReadFailed)});
    EXPECT_FALSE(connection().isOpen());
}

TEST(LeaseIndexTest, onlyWholeListedHoursSelectTheirItem)
{
    const std::pair<int, const char*> cases[] = {
        {3600, "1"},   {7200, "2"}, {10800, "3"}, {21600, "6"}, {43200, "12"},
        {86400, "24"}, {5400, "1"}, {0, "1"},     {-7200, "1"}, {172800, "1"}};
    for (const auto& [seconds, item] : cases)
        EXPECT_EQ(leaseItems().value(leaseIndexFor(seconds)), QLatin1String(item)) << seconds;
}

// Fields as a user leaves them when everything is acceptable.
TcpSettings typedSettings()
{
    TcpSettings typed;
    typed.passwordChoice = TcpSettings::Secured;
    typed.password = QStringLiteral("pass");
    typed.leaseIndex = 5;
    typed.terminateCharacter = QStringLiteral("7F");
    typed.receiveSize = QStringLiteral("1420");
    typed.flushTimer = QStringLiteral("5000");
    typed.connectString = QStringLiteral("a");
    typed.disconnectString = QStringLiteral("b");
    typed.clientConnectString = QStringLiteral("c");
    return typed;
}

struct CheckCase
{
    const char* name;
    void (*change)(TcpSettings&);
    bool passwordEnabled;
    QString message; // empty: accepted
};

std::ostream& operator<<(std::ostream& out, const CheckCase& c)
{
    return out << c.name;
}

class TcpCheckTest : public ::testing::TestWithParam<CheckCase>
{};

TEST_P(TcpCheckTest, firstRefusedFieldIsReportedAndNothingAfterIt)
{
    const CheckCase& c = GetParam();
    TcpSettings typed = typedSettings();
    c.change(typed);
    RecordingDialogs dialogs;

    const std::optional<TcpSettings> checked =
        checkedTcpSettings(dialogs, typed, c.passwordEnabled);

    if (c.message.isEmpty()) {
        EXPECT_TRUE(checked.has_value());
        EXPECT_TRUE(dialogs.messages().isEmpty());
    } else {
        EXPECT_FALSE(checked.has_value());
        EXPECT_EQ(dialogs.messageTexts(), QStringList{c.message});
    }
}

QString field(TextId label, TextId suffix, const QString& limit = {})
{
    QString message = text(label) + text(suffix);
    return message.replace(QStringLiteral("%d"), limit).replace(QStringLiteral("%x"), limit);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, TcpCheckTest,
    ::testing::Values(
        CheckCase{"everythingAtItsLimit", [](TcpSettings&) {}, true, {}},
        CheckCase{"terminateCharacterLowerCase",
                  [](TcpSettings& s) { s.terminateCharacter = QStringLiteral("7f"); },
                  true,
                  {}},
        CheckCase{"terminateCharacter80",
                  [](TcpSettings& s) { s.terminateCharacter = QStringLiteral("80"); }, true,
                  field(TextId::SerialTerminateCharacter, TextId::SuffixAboveHexMaximum, "7f")},
        CheckCase{"receiveSize1421", [](TcpSettings& s) { s.receiveSize = QStringLiteral("1421"); },
                  true,
                  field(TextId::SerialDataReceiveSize, TextId::SuffixAboveDecimalMaximum, "1420")},
        CheckCase{"emptyReceiveSize", [](TcpSettings& s) { s.receiveSize.clear(); }, true,
                  field(TextId::SerialDataReceiveSize, TextId::SuffixEmpty)},
        CheckCase{"flushTimer5001", [](TcpSettings& s) { s.flushTimer = QStringLiteral("5001"); },
                  true,
                  field(TextId::SerialBufferFlushTimer, TextId::SuffixAboveDecimalMaximum, "5000")},
        CheckCase{"onlyTheFirstRefusedFieldIsReported",
                  [](TcpSettings& s) {
                      s.terminateCharacter = QStringLiteral("x");
                      s.receiveSize.clear();
                  },
                  true, field(TextId::SerialTerminateCharacter, TextId::SuffixNotHex)},
        CheckCase{"securedWithEmptyPassword", [](TcpSettings& s) { s.password.clear(); }, true,
                  field(TextId::Password, TextId::SuffixEmpty)},
        CheckCase{"openDoesNotExamineThePassword",
                  [](TcpSettings& s) {
                      s.passwordChoice = TcpSettings::Open;
                      s.password = QString(40, u'p');
                  },
                  false,
                  {}},
        CheckCase{"connectStringOf32", [](TcpSettings& s) { s.connectString = QString(32, u's'); },
                  true, field(TextId::UartSendOnTcpConnect, TextId::SuffixTooManyCharacters, "31")},
        CheckCase{"clientStringOf32",
                  [](TcpSettings& s) { s.clientConnectString = QString(32, u's'); }, true,
                  field(TextId::ClientSendOnTcpConnect, TextId::SuffixTooManyCharacters, "31")},
        CheckCase{"emptyStringsAndTerminateCharacterPass",
                  [](TcpSettings& s) {
                      s.terminateCharacter.clear();
                      s.connectString.clear();
                      s.disconnectString.clear();
                      s.clientConnectString.clear();
                  },
                  true,
                  {}}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(TcpCheckValuesTest, emptyTextsGoOutAsZeroAndTypedTextsUnchanged)
{
    TcpSettings typed = typedSettings();
    typed.terminateCharacter.clear();
    typed.connectString.clear();
    typed.disconnectString = QString(31, u'd');
    typed.clientConnectString.clear();
    RecordingDialogs dialogs;

    const std::optional<TcpSettings> checked = checkedTcpSettings(dialogs, typed, true);

    ASSERT_TRUE(checked.has_value());
    EXPECT_EQ(checked->terminateCharacter, QStringLiteral("0"));
    EXPECT_EQ(checked->connectString, QStringLiteral("0"));
    EXPECT_EQ(checked->disconnectString, QString(31, u'd'));
    EXPECT_EQ(checked->clientConnectString, QStringLiteral("0"));
    EXPECT_EQ(checked->receiveSize, typed.receiveSize);
}

TEST_F(TcpSettingsTest, applyStoresWhatWasTypedSavesAndReboots)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.closeString = "old";
    simulator::Adapter& adapter = startAdapter(config);
    TcpSettings typed = typedSettings();
    typed.leaseIndex = 3; // 6 hours
    typed.disconnectString.clear();
    const std::optional<TcpSettings> checked = checkedTcpSettings(dialogs, typed, true);
    ASSERT_TRUE(checked.has_value());

    EXPECT_EQ(writeTcpSettings(connection(), Address, *checked), ApplyResult::Saved);

    EXPECT_EQ(linesOfLastConnection(adapter),
              (std::vector<std::string>{"set opt password pass", "set dhcp lease 21600",
                                        "set comm match 0x7F", "set comm size 1420",
                                        "set comm time 5000", "set comm open a", "set comm close 0",
                                        "set comm remote c", "save", "reboot"}));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::SettingsChanged)});
    EXPECT_TRUE(rebootedAndBack(adapter));
    const simulator::ModuleSettings stored = adapter.storedSettings();
    EXPECT_EQ(stored.password, "pass");
    EXPECT_EQ(stored.leaseSeconds, 21600);
    EXPECT_EQ(stored.matchChar, 0x7f);
    EXPECT_EQ(stored.flushSize, 1420);
    EXPECT_EQ(stored.flushTimer, 5000);
    EXPECT_EQ(stored.openString, "a");
    EXPECT_EQ(stored.closeString, ""); // "0" clears it
    EXPECT_EQ(stored.remoteString, "c");
}

TEST_F(TcpSettingsTest, openSendsZeroAsPasswordAndClearsIt)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.password = "secret";
    simulator::Adapter& adapter = startAdapter(config);
    dialogs.answerPasswordWith(QStringLiteral("secret"));
    TcpSettings typed = typedSettings();
    typed.passwordChoice = TcpSettings::Open;
    typed.password = QStringLiteral("ignored");

    EXPECT_EQ(writeTcpSettings(connection(), Address, typed), ApplyResult::Saved);

    const std::vector<std::string> commands = linesOfLastConnection(adapter);
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], "secret");
    EXPECT_EQ(commands[1], "set opt password 0");
    EXPECT_TRUE(rebootedAndBack(adapter));
    EXPECT_EQ(adapter.storedSettings().password, "");
}

TEST_F(TcpSettingsTest, refusedSizeStopsTheSequenceWithoutUndoingWhatWasAccepted)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    simulator::Adapter& adapter = startAdapter(config);
    simulator::Faults faults;
    faults.errorOnCommand = "set comm size";
    adapter.setFaults(faults);

    EXPECT_EQ(writeTcpSettings(connection(), Address, typedSettings()), ApplyResult::Failed);

    EXPECT_EQ(linesOfLastConnection(adapter),
              (std::vector<std::string>{"set opt password pass", "set dhcp lease 86400",
                                        "set comm match 0x7F", "set comm size 1420"}));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::SaveFailed)});
    EXPECT_FALSE(connection().isOpen());
    EXPECT_EQ(adapter.rebootCount(), 0);
    EXPECT_EQ(adapter.storedSettings(), config.settings);
    // Accepted before the refusal and not undone.
    EXPECT_EQ(adapter.runningSettings().password, "pass");
    EXPECT_EQ(adapter.runningSettings().matchChar, 0x7f);
}

TEST_F(TcpSettingsTest, saveWithoutStoringSendsNoReboot)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    simulator::Adapter& adapter = startAdapter(config);
    simulator::Faults faults;
    faults.saveWithoutStoring = true;
    adapter.setFaults(faults);

    EXPECT_EQ(writeTcpSettings(connection(), Address, typedSettings()), ApplyResult::Failed);

    EXPECT_EQ(lastOf(linesOfLastConnection(adapter)), "save");
    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::SaveFailed)});
    EXPECT_EQ(adapter.rebootCount(), 0);
}

} // namespace

namespace {

TEST_F(TcpSettingsTest, leaseOutsideTheListIsWrittenBackAsOneHour)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.leaseSeconds = 5400;
    simulator::Adapter& adapter = startAdapter(config);
    TcpSettings read;
    ASSERT_TRUE(readTcpSettings(connection(), Address, read));
    const std::optional<TcpSettings> checked = checkedTcpSettings(dialogs, read, false);
    ASSERT_TRUE(checked.has_value());

    EXPECT_EQ(writeTcpSettings(connection(), Address, *checked), ApplyResult::Saved);

    const std::vector<std::string> commands = linesOfLastConnection(adapter);
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[1], "set dhcp lease 3600");
    EXPECT_TRUE(rebootedAndBack(adapter));
    EXPECT_EQ(adapter.storedSettings().leaseSeconds, 3600);
}

} // namespace
