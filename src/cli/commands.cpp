#include "cli/commands.h"

#include "cli/assignments.h"
#include "cli/exitcode.h"
#include "cli/profilecommand.h"
#include "cli/suggestion.h"
#include "cli/utils.h"

#include <QCoreApplication>
#include <algorithm>
#include <optional>

const std::vector<std::unique_ptr<Command>>& commands()
{
    static const std::vector<std::unique_ptr<Command>> all = [] {
        std::vector<std::unique_ptr<Command>> made;
        made.push_back(makeListCommand());
        made.push_back(makeLocateCommand());
        made.push_back(makeShowCommand());
        made.push_back(makeSetCommand());
        made.push_back(makeResetCommand());
        made.push_back(makeNetworksCommand());
        made.push_back(makeJoinCommand());
        made.push_back(makeDoctorCommand());
        made.push_back(makeExportCommand());
        made.push_back(makeDiffCommand());
        made.push_back(makeApplyCommand());
        made.push_back(makeWatchCommand());
        made.push_back(makeConsoleCommand());
        made.push_back(makeExporterCommand());
        made.push_back(makeTestSerialCommand());
        made.push_back(makeTtyCommand());
        return made;
    }();
    return all;
}

Command* findCommand(const QString& name)
{
    for (const std::unique_ptr<Command>& command : commands()) {
        if (command->name == name)
            return command.get();
    }
    return nullptr;
}

namespace {

QString programHelp()
{
    QString help =
        QStringLiteral("%1: kovsl47-cli COMMAND [%2] [ARGUMENTS]\n\n%3\n\n%4:\n")
            .arg(Utils::cliText(TextId::CliUsage), Utils::cliText(TextId::CliOptions).toLower(),
                 Utils::cliText(TextId::CliProgramDescription),
                 Utils::cliText(TextId::CliCommands));
    for (const std::unique_ptr<Command>& command : commands())
        help += QStringLiteral("  %1  %2\n")
                    .arg(command->name, -11)
                    .arg(Utils::cliText(command->description));
    help += u'\n' + Utils::cliText(TextId::CliMoreHelp) + u'\n';
    return help;
}

// The completion. After "--" the shell hands over the words after the program's name, the last
// one being the word typed so far, and offers what comes back: one candidate a line, each a whole
// word. A file name is left to the shell, which knows the file system and how to quote a name:
// the answer is then the line FilesLine (any file) or ProfilesLine (JSON files) and a line with
// what stands before the file name in the word ("", "@", "key=@", "--log="). Without "--", the
// words that may follow: the commands, or everything a command takes after its name.
const QString FilesLine = QStringLiteral("\tfiles");
const QString ProfilesLine = QStringLiteral("\tprofiles");

QStringList startingWith(const QStringList& candidates, const QString& typed)
{
    QStringList offered;
    for (const QString& candidate : candidates) {
        if (candidate.startsWith(typed))
            offered.append(candidate);
    }
    return offered;
}

QStringList commandNames()
{
    QStringList names;
    for (const std::unique_ptr<Command>& command : commands())
        names.append(command->name);
    return names;
}

// The command's options that take a value, the shared ones included.
QList<QCommandLineOption> valueOptions(const Command& command)
{
    QList<QCommandLineOption> options = command.options;
    if (command.keepsAuditLog)
        options.append(Command::logOption());
    if (command.takesPassword)
        options.append(Command::passwordFileOption());
    options.removeIf([](const QCommandLineOption& option) { return option.valueName().isEmpty(); });
    return options;
}

// The option that a word such as "-o", "--output" or "-output" names, when it takes a value.
std::optional<QCommandLineOption> valueOption(const Command& command, const QString& word)
{
    if (!word.startsWith(u'-') || word.contains(u'='))
        return std::nullopt;
    const QString spelling = word.mid(word.startsWith(QLatin1StringView("--")) ? 2 : 1);
    for (const QCommandLineOption& option : valueOptions(command)) {
        if (option.names().contains(spelling))
            return option;
    }
    return std::nullopt;
}

// A secret is read from "@FILE" or typed after "-".
QStringList secretValues(const QString& before, const QString& typed)
{
    if (typed.startsWith(u'@'))
        return {FilesLine, before + u'@'};
    return startingWith({before + u'@', before + u'-'}, before + typed);
}

// The values of an option; "before" is what stands before the value in the word.
QStringList optionValues(const QCommandLineOption& option, const QString& before,
                         const QString& typed)
{
    if (option.valueName() == u"FILE")
        return {FilesLine, before};
    // Where tty puts its serial device.
    if (option.valueName() == u"PATH")
        return {FilesLine, before};
    if (option.valueName().startsWith(u'@'))
        return secretValues(before, typed);
    // A folder, as the exporter's --textfile takes: bash offers the folders among the files.
    if (option.valueName() == u"DIR")
        return {FilesLine, before};
    // Numbers and names have nothing to offer.
    return {};
}

QList<SettingKey> keysOf(const Command& command)
{
    if (command.name == u"set")
        return allSettingKeys();
    if (command.name == u"join")
        return {SettingKey::Baud, SettingKey::Parity, SettingKey::Flow, SettingKey::Auth};
    return {};
}

QStringList settingValues(const SettingDescriptor& setting, const QString& typed)
{
    const QString before = setting.name + u'=';
    if (setting.secret)
        return secretValues(before, typed);
    // The choices, the switch's on and off, the lease's hours; numbers, addresses and texts
    // have none.
    QStringList offered;
    for (const QString& choice : setting.choices)
        offered.append(before + choice);
    return startingWith(offered, before + typed);
}

// The commands, or a command's options and keys, whatever the line holds.
QStringList followingWords(const QStringList& words)
{
    if (words.isEmpty())
        return commandNames() + QStringList{QStringLiteral("--help"), QStringLiteral("--version")};
    const Command* command = findCommand(words.first());
    if (!command)
        return {};
    QStringList offered = command->optionNames();
    for (const SettingKey key : keysOf(*command))
        offered.append(descriptorOf(key).name + u'=');
    return offered;
}

// Whether the word is a global option before the command whose value is the next word.
bool takesGlobalValue(const QString& word)
{
    return word == u"--password-file" || word == u"--log";
}

QStringList completions(QStringList words)
{
    if (words.isEmpty() || words.first() != u"--")
        return followingWords(words);
    words.removeFirst();
    const QString typed = words.isEmpty() ? QString() : words.takeLast();
    // The command is the first word that is no option, nor the value of a global option.
    qsizetype at = 0;
    while (at < words.size() && words[at].startsWith(u'-')) {
        if (takesGlobalValue(words[at]))
            ++at;
        ++at;
    }
    if (at > words.size()) {
        // The value of a global option is being typed: a file.
        return {FilesLine, QString()};
    }
    if (at == words.size()) {
        if (typed.startsWith(u'-'))
            return startingWith({QStringLiteral("--help"), QStringLiteral("--version"),
                                 QStringLiteral("--json"), QStringLiteral("--password-file"),
                                 QStringLiteral("--log")},
                                typed);
        return startingWith(commandNames(), typed);
    }
    if (words[at] == u"help")
        return at + 1 == words.size() ? startingWith(commandNames(), typed) : QStringList();
    const Command* command = findCommand(words[at]);
    if (!command)
        return {};

    std::optional<QCommandLineOption> pending;
    QStringList positionals;
    for (const QString& word : words.mid(at + 1)) {
        if (pending)
            pending.reset();
        else if (word.startsWith(u'-') && word.size() > 1)
            pending = valueOption(*command, word);
        else
            positionals.append(word);
    }
    if (pending)
        return optionValues(*pending, QString(), typed);
    if (typed.startsWith(u'-')) {
        const qsizetype equals = typed.indexOf(u'=');
        if (equals < 0)
            return startingWith(command->optionNames(), typed);
        const std::optional<QCommandLineOption> option = valueOption(*command, typed.left(equals));
        return option ? optionValues(*option, typed.left(equals + 1), typed.mid(equals + 1))
                      : QStringList();
    }

    // The profile comes first; the adapters, which only a search would find, are not offered.
    if (positionals.isEmpty() && dynamic_cast<const ProfileCommand*>(command))
        return {ProfilesLine, QString()};
    const QList<SettingKey> keys = keysOf(*command);
    if (keys.isEmpty() || positionals.isEmpty())
        return {};
    if (const qsizetype equals = typed.indexOf(u'='); equals >= 0) {
        const SettingDescriptor* setting = findSetting(typed.left(equals));
        if (!setting || !keys.contains(setting->key))
            return {};
        return settingValues(*setting, typed.mid(equals + 1));
    }
    // Each key once.
    QStringList offered;
    for (const SettingKey key : keys) {
        const QString assignment = descriptorOf(key).name + u'=';
        const bool given =
            std::any_of(positionals.cbegin(), positionals.cend(),
                        [&assignment](const QString& word) { return word.startsWith(assignment); });
        if (!given)
            offered.append(assignment);
    }
    return startingWith(offered, typed);
}

} // namespace

namespace {

// The options every command that has them takes, which may also stand before the command's
// name: "kovsl47-cli --json list". Each with whether a value follows it.
const std::pair<QLatin1StringView, bool> GlobalOptions[] = {
    {QLatin1StringView("json"), false},
    {QLatin1StringView("password-file"), true},
    {QLatin1StringView("log"), true},
};

// The arguments with the global options that stand before the command moved after its name,
// where the command's own parsing takes them. Nothing is moved past anything else.
QStringList commandFirst(const QStringList& arguments)
{
    QStringList global;
    qsizetype index = 0;
    while (index < arguments.size()) {
        const QString& argument = arguments[index];
        const QString name = argument.section(u'=', 0, 0).mid(argument.startsWith(u"--") ? 2 : 1);
        bool matched = false;
        for (const auto& [option, takesValue] : GlobalOptions) {
            if (!argument.startsWith(u'-') || name != option)
                continue;
            matched = true;
            const bool joined = argument.contains(u'=');
            global.append(argument);
            if (takesValue && !joined && index + 1 < arguments.size())
                global.append(arguments[++index]);
        }
        if (!matched)
            break;
        ++index;
    }
    // Global options without a command are a command line without one.
    if (index >= arguments.size())
        return {};
    return QStringList{arguments[index]} + global + arguments.mid(index + 1);
}

bool asksForJson(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("--json")) ||
           arguments.contains(QStringLiteral("-json"));
}

} // namespace

int runCli(const QStringList& given)
{
    const QStringList arguments = commandFirst(given);
    if (arguments.isEmpty() || arguments.first() == u"--help" || arguments.first() == u"-h" ||
        arguments.first() == u"help") {
        if (arguments.size() > 1 && arguments.first() == u"help") {
            if (const Command* command = findCommand(arguments[1])) {
                Utils::out() << command->helpText() << Qt::flush;
                return ExitDone;
            }
        }
        // A script that asked for JSON gets the document, not the whole help.
        if (arguments.isEmpty() && asksForJson(given)) {
            Utils::tell(TextId::CliMoreHelp);
            Command::printErrorDocument(ExitUsage, false);
            return ExitUsage;
        }
        (arguments.isEmpty() ? Utils::err() : Utils::out()) << programHelp() << Qt::flush;
        return arguments.isEmpty() ? ExitUsage : ExitDone;
    }
    if (arguments.first() == u"--version") {
        Utils::out()
            << QStringLiteral("kovsl47-cli %1\n").arg(QCoreApplication::applicationVersion())
            << Qt::flush;
        return ExitDone;
    }
    if (arguments.first() == u"__complete") {
        Utils::out() << completions(arguments.mid(1)).join(u'\n') << '\n' << Qt::flush;
        return ExitDone;
    }
    Command* command = findCommand(arguments.first());
    if (!command) {
        Utils::tell(Utils::cliText(TextId::CliUnknownCommand).arg(arguments.first()));
        QStringList names;
        for (const std::unique_ptr<Command>& known : commands())
            names.append(known->name);
        if (const QString meant = closestName(arguments.first(), names); !meant.isEmpty())
            Utils::tell(Utils::cliText(TextId::CliDidYouMean).arg(meant));
        Utils::tell(TextId::CliMoreHelp);
        if (asksForJson(arguments))
            Command::printErrorDocument(ExitUsage, false);
        return ExitUsage;
    }
    return command->run(arguments.mid(1));
}
