#include "cli/commands.h"

#include "cli/assignments.h"
#include "cli/exitcode.h"
#include "cli/suggestion.h"
#include "cli/utils.h"

#include <QCoreApplication>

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
                    .arg(command->name, -9)
                    .arg(Utils::cliText(command->description));
    help += u'\n' + Utils::cliText(TextId::CliMoreHelp) + u'\n';
    return help;
}

// The words the shell's completion offers after these: the commands, or a command's options and,
// for the commands that take them, its keys.
QStringList completions(const QStringList& words)
{
    QStringList offered;
    if (words.isEmpty()) {
        for (const std::unique_ptr<Command>& command : commands())
            offered.append(command->name);
        return offered + QStringList{QStringLiteral("--help"), QStringLiteral("--version")};
    }
    const Command* command = findCommand(words.first());
    if (!command)
        return offered;
    offered = command->optionNames();
    if (command->name == u"set") {
        for (const QString& key : settingNames())
            offered.append(key + u'=');
    } else if (command->name == u"join") {
        for (const QString& key : {QStringLiteral("baud"), QStringLiteral("parity"),
                                   QStringLiteral("flow"), QStringLiteral("auth")})
            offered.append(key + u'=');
    }
    return offered;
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
