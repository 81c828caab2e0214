#include "cli/command.h"

#include "cli/assignments.h"
#include "cli/exitcode.h"
#include "cli/progress.h"
#include "cli/session.h"
#include "cli/utils.h"

#include <QJsonArray>
#include <QJsonObject>

QCommandLineOption Command::jsonOption()
{
    return QCommandLineOption(QStringLiteral("json"), Utils::cliText(TextId::CliOptionJson));
}

QCommandLineOption Command::passwordFileOption()
{
    return QCommandLineOption(QStringLiteral("password-file"),
                              Utils::cliText(TextId::CliOptionPasswordFile),
                              QStringLiteral("FILE"));
}

QCommandLineOption Command::helpOption()
{
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                              Utils::cliText(TextId::CliOptionHelp));
}

QCommandLineOption Command::logOption()
{
    return QCommandLineOption(QStringLiteral("log"), Utils::cliText(TextId::CliOptionLog),
                              QStringLiteral("FILE"));
}

QList<QCommandLineOption> Command::allOptions() const
{
    QList<QCommandLineOption> all = options;
    if (keepsAuditLog)
        all.append(logOption());
    if (takesPassword)
        all.append(passwordFileOption());
    if (!jsonRefused)
        all.append(jsonLines ? QCommandLineOption(QStringLiteral("json"),
                                                  Utils::cliText(TextId::CliOptionJsonLines))
                             : jsonOption());
    all.append(helpOption());
    return all;
}

namespace {

// The option's name as help and messages give it; the long names after it are old spellings
// that are still taken.
QString longName(const QCommandLineOption& option)
{
    for (const QString& spelling : option.names()) {
        if (spelling.size() > 1)
            return QStringLiteral("--") + spelling;
    }
    return QStringLiteral("-") + option.names().constFirst();
}

// Whether the arguments ask for JSON, for a command line that could not be parsed.
bool asksForJson(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (argument == u"--")
            return false;
        if (argument == u"--json" || argument == u"-json")
            return true;
    }
    return false;
}

QString exitKind(int exitCode)
{
    switch (exitCode) {
    case ExitDone:
        return QStringLiteral("done");
    case ExitAdapterFailed:
        return QStringLiteral("adapter");
    case ExitUsage:
        return QStringLiteral("usage");
    case ExitNotFound:
        return QStringLiteral("not_found");
    case ExitPassword:
        return QStringLiteral("password");
    case ExitPortHeld:
        return QStringLiteral("port_held");
    case ExitDipSwitchOn:
        return QStringLiteral("dip_switch");
    case ExitBusy:
        return QStringLiteral("busy");
    default:
        return QStringLiteral("failed");
    }
}

} // namespace

QStringList Command::optionNames() const
{
    QStringList names;
    for (const QCommandLineOption& option : allOptions())
        names.append(longName(option));
    return names;
}

void Command::printErrorDocument(int exitCode, bool lines)
{
    const QJsonObject error{{QStringLiteral("error"),
                             QJsonObject{{QStringLiteral("kind"), exitKind(exitCode)},
                                         {QStringLiteral("exit_code"), exitCode},
                                         {QStringLiteral("messages"),
                                          QJsonArray::fromStringList(Utils::messagesTold())}}}};
    if (lines)
        Utils::printJsonLine(error);
    else
        Utils::printJson(error);
}

QString Command::helpText() const
{
    QString help = QStringLiteral("%1: kovsl47-cli %2 [%3] %4\n\n%5\n\n%6:\n")
                       .arg(Utils::cliText(TextId::CliUsage), name,
                            Utils::cliText(TextId::CliOptions).toLower(), positionalSyntax,
                            Utils::cliText(description), Utils::cliText(TextId::CliOptions));
    for (const QCommandLineOption& option : allOptions()) {
        QStringList spellings;
        for (const QString& spelling : option.names()) {
            if (spelling.size() == 1)
                spellings.append(QStringLiteral("-") + spelling);
        }
        if (const QString name = longName(option); !spellings.contains(name))
            spellings.append(name);
        QString left = spellings.join(QStringLiteral(", "));
        if (!option.valueName().isEmpty())
            left += u' ' + option.valueName();
        help += QStringLiteral("  %1  %2\n").arg(left, -26).arg(option.description());
    }
    if (!helpKeys.isEmpty())
        help +=
            u'\n' + Utils::cliText(TextId::CliKeys) + QStringLiteral(":\n") + keysHelp(helpKeys);
    return help;
}

std::optional<int> Command::numberOption(const QCommandLineParser& parser,
                                         const QCommandLineOption& option, int minimum, int maximum,
                                         int fallback)
{
    if (!parser.isSet(option))
        return fallback;
    bool number = false;
    const QString given = parser.value(option);
    const int value = given.toInt(&number);
    if (!number || value < minimum || value > maximum) {
        Utils::tell(Utils::cliText(TextId::CliBadOptionValue)
                        .arg(longName(option), given)
                        .arg(minimum)
                        .arg(maximum));
        return std::nullopt;
    }
    return value;
}

std::optional<int> Command::countOption(const QCommandLineParser& parser,
                                        const QCommandLineOption& option, int fallback)
{
    if (!parser.isSet(option))
        return fallback;
    bool number = false;
    const QString given = parser.value(option);
    const int value = given.toInt(&number);
    if (!number || value < 1) {
        Utils::tell(Utils::cliText(TextId::CliBadCount).arg(longName(option), given));
        return std::nullopt;
    }
    return value;
}

int Command::run(const QStringList& arguments)
{
    json = asksForJson(arguments);
    const int exitCode = parseAndExecute(arguments);
    // A script that asked for JSON gets a document whatever happened, a usage error included.
    if (json && !Utils::jsonPrinted() && !(jsonLines && exitCode == ExitDone))
        printErrorDocument(exitCode, jsonLines);
    return exitCode;
}

int Command::parseAndExecute(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(allOptions());
    // Parsed all the same, to be refused by name rather than as an unknown option.
    if (jsonRefused)
        parser.addOption(jsonOption());
    parser.addPositionalArgument(QStringLiteral("arguments"), QString(), positionalSyntax);
    if (!parser.parse(QStringList{QStringLiteral("kovsl47-cli")} + arguments)) {
        Utils::tell(parser.errorText());
        Utils::tell(Utils::cliText(TextId::CliTryHelp).arg(name));
        return ExitUsage;
    }
    json = parser.isSet(jsonOption());
    if (parser.isSet(helpOption())) {
        // The help is text even with --json: it is for a person.
        json = false;
        Utils::out() << helpText() << Qt::flush;
        return ExitDone;
    }
    if (json && jsonRefused) {
        Utils::tell(*jsonRefused);
        return ExitUsage;
    }
    const qsizetype given = parser.positionalArguments().size();
    if (given < minimumPositionals || (maximumPositionals >= 0 && given > maximumPositionals)) {
        Utils::tell(Utils::cliText(TextId::CliWrongArguments).arg(positionalSyntax.trimmed()));
        Utils::tell(Utils::cliText(TextId::CliTryHelp).arg(name));
        return ExitUsage;
    }
    Progress::allow(!json);

    QString problem;
    const std::optional<CliEnvironment> environment = CliEnvironment::fromProcess(&problem);
    if (!environment) {
        Utils::tell(problem);
        return ExitUsage;
    }
    Session session(*environment);
    // A password file that cannot serve is told before anything connects.
    if (takesPassword && parser.isSet(passwordFileOption())) {
        if (const QString unusable =
                session.dialogs().readPasswordFile(parser.value(passwordFileOption()));
            !unusable.isEmpty()) {
            Utils::tell(unusable);
            return ExitUsage;
        }
    }
    // Nothing is changed that the log asked for could not record. A dry run changes nothing:
    // it neither opens nor makes the file.
    const bool dryRun = optionNames().contains(QStringLiteral("--dry-run")) &&
                        parser.isSet(QStringLiteral("dry-run"));
    if (keepsAuditLog && parser.isSet(logOption()) && !dryRun) {
        QString why;
        if (!audit.open(parser.value(logOption()), &why)) {
            Utils::tell(
                Utils::cliText(TextId::CliCannotWriteFile).arg(parser.value(logOption()), why));
            return ExitUsage;
        }
    }
    return execute(session, parser);
}
