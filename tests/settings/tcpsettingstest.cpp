/*
 * Tests the TCP action settings from read to write against simulated adapters supplied by the
 * SimulatedAdapters fixture. readConfiguration queries an adapter, actionFieldTexts turns the
 * configuration into field texts, checkActionFields turns texts into ActionSettings or the first
 * refusal, and writeActionSettings sends the set commands followed by save and reboot. The
 * simulator records each line it receives, so tests compare the exact order of commands and then
 * the running and stored settings. Given the texts as read as a second argument, the check holds
 * unchanged fields to the adapter's limits and edited ones to the window's.
 */
#include "settings/tcpsettings.h"

#include "resources/texttable.h"
#include "settings/settingtable.h"
#include "support/simulatedadapters.h"

// Prints a lease choice as its quoted hours text and its seconds, so a failing list comparison
// shows both.
static void PrintTo(const LeaseChoice& choice, std::ostream* out)
{
    *out << '"' << choice.hours.toStdString() << "\" " << choice.seconds << " s";
}

namespace {

// The address every fixture test connects to, matching the one given to adapterAt.
const QString Address = QStringLiteral("127.0.0.2");

using TcpSettingsTest = SimulatedAdapters;

TEST_F(TcpSettingsTest, readFillsEveryFieldInTheAdaptersNotation)
{
    // Each setting is moved away from the simulator's defaults so that every field's text proves
    // it was read from the adapter.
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
    // The password answered to the dialog is the first line the adapter receives, ahead of the
    // queries.
    dialogs.answerPasswordWith(QStringLiteral("secret"));

    const ConfigurationRead read = readConfiguration(connection(), Address, actionQueries());

    ASSERT_TRUE(read.outcome.succeeded());
    ActionFieldTexts expected;
    expected.passwordSet = true;
    expected.password = QStringLiteral("secret");
    expected.leaseSeconds = 5400; // no item of the list, and kept as it is
    // Code 13 reads as the bare hex "d", without the " h" that the display of reported values
    // adds.
    expected.terminateCharacter = QStringLiteral("d");
    expected.receiveSize = QStringLiteral("1420");
    expected.flushTimer = QStringLiteral("5000");
    expected.connectString = QStringLiteral("*OPEN*");
    expected.disconnectString = QStringLiteral("*CLOS*");
    expected.clientConnectString = QStringLiteral("hello");
    EXPECT_EQ(actionFieldTexts(read.configuration), expected);
    // The queries chosen by actionQueries go out as get opt, get comm and get dns, in that order,
    // after the password.
    EXPECT_EQ(linesOfLastConnection(adapter),
              (std::vector<std::string>{"secret", "get opt", "get comm", "get dns"}));
    // The read closes the connection after a success, not only after a failure.
    EXPECT_FALSE(connection().isOpen());
}

TEST_F(TcpSettingsTest, noPasswordReadsAsOpenAndNoTerminateCharacterAsEmpty)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.leaseSeconds = 86400;
    simulator::Adapter& adapter = startAdapter(config);
    simulator::Faults faults;
    // Leaving MatchChar out of the reply makes the terminate character field empty rather than the
    // text of code 0.
    faults.omittedKeys = {"MatchChar"};
    adapter.setFaults(faults);

    const ConfigurationRead read = readConfiguration(connection(), Address, actionQueries());

    ASSERT_TRUE(read.outcome.succeeded());
    const ActionFieldTexts fields = actionFieldTexts(read.configuration);
    EXPECT_FALSE(fields.passwordSet);
    EXPECT_EQ(fields.password, QString());
    EXPECT_EQ(fields.terminateCharacter, QString());
    EXPECT_EQ(fields.leaseSeconds, 86400);
}

TEST_F(TcpSettingsTest, failedReadReportsTheFailedQueryAndClosesTheConnection)
{
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));
    simulator::Faults faults;
    faults.closeAfterCommands = 1; // "get opt" is answered
    adapter.setFaults(faults);

    const ConfigurationRead read = readConfiguration(connection(), Address, actionQueries());

    // The outcome names the step and the command that got no answer; the command before it was
    // answered.
    EXPECT_EQ(read.outcome.failedStep, FailedStep::Query);
    EXPECT_EQ(read.outcome.command, QStringLiteral("get comm"));
    EXPECT_EQ(read.outcome.link, Link::PeerClosed);
    EXPECT_FALSE(connection().isOpen());
}

TEST(LeaseIndexTest, onlyWholeListedHoursSelectTheirItem)
{
    // Whole listed hours select their item; 5400, 0, a negative value and 172800, which is 48
    // hours and not listed, all select the same item as 3600.
    const std::pair<int, const char*> cases[] = {
        {3600, "1"},   {7200, "2"}, {10800, "3"}, {21600, "6"}, {43200, "12"},
        {86400, "24"}, {5400, "1"}, {0, "1"},     {-7200, "1"}, {172800, "1"}};
    for (const auto& [seconds, item] : cases)
        EXPECT_EQ(leaseItems().value(leaseIndexFor(seconds)), QLatin1String(item)) << seconds;
}

// Fields as a user leaves them when everything is acceptable.
ActionFieldTexts typedSettings()
{
    // Each numeric field sits at the window's maximum: 7F for the terminate character, 1420 for
    // the receive size and 5000 for the flush timer, as the refusal rows for 80, 1421 and 5001
    // show.
    ActionFieldTexts typed;
    typed.passwordSet = true;
    typed.password = QStringLiteral("pass");
    typed.leaseSeconds = 86400;
    typed.terminateCharacter = QStringLiteral("7F");
    typed.receiveSize = QStringLiteral("1420");
    typed.flushTimer = QStringLiteral("5000");
    typed.connectString = QStringLiteral("a");
    typed.disconnectString = QStringLiteral("b");
    typed.clientConnectString = QStringLiteral("c");
    return typed;
}

// The settings the fields of typedSettings() stand for.
ActionSettings typedValues()
{
    // "7F" stands for 0x7f; the other texts carry over as the same numbers and strings.
    ActionSettings values;
    values.password = QStringLiteral("pass");
    values.leaseSeconds = 86400;
    values.terminateCharacter = 0x7f;
    values.receiveSize = 1420;
    values.flushTimer = 5000;
    values.connectString = QStringLiteral("a");
    values.disconnectString = QStringLiteral("b");
    values.clientConnectString = QStringLiteral("c");
    return values;
}

struct CheckCase
{
    const char* name;
    // Edits the texts of typedSettings before the check; message is the refusal expected from it.
    void (*change)(ActionFieldTexts&);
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
    ActionFieldTexts typed = typedSettings();
    c.change(typed);

    // Called with one argument, so every field is held to the window's limits.
    const ActionCheck checked = checkActionFields(typed);

    // Settings are present exactly when no refusal is expected, and refusal.accepted must agree.
    EXPECT_EQ(checked.settings.has_value(), c.message.isEmpty());
    EXPECT_EQ(checked.refusal.accepted(), c.message.isEmpty());
    EXPECT_EQ(checked.refusal.message, c.message);
}

// Builds the expected refusal from the label and suffix texts, putting the limit in place of a %d
// or %x placeholder; with no limit given the placeholder is removed.
QString field(TextId label, TextId suffix, const QString& limit = {})
{
    QString message = text(label) + text(suffix);
    return message.replace(QStringLiteral("%d"), limit).replace(QStringLiteral("%x"), limit);
}

// Rows fix the limits 7f, 1420, 5000 and 31 characters for the sent strings, and show that fields
// are checked in order, terminate character before receive size, stopping at the first refusal. A
// password is examined only when one is set, so an open adapter accepts 40 typed characters.
INSTANTIATE_TEST_SUITE_P(
    Fields, TcpCheckTest,
    ::testing::Values(
        CheckCase{"everythingAtItsLimit", [](ActionFieldTexts&) {}, {}},
        CheckCase{"terminateCharacterLowerCase",
                  [](ActionFieldTexts& s) { s.terminateCharacter = QStringLiteral("7f"); },
                  {}},
        CheckCase{"terminateCharacter80",
                  [](ActionFieldTexts& s) { s.terminateCharacter = QStringLiteral("80"); },
                  field(TextId::SerialTerminateCharacter, TextId::SuffixAboveHexMaximum, "7f")},
        CheckCase{"receiveSize1421",
                  [](ActionFieldTexts& s) { s.receiveSize = QStringLiteral("1421"); },
                  field(TextId::SerialDataReceiveSize, TextId::SuffixAboveDecimalMaximum, "1420")},
        CheckCase{"emptyReceiveSize", [](ActionFieldTexts& s) { s.receiveSize.clear(); },
                  field(TextId::SerialDataReceiveSize, TextId::SuffixEmpty)},
        CheckCase{"flushTimer5001",
                  [](ActionFieldTexts& s) { s.flushTimer = QStringLiteral("5001"); },
                  field(TextId::SerialBufferFlushTimer, TextId::SuffixAboveDecimalMaximum, "5000")},
        CheckCase{"onlyTheFirstRefusedFieldIsReported",
                  [](ActionFieldTexts& s) {
                      s.terminateCharacter = QStringLiteral("x");
                      s.receiveSize.clear();
                  },
                  field(TextId::SerialTerminateCharacter, TextId::SuffixNotHex)},
        CheckCase{"securedWithEmptyPassword", [](ActionFieldTexts& s) { s.password.clear(); },
                  field(TextId::Password, TextId::SuffixEmpty)},
        CheckCase{"openDoesNotExamineThePassword",
                  [](ActionFieldTexts& s) {
                      s.passwordSet = false;
                      s.password = QString(40, u'p');
                  },
                  {}},
        CheckCase{"connectStringOf32",
                  [](ActionFieldTexts& s) { s.connectString = QString(32, u's'); },
                  field(TextId::UartSendOnTcpConnect, TextId::SuffixTooManyCharacters, "31")},
        CheckCase{"clientStringOf32",
                  [](ActionFieldTexts& s) { s.clientConnectString = QString(32, u's'); },
                  field(TextId::ClientSendOnTcpConnect, TextId::SuffixTooManyCharacters, "31")},
        CheckCase{"emptyStringsAndTerminateCharacterPass",
                  [](ActionFieldTexts& s) {
                      s.terminateCharacter.clear();
                      s.connectString.clear();
                      s.disconnectString.clear();
                      s.clientConnectString.clear();
                  },
                  {}}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

struct ValuesCase
{
    const char* name;
    void (*change)(ActionFieldTexts&);
    // Edits typedValues into the settings the edited texts should produce.
    void (*expect)(ActionSettings&); // applied to typedValues()
};

std::ostream& operator<<(std::ostream& out, const ValuesCase& c)
{
    return out << c.name;
}

class TcpCheckValuesTest : public ::testing::TestWithParam<ValuesCase>
{};

TEST_P(TcpCheckValuesTest, acceptedFieldsBecomeTheValuesTheyStandFor)
{
    const ValuesCase& c = GetParam();
    ActionFieldTexts typed = typedSettings();
    c.change(typed);
    ActionSettings expected = typedValues();
    c.expect(expected);

    // A one-argument check again, so the window's limits apply to every field.
    const ActionCheck checked = checkActionFields(typed);

    ASSERT_TRUE(checked.settings.has_value()) << checked.refusal.message.toStdString();
    EXPECT_EQ(*checked.settings, expected);
}

// Worked rows: empty texts become code 0 and empty strings while a 31-character string is kept;
// leading zeros go, "0a" giving 10, "0064" 64 and "0005" 5; the lease is taken in seconds even
// outside the list; an unset password yields no password value whatever was typed.
INSTANTIATE_TEST_SUITE_P(
    Fields, TcpCheckValuesTest,
    ::testing::Values(
        ValuesCase{"typedAsTheyAre", [](ActionFieldTexts&) {}, [](ActionSettings&) {}},
        // An empty terminate character and empty strings stand for none; a full string is kept.
        ValuesCase{"emptyTextsAreNone",
                   [](ActionFieldTexts& t) {
                       t.terminateCharacter.clear();
                       t.connectString.clear();
                       t.disconnectString = QString(31, u'd');
                       t.clientConnectString.clear();
                   },
                   [](ActionSettings& v) {
                       v.terminateCharacter = 0;
                       v.connectString.clear();
                       v.disconnectString = QString(31, u'd');
                       v.clientConnectString.clear();
                   }},
        ValuesCase{"leadingZerosAreDropped",
                   [](ActionFieldTexts& t) {
                       t.terminateCharacter = QStringLiteral("0a");
                       t.receiveSize = QStringLiteral("0064");
                       t.flushTimer = QStringLiteral("0005");
                   },
                   [](ActionSettings& v) {
                       v.terminateCharacter = 10;
                       v.receiveSize = 64;
                       v.flushTimer = 5;
                   }},
        ValuesCase{"leaseInSeconds", [](ActionFieldTexts& t) { t.leaseSeconds = 21600; },
                   [](ActionSettings& v) { v.leaseSeconds = 21600; }},
        ValuesCase{"leaseOutsideTheList", [](ActionFieldTexts& t) { t.leaseSeconds = 5400; },
                   [](ActionSettings& v) { v.leaseSeconds = 5400; }},
        ValuesCase{"noPasswordWhateverWasTyped",
                   [](ActionFieldTexts& t) {
                       t.passwordSet = false;
                       t.password = QStringLiteral("ignored");
                   },
                   [](ActionSettings& v) { v.password.reset(); }}),
    [](const ::testing::TestParamInfo<ValuesCase>& info) { return std::string(info.param.name); });

TEST_F(TcpSettingsTest, applyStoresWhatWasTypedSavesAndReboots)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.closeString = "old";
    simulator::Adapter& adapter = startAdapter(config);
    // The lease and an empty disconnect string are edited and checked first, because
    // writeActionSettings takes only checked settings.
    ActionFieldTexts typed = typedSettings();
    typed.leaseSeconds = 21600;
    typed.disconnectString.clear();
    const ActionCheck checked = checkActionFields(typed);
    ASSERT_TRUE(checked.settings.has_value());

    // No password dialog is answered, and the expected lines begin directly with the first set
    // command.
    const Outcome outcome = writeActionSettings(connection(), Address, *checked.settings);

    EXPECT_TRUE(outcome.succeeded());
    // The terminate character goes out in lower-case hex as the number it is.
    const QStringList settings = {"set opt password pass", "set dhcp lease 21600",
                                  "set comm match 0x7f",   "set comm size 1420",
                                  "set comm time 5000",    "set comm open a",
                                  "set comm close 0",      "set comm remote c"};
    std::vector<std::string> expected;
    for (const QString& line : settings)
        expected.push_back(line.toStdString());
    // The empty disconnect string appears as "set comm close 0"; save and reboot follow the eight
    // set commands.
    expected.insert(expected.end(), {"save", "reboot"});
    EXPECT_EQ(linesOfLastConnection(adapter), expected);
    // Only the set commands count as acknowledged, with the password masked as maskedCommands
    // does; save and reboot are not in that list.
    EXPECT_EQ(outcome.acknowledged, maskedCommands(settings));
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
    ActionSettings settings = typedValues();
    // With no password value the write sends "0" as the password, which leaves the adapter with
    // none.
    settings.password.reset();

    EXPECT_TRUE(writeActionSettings(connection(), Address, settings).succeeded());

    const std::vector<std::string> commands = linesOfLastConnection(adapter);
    // Guards the two indexed reads below.
    ASSERT_GE(commands.size(), 2u);
    // The login line still goes first because the adapter has its old password until the write.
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
    // The simulator answers the size command with an error; the write stops there and sends
    // neither save nor reboot.
    faults.errorOnCommand = "set comm size";
    adapter.setFaults(faults);

    const Outcome outcome = writeActionSettings(connection(), Address, typedValues());

    EXPECT_EQ(linesOfLastConnection(adapter),
              (std::vector<std::string>{"set opt password pass", "set dhcp lease 86400",
                                        "set comm match 0x7f", "set comm size 1420"}));
    EXPECT_EQ(outcome.failedStep, FailedStep::Command);
    EXPECT_EQ(outcome.command, QStringLiteral("set comm size 1420"));
    EXPECT_EQ(outcome.link, Link::ErrorReply);
    // Only the three commands before the refused one are acknowledged, the password masked.
    EXPECT_EQ(outcome.acknowledged,
              (QStringList{"set opt password ***", "set dhcp lease 86400", "set comm match 0x7f"}));
    EXPECT_FALSE(connection().isOpen());
    EXPECT_EQ(adapter.rebootCount(), 0);
    // Stored settings keep the configuration started with because no save was sent, while the
    // running settings keep what was accepted.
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
    // Save is answered but nothing is stored; the outcome blames the save step and no reboot
    // follows.
    faults.saveWithoutStoring = true;
    adapter.setFaults(faults);

    const Outcome outcome = writeActionSettings(connection(), Address, typedValues());

    EXPECT_EQ(lastOf(linesOfLastConnection(adapter)), "save");
    EXPECT_EQ(outcome.failedStep, FailedStep::Save);
    EXPECT_EQ(outcome.command, QStringLiteral("save"));
    EXPECT_EQ(adapter.rebootCount(), 0);
}

} // namespace

namespace {

// Values beyond the window's choices and limits, though the adapter takes them.
TEST_F(TcpSettingsTest, valuesReadAndLeftAsTheyAreAreWrittenBackAsRead)
{
    // Values the adapter takes but the window refuses: a lease outside the list, terminate
    // character 0xff above 7f and flush timer 65535 above 5000.
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.leaseSeconds = 5400;
    config.settings.matchChar = 0xff;
    config.settings.flushTimer = 65535;
    simulator::Adapter& adapter = startAdapter(config);
    const ConfigurationRead read = readConfiguration(connection(), Address, actionQueries());
    ASSERT_TRUE(read.outcome.succeeded());
    const ActionFieldTexts filled = actionFieldTexts(read.configuration);
    // Passing the read texts both as typed and as read marks every field unchanged, so only the
    // adapter's limits apply and 0xff and 65535 are accepted.
    const ActionCheck checked = checkActionFields(filled, filled);
    ASSERT_TRUE(checked.settings.has_value()) << checked.refusal.message.toStdString();

    // The digits returned by the check are passed on, so the match goes out in the digits read,
    // "0xff".
    EXPECT_TRUE(
        writeActionSettings(connection(), Address, *checked.settings, checked.terminateDigits)
            .succeeded());

    const std::vector<std::string> commands = linesOfLastConnection(adapter);
    ASSERT_GE(commands.size(), 5u);
    // The indexes follow the write order seen in the apply test: password, lease, match, size,
    // timer.
    EXPECT_EQ(commands[1], "set dhcp lease 5400");
    EXPECT_EQ(commands[2], "set comm match 0xff");
    EXPECT_EQ(commands[4], "set comm time 65535");
    EXPECT_TRUE(rebootedAndBack(adapter));
    // The stored settings equal those started with, so writing back what was read changes nothing.
    EXPECT_EQ(adapter.storedSettings(), config.settings);
}

TEST(LeaseChoicesTest, leaseOutsideTheListIsOfferedAfterItInHours)
{
    // The listed choices pair each list item with its hours times 3600 seconds.
    QList<LeaseChoice> listed;
    for (const QString& hours : leaseItems())
        listed.append({hours, hours.toInt() * 3600});
    // A lease not in the list is appended as hours rounded to four decimals, trailing zeros
    // dropped: 5400 gives 1.5, 5000 gives 1.3889 from 1.38888..., 3601 gives 1.0003 and 99999999
    // gives 27777.7775. Zero is appended as well, since no item stands for it.
    const std::pair<int, LeaseChoice> cases[] = {
        {5400, {"1.5", 5400}},
        {172800, {"48", 172800}},
        {0, {"0", 0}},
        {900, {"0.25", 900}},
        {5000, {"1.3889", 5000}},
        {3601, {"1.0003", 3601}},
        {99999999, {"27777.7775", 99999999}},
    };
    for (const auto& [seconds, extra] : cases)
        EXPECT_EQ(leaseChoices(seconds), listed + QList<LeaseChoice>{extra}) << seconds;
    // The seconds of a listed item add nothing to the list.
    for (const LeaseChoice& choice : listed)
        EXPECT_EQ(leaseChoices(choice.seconds), listed) << choice.seconds;
}

// Fields filled from a read: those still holding what was read go back within what the adapter
// takes; those changed since meet the window's limits.
struct KeptCase
{
    const char* name;
    void (*fill)(ActionFieldTexts&); // applied to typedSettings(): what the read gave
    void (*type)(ActionFieldTexts&); // then what the person changed
    QString message;                 // empty: accepted
};

std::ostream& operator<<(std::ostream& out, const KeptCase& c)
{
    return out << c.name;
}

class TcpKeptFieldsTest : public ::testing::TestWithParam<KeptCase>
{};

TEST_P(TcpKeptFieldsTest, fieldsLeftAsReadMeetTheAdaptersLimits)
{
    const KeptCase& c = GetParam();
    // filled is what the read gave and typed is filled after the person's edits; the check
    // receives both so it can tell unchanged fields from changed ones.
    ActionFieldTexts filled = typedSettings();
    c.fill(filled);
    ActionFieldTexts typed = filled;
    c.type(typed);

    const ActionCheck checked = checkActionFields(typed, filled);

    EXPECT_EQ(checked.refusal.message, c.message);
    // An ASSERT, so the value checks below run only for accepted rows.
    ASSERT_EQ(checked.settings.has_value(), c.message.isEmpty());
    if (!checked.settings)
        return;
    // Accepted, the fields stand for the values they hold.
    EXPECT_EQ(checked.settings->terminateCharacter, typed.terminateCharacter.toInt(nullptr, 16));
    EXPECT_EQ(checked.settings->flushTimer, typed.flushTimer.toInt());
    // The typed digits come back unchanged as terminateDigits, for the write to send.
    EXPECT_EQ(checked.terminateDigits, typed.terminateCharacter);
}

void noChange(ActionFieldTexts&) {}

// Fields are compared with the read by text: "ff" left or retyped passes at the adapter's limit
// ff, while "FF" is the same code in other digits and so meets the window's 7f. Read values beyond
// the adapter, 100 hex or 65536 ms, are refused at ff and 65535, and an empty timer is refused
// even as read. A typed timer is held to 5000 though the read gave 65535.
INSTANTIATE_TEST_SUITE_P(
    Fields, TcpKeptFieldsTest,
    ::testing::Values(
        KeptCase{"terminateCharacterFfAsRead",
                 [](ActionFieldTexts& s) { s.terminateCharacter = QStringLiteral("ff"); },
                 noChange,
                 {}},
        KeptCase{"terminateCharacterTyped80",
                 [](ActionFieldTexts& s) { s.terminateCharacter = QStringLiteral("ff"); },
                 [](ActionFieldTexts& s) { s.terminateCharacter = QStringLiteral("80"); },
                 field(TextId::SerialTerminateCharacter, TextId::SuffixAboveHexMaximum, "7f")},
        KeptCase{"terminateCharacterReadBeyondTheAdapter",
                 [](ActionFieldTexts& s) { s.terminateCharacter = QStringLiteral("100"); },
                 noChange,
                 field(TextId::SerialTerminateCharacter, TextId::SuffixAboveHexMaximum, "ff")},
        // Typed back as it was read, the text is the read one again.
        KeptCase{"terminateCharacterRetypedAsRead",
                 [](ActionFieldTexts& s) { s.terminateCharacter = QStringLiteral("ff"); },
                 [](ActionFieldTexts& s) { s.terminateCharacter = QStringLiteral("ff"); },
                 {}},
        KeptCase{"terminateCharacterTypedInOtherDigits",
                 [](ActionFieldTexts& s) { s.terminateCharacter = QStringLiteral("ff"); },
                 [](ActionFieldTexts& s) { s.terminateCharacter = QStringLiteral("FF"); },
                 field(TextId::SerialTerminateCharacter, TextId::SuffixAboveHexMaximum, "7f")},
        KeptCase{"flushTimer65535AsRead",
                 [](ActionFieldTexts& s) { s.flushTimer = QStringLiteral("65535"); },
                 noChange,
                 {}},
        KeptCase{"flushTimerReadBeyondTheAdapter",
                 [](ActionFieldTexts& s) { s.flushTimer = QStringLiteral("65536"); }, noChange,
                 field(TextId::SerialBufferFlushTimer, TextId::SuffixAboveDecimalMaximum, "65535")},
        KeptCase{"flushTimerTyped5001",
                 [](ActionFieldTexts& s) { s.flushTimer = QStringLiteral("65535"); },
                 [](ActionFieldTexts& s) { s.flushTimer = QStringLiteral("5001"); },
                 field(TextId::SerialBufferFlushTimer, TextId::SuffixAboveDecimalMaximum, "5000")},
        // The receive size's limit is the adapter's own.
        KeptCase{"receiveSizeReadBeyondTheAdapter",
                 [](ActionFieldTexts& s) { s.receiveSize = QStringLiteral("1421"); }, noChange,
                 field(TextId::SerialDataReceiveSize, TextId::SuffixAboveDecimalMaximum, "1420")},
        KeptCase{"emptyTimerAsReadIsStillRefused",
                 [](ActionFieldTexts& s) { s.flushTimer.clear(); }, noChange,
                 field(TextId::SerialBufferFlushTimer, TextId::SuffixEmpty)}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

// The terminate character goes out in the digits typed when they stand for it.
TEST_F(TcpSettingsTest, terminateCharacterGoesOutAsTyped)
{
    // Started once; each case opens and closes its own command-mode connection to it.
    startAdapter(adapterAt("127.0.0.2"));
    // code is the terminate character to send, digits what was typed for it, sent the match
    // command expected.
    const struct
    {
        int code;
        const char* digits;
        const char* sent;
    } cases[] = {
        {13, "0D", "set comm match 0x0D"},
        {0x7f, "7F", "set comm match 0x7F"},
        {13, "00d", "set comm match 0x00d"},
        {0, "0", "set comm match 0x0"},
        // Digits of another code, or no digits: the code in lower-case hex.
        {13, "0E", "set comm match 0xd"},
        {13, "", "set comm match 0xd"},
        {13, "0x0D", "set comm match 0xd"},
    };
    for (const auto& c : cases) {
        // sendActionSettings works on a connection already open, so each case opens command mode
        // first and closes it at the end.
        ASSERT_EQ(connection().openCommandMode(Address, false), Link::Success);
        ActionSettings settings = typedValues();
        settings.password.reset(); // the next connection asks for none
        settings.terminateCharacter = c.code;
        Outcome outcome;

        // The outcome is filled in by the call; the digits are used only when they read as the
        // code.
        EXPECT_TRUE(sendActionSettings(connection(), settings, outcome, c.digits));

        // The match is the third command acknowledged, after the password and the lease. Digits
        // that read as the code go out with their case and leading zeros, as "0D" or "00d"; other
        // digits, no digits, or a text carrying its own 0x fall back to the code in lower-case
        // hex, "0xd".
        EXPECT_EQ(outcome.acknowledged.value(2), QLatin1String(c.sent)) << c.digits;
        connection().closeConnection();
    }
}

} // namespace
