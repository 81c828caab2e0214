#include "cli/commands.h"

#include "cli/assignments.h"
#include "cli/exitcode.h"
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

int runCli(const QStringList& arguments)
{
    if (arguments.isEmpty() || arguments.first() == u"--help" || arguments.first() == u"-h" ||
        arguments.first() == u"help") {
        if (arguments.size() > 1 && arguments.first() == u"help") {
            if (const Command* command = findCommand(arguments[1])) {
                Utils::out() << command->helpText() << Qt::flush;
                return ExitDone;
            }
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
        Utils::tell(TextId::CliMoreHelp);
        return ExitUsage;
    }
    return command->run(arguments.mid(1));
}
