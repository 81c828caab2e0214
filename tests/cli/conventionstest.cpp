// The conventions every command of kovsl47-cli keeps: one JSON document for every exit, global
// options before the command, names offered for mistakes, values with units checked before any
// connection, JSON numbers, and columns that line up by display width.
#include "cli/clifixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <clocale>
#include <cwchar>
#include <gmock/gmock.h>
#include <map>
#include <set>
#include <sstream>

using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The columns the text takes on a terminal, as the C library of a UTF-8 locale counts them.
int displayWidth(const QString& text)
{
    static const bool utf8 = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    EXPECT_TRUE(utf8);
    int width = 0;
    for (const char32_t c : text.toUcs4())
        width += std::max(0, ::wcwidth(static_cast<wchar_t>(c)));
    return width;
}

// The display column at which each cell of the line starts; cells are parted by two or more
// spaces.
std::vector<int> cellStarts(const QString& line)
{
    static const QRegularExpression gap(QStringLiteral(" {2,}"));
    std::vector<int> starts = {0};
    QRegularExpressionMatchIterator gaps = gap.globalMatch(line);
    while (gaps.hasNext()) {
        const QRegularExpressionMatch next = gaps.next();
        starts.push_back(displayWidth(line.left(next.capturedEnd())));
    }
    return starts;
}

// The "set" lines the adapter received, in order.
std::vector<std::string> settingLines(const simulator::Adapter& adapter)
{
    std::vector<std::string> lines;
    for (const std::string& line : receivedTexts(adapter)) {
        if (line.rfind("set ", 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

// ----- --json for every exit -----

TEST_F(CliTest, everyUsageErrorWithJsonPrintsOneDocumentAndExitsTwo)
{
    simulator::Adapter& adapter = addNumbered(2);
    start();

    struct Case
    {
        QStringList arguments;
        const char* message;
        bool line; // a command of JSON lines: the document is one line
    };
    const Case cases[] = {
        {{QStringLiteral("list"), QStringLiteral("--bogus"), QStringLiteral("--json")},
         "Unknown option 'bogus'",
         false},
        {{QStringLiteral("show"), QStringLiteral("--json")}, "expected: ADAPTER", false},
        {{QStringLiteral("--json"), QStringLiteral("show")}, "expected: ADAPTER", false},
        {{QStringLiteral("--json"), QStringLiteral("lst")}, "Unknown command: lst", false},
        {{QStringLiteral("--json")}, "COMMAND --help", false},
        {{QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("size=0"),
          QStringLiteral("--json")},
         "size: 0 is not within 1 to 1420 B.",
         false},
        {{QStringLiteral("show"), QStringLiteral("127.0.0.2"), QStringLiteral("--json"),
          QStringLiteral("--jobs"), QStringLiteral("2")},
         "Unknown option 'jobs'",
         false},
        {{QStringLiteral("watch"), QStringLiteral("--json"), QStringLiteral("--for"),
          QStringLiteral("soon")},
         "--for: \"soon\"",
         true},
    };
    for (const Case& c : cases) {
        const std::string name = c.arguments.join(u' ').toStdString();
        const CliResult result = cli(c.arguments);

        EXPECT_EQ(result.exitCode, 2) << name << ": " << result.err;
        // The whole of stdout is one document; a second one would not parse.
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(result.out), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << name << ": " << result.out;
        ASSERT_TRUE(document.isObject()) << name;
        const QJsonObject problem = document.object()[QStringLiteral("error")].toObject();
        EXPECT_EQ(text(problem[QStringLiteral("kind")]), "usage") << name;
        EXPECT_TRUE(problem[QStringLiteral("exit_code")].isDouble()) << name;
        EXPECT_EQ(problem[QStringLiteral("exit_code")].toInt(), 2) << name;
        QStringList messages;
        for (const QJsonValue& message : problem[QStringLiteral("messages")].toArray())
            messages.append(message.toString());
        EXPECT_THAT(messages.join(u'\n').toStdString(), HasSubstr(c.message)) << name;
        if (c.line) {
            EXPECT_EQ(linesOf(result.out).size(), 1u) << name << ": " << result.out;
        }
        // The message still goes to stderr for the person reading along.
        EXPECT_THAT(result.err, HasSubstr(c.message)) << name;
    }
    EXPECT_EQ(connectionCount(adapter), 0);
}

// ----- global options -----

TEST_F(CliTest, globalOptionsMayStandBeforeTheCommand)
{
    addNumbered(2).setPassword("secret");
    addNumbered(3);
    start();
    const QString password = write(QStringLiteral("password"), "secret\n");

    // The locked adapter without a neighbour entry stays unidentified.
    const CliResult listed = cli({QStringLiteral("--json"), QStringLiteral("list"),
                                  QStringLiteral("--for"), QStringLiteral("1")});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(text(listed.json()[QStringLiteral("adapters")][0][QStringLiteral("address")]),
              "127.0.0.3")
        << listed.out;

    const CliResult shown =
        cli({QStringLiteral("--password-file"), password, QStringLiteral("--json"),
             QStringLiteral("show"), QStringLiteral("127.0.0.2")});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(text(shown.json()[QStringLiteral("address")]), "127.0.0.2") << shown.out;
    EXPECT_TRUE(shown.json()[QStringLiteral("password_set")].toBool());

    const CliResult joined = cli({QStringLiteral("--password-file=") + password,
                                  QStringLiteral("show"), QStringLiteral("127.0.0.2")});
    EXPECT_EQ(joined.exitCode, 0) << joined.err;
    EXPECT_THAT(joined.out, HasSubstr("127.0.0.2"));

    // A command that does not take the option refuses it as if it followed the command.
    const CliResult refused = cli({QStringLiteral("--password-file"), password,
                                   QStringLiteral("list"), QStringLiteral("--json")});
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_THAT(refused.err, HasSubstr("Unknown option 'password-file'"));
    EXPECT_EQ(text(refused.json()[QStringLiteral("error")][QStringLiteral("kind")]), "usage");
}

// ----- did you mean -----

TEST_F(CliTest, aMistypedCommandOrKeyOffersTheNameMeant)
{
    simulator::Adapter& adapter = addNumbered(2);
    start();

    struct Case
    {
        QStringList arguments;
        const char* refusal;
        const char* offered; // nothing when no name is close
    };
    const Case cases[] = {
        {{QStringLiteral("lst")}, "Unknown command: lst", "Did you mean \"list\"?"},
        {{QStringLiteral("sohw"), QStringLiteral("127.0.0.2")},
         "Unknown command: sohw",
         "Did you mean \"show\"?"},
        {{QStringLiteral("frobnicate")}, "Unknown command: frobnicate", nullptr},
        {{QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("sise=128")},
         "Unknown setting \"sise\"",
         "Did you mean \"size\"?"},
        {{QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("gatway=10.0.0.1")},
         "Unknown setting \"gatway\"",
         "Did you mean \"gateway\"?"},
        {{QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("colour=red")},
         "Unknown setting \"colour\"",
         nullptr},
        // A key alone is a key without its value, not an unknown one.
        {{QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("baud")},
         "baud needs a value: write baud=VALUE",
         nullptr},
    };
    for (const Case& c : cases) {
        const std::string name = c.arguments.join(u' ').toStdString();
        const CliResult result = cli(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << name;
        EXPECT_THAT(result.err, HasSubstr(c.refusal)) << name;
        if (c.offered) {
            EXPECT_THAT(result.err, HasSubstr(c.offered)) << name;
        } else {
            EXPECT_THAT(result.err, Not(HasSubstr("Did you mean"))) << name;
        }
    }
    EXPECT_EQ(connectionCount(adapter), 0);
}

// ----- one name for the duration -----

TEST_F(CliTest, listAndWatchTakeForAndStillTheOldListen)
{
    addNumbered(2);
    start();

    for (const QString& option : {QStringLiteral("--for"), QStringLiteral("--listen")}) {
        const CliResult listed =
            cli({QStringLiteral("list"), option, QStringLiteral("1"), QStringLiteral("--json")});
        EXPECT_EQ(listed.exitCode, 0) << option.toStdString() << ": " << listed.err;
        EXPECT_EQ(listed.json()[QStringLiteral("adapters")].toArray().size(), 1) << listed.out;

        const CliResult watched = cli({QStringLiteral("watch"), option, QStringLiteral("1")});
        EXPECT_EQ(watched.exitCode, 0) << option.toStdString() << ": " << watched.err;
        EXPECT_THAT(watched.out, HasSubstr("appeared 127.0.0.2")) << option.toStdString();

        // A bad value names the option by its one name.
        const CliResult bad = cli({QStringLiteral("list"), option, QStringLiteral("0")});
        EXPECT_EQ(bad.exitCode, 2);
        EXPECT_THAT(bad.err, HasSubstr("--for: \"0\"")) << option.toStdString();
    }
    // The help gives the one name only.
    for (const QString& command : {QStringLiteral("list"), QStringLiteral("watch")}) {
        const CliResult help = cli({command, QStringLiteral("--help")});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_THAT(help.out, HasSubstr("--for SECONDS")) << command.toStdString();
        EXPECT_THAT(help.out, Not(HasSubstr("--listen"))) << command.toStdString();
    }
}

// ----- set --help -----

TEST_F(CliTest, setHelpListsEveryKeyWithItsValuesAndLimits)
{
    const CliResult help = cli({QStringLiteral("set"), QStringLiteral("--help")});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    std::map<std::string, std::string> keys;
    bool listing = false;
    for (const std::string& line : linesOf(help.out)) {
        if (line == "Keys:") {
            listing = true;
        } else if (listing) {
            const QStringList parts =
                QString::fromStdString(line).trimmed().split(QRegularExpression(" {2,}"));
            ASSERT_EQ(parts.size(), 2) << line;
            keys[parts[0].toStdString()] = parts[1].toStdString();
        }
    }
    std::vector<std::string> names;
    for (const auto& [key, values] : keys)
        names.push_back(key);
    EXPECT_THAT(names,
                testing::UnorderedElementsAre("baud", "parity", "flow", "dhcp", "ip", "netmask",
                                              "gateway", "ssid", "auth", "key", "password", "lease",
                                              "match", "size", "timer", "open", "close", "remote"));
    EXPECT_THAT(keys["baud"], HasSubstr("2400, 4800, 9600"));
    EXPECT_THAT(keys["parity"], HasSubstr("none, even, odd"));
    EXPECT_THAT(keys["ip"], HasSubstr("IPv4 address"));
    EXPECT_THAT(keys["ssid"], HasSubstr("32 characters"));
    EXPECT_THAT(keys["key"], HasSubstr("@FILE"));
    EXPECT_THAT(keys["lease"], HasSubstr("1, 2, 3, 6, 12, 24"));
    EXPECT_THAT(keys["lease"], HasSubstr("99999999 s"));
    EXPECT_THAT(keys["match"], HasSubstr("00 to ff"));
    EXPECT_THAT(keys["size"], HasSubstr("1 to 1420 B"));
    EXPECT_THAT(keys["timer"], HasSubstr("0 to 65535 ms"));
    EXPECT_THAT(keys["open"], HasSubstr("31 characters"));
}

// ----- values as a user writes them -----

TEST_F(CliTest, valuesWithUnitsAndHexFormsReachTheAdapterAsItsCommands)
{
    simulator::Adapter& adapter = addNumbered(2);
    start();

    struct Case
    {
        QString assignment;
        std::string sent;
    };
    const Case cases[] = {
        {QStringLiteral("timer=500ms"), "set comm time 500"},
        {QStringLiteral("timer=2s"), "set comm time 2000"},
        {QStringLiteral("timer=300"), "set comm time 300"},
        {QStringLiteral("lease=24h"), "set dhcp lease 86400"},
        {QStringLiteral("lease=36h"), "set dhcp lease 129600"},
        {QStringLiteral("lease=5400s"), "set dhcp lease 5400"},
        {QStringLiteral("lease=2"), "set dhcp lease 7200"},
        {QStringLiteral("match=0x0d"), "set comm match 0xd"},
        {QStringLiteral("match=0d"), "set comm match 0xd"},
        {QStringLiteral("match=0X7F"), "set comm match 0x7f"},
        {QStringLiteral("size=128B"), "set comm size 128"},
    };
    for (const Case& c : cases) {
        simulator::ModuleSettings original;
        original.leaseSeconds = 3600;
        adapter.setSettings(original);
        adapter.clearHistory();
        const int reboots = adapter.rebootCount();

        const CliResult result = cli({QStringLiteral("set"), QStringLiteral("127.0.0.2"),
                                      c.assignment, QStringLiteral("--no-wait")});

        EXPECT_EQ(result.exitCode, 0) << c.assignment.toStdString() << ": " << result.err;
        EXPECT_EQ(settingLines(adapter), std::vector<std::string>{c.sent})
            << c.assignment.toStdString();
        // The next case finds the adapter back from its restart.
        EXPECT_TRUE(rebootedAndBack(adapter, reboots + 1)) << c.assignment.toStdString();
    }
}

TEST_F(CliTest, valuesBeyondTheLimitsAreRefusedBeforeAnyConnection)
{
    simulator::Adapter& adapter = addNumbered(2);
    start();

    struct Case
    {
        QString assignment;
        const char* message;
    };
    const Case cases[] = {
        {QStringLiteral("size=0"), "size: 0 is not within 1 to 1420 B."},
        {QStringLiteral("size=0B"), "size: 0B is not within 1 to 1420 B."},
        {QStringLiteral("timer=66s"), "timer: 66s is not within 0 to 65535 ms."},
        {QStringLiteral("timer=5min"), "timer: \"5min\" is not a whole number from 0 to 65535 ms."},
        {QStringLiteral("size=99999999999999999999"), "size: 99999999999999999999 is not within"},
        {QStringLiteral("lease=27778h"), "lease: 27778h is not within 0 to 99999999 s."},
        {QStringLiteral("lease=24m"), "lease: \"24m\" is none of the hours 1, 2, 3, 6, 12, 24"},
        {QStringLiteral("match=0x"), "match: \"0x\" is not a character code in hex"},
        {QStringLiteral("match=1ff"),
         "match: \"1ff\" is not a character code in hex from 00 to ff"},
    };
    for (const Case& c : cases) {
        const CliResult result =
            cli({QStringLiteral("set"), QStringLiteral("127.0.0.2"), c.assignment});
        EXPECT_EQ(result.exitCode, 2) << c.assignment.toStdString() << ": " << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.message)) << c.assignment.toStdString();
        // The command line's own words, not the windows' field messages.
        EXPECT_THAT(result.err, Not(HasSubstr("must be input"))) << c.assignment.toStdString();
    }
    EXPECT_EQ(connectionCount(adapter), 0);
    EXPECT_THAT(receivedTexts(adapter), IsEmpty());
}

// ----- show -----

// `show` speaks the command line's words: its own labels, values as `set` takes them, numbers
// with their units, and none of the windows' captions.
TEST_F(CliTest, showLabelsSettingsInItsOwnWordsWithUnits)
{
    simulator::ModuleSettings settings;
    settings.dhcp = false;
    settings.ipAddress = "127.0.0.2";
    settings.flow = 0x21; // hardware flow control, even parity
    settings.flushTimer = 20;
    settings.flushSize = 128;
    settings.matchChar = 13;
    settings.openString = "hello";
    settings.leaseSeconds = 5400;
    addNumbered(2).setSettings(settings);
    start();

    const CliResult shown = cli({QStringLiteral("show"), QStringLiteral("127.0.0.2")});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    std::map<std::string, std::string> values;
    for (const std::string& line : linesOf(shown.out)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::size_t value = line.find_first_not_of(' ', colon + 1);
        values[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
    }
    const std::pair<std::string, std::string> expected[] = {
        {"DHCP", "off"},
        {"Flow control", "hardware"},
        {"Parity", "even"},
        {"Password", "not set"},
        {"Sent to the device on connect", "hello"},
        {"Sent to the device on disconnect", "not set"},
        {"Sent to the client on connect", "not set"},
        {"Receive size", "128 B"},
        {"Terminate character", "0x0d"},
        {"Flush timer", "20 ms"},
        {"DHCP lease", "1 h (5400 s)"},
    };
    for (const auto& [label, value] : expected)
        EXPECT_EQ(values[label], value) << label << "\n" << shown.out;
    for (const char* windowsCaption : {"uart Send Data", "Serial Buffer Flush Timer",
                                       "Destination SSID", "Not Set", "Baudrate"}) {
        EXPECT_THAT(shown.out, Not(HasSubstr(windowsCaption))) << windowsCaption;
    }

    // The list's headings and modes are its own too, in either language.
    const CliResult listed =
        cli({QStringLiteral("list"), QStringLiteral("--expect"), QStringLiteral("1")});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_THAT(listed.out, testing::StartsWith("Name "));
    EXPECT_THAT(listed.out, testing::ContainsRegex("127\\.0\\.0\\.2 +access point +4"));
    const CliResult inJapanese =
        cli({QStringLiteral("list"), QStringLiteral("--expect"), QStringLiteral("1")},
            {QStringLiteral("LANGUAGE=ja")});
    ASSERT_EQ(inJapanese.exitCode, 0) << inJapanese.err;
    EXPECT_THAT(inJapanese.out, HasSubstr("ファームウェア"));
    EXPECT_THAT(inJapanese.out, HasSubstr("アクセスポイント"));
}

// ----- JSON numbers -----

TEST_F(CliTest, numbersInJsonDocumentsAreJsonNumbers)
{
    simulator::ModuleSettings settings;
    settings.flushSize = 64;
    settings.baudrate = 19200;
    addNumbered(2).setSettings(settings);
    start();

    const CliResult shown =
        cli({QStringLiteral("show"), QStringLiteral("127.0.0.2"), QStringLiteral("--json")});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    const QJsonObject show = shown.json();
    for (const char* number : {"baud", "size", "timer", "lease", "lease_seconds", "join"})
        EXPECT_TRUE(show[QString::fromLatin1(number)].isDouble()) << number << ": " << shown.out;
    EXPECT_TRUE(show[QStringLiteral("dhcp")].isBool());

    const QString profile =
        write(QStringLiteral("profile.json"),
              R"({"format": "kovsl47-profile/1", "size": 128, "baud": 9600, "dhcp": true})");
    for (const QString& command : {QStringLiteral("diff"), QStringLiteral("apply")}) {
        QStringList arguments = {command, profile, QStringLiteral("127.0.0.2"),
                                 QStringLiteral("--json")};
        if (command == u"apply")
            arguments.append(QStringLiteral("--dry-run"));
        const CliResult result = cli(arguments);
        const QJsonObject report = result.json()[QStringLiteral("adapters")][0].toObject();
        const QJsonArray drift =
            report[command == u"diff" ? QStringLiteral("drift") : QStringLiteral("changes")]
                .toArray();
        ASSERT_EQ(drift.size(), 2) << command.toStdString() << ": " << result.out;
        for (const QJsonValue& change : drift) {
            EXPECT_TRUE(change[QStringLiteral("current")].isDouble()) << result.out;
            EXPECT_TRUE(change[QStringLiteral("wanted")].isDouble()) << result.out;
        }
    }
}

// ----- columns -----

TEST_F(CliTest, japaneseColumnsLineUpByDisplayWidth)
{
    addNumbered(2);
    addNumbered(3);
    start();
    const QStringList japanese = {QStringLiteral("LANGUAGE=ja")};

    const CliResult listed =
        cli({QStringLiteral("list"), QStringLiteral("--expect"), QStringLiteral("2")}, japanese);
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const std::vector<std::string> rows = linesOf(listed.out);
    ASSERT_EQ(rows.size(), 3u) << listed.out;
    const std::vector<int> header = cellStarts(QString::fromStdString(rows[0]));
    EXPECT_EQ(header.size(), 6u) << rows[0];
    for (const std::string& row : rows)
        EXPECT_EQ(cellStarts(QString::fromStdString(row)), header) << listed.out;

    const CliResult shown = cli({QStringLiteral("show"), QStringLiteral("127.0.0.2")}, japanese);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    std::set<int> valueStarts;
    for (const std::string& line : linesOf(shown.out)) {
        const std::vector<int> starts = cellStarts(QString::fromStdString(line));
        if (starts.size() > 1)
            valueStarts.insert(starts[1]);
    }
    EXPECT_EQ(valueStarts.size(), 1u) << shown.out;
}

} // namespace
