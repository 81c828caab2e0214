#include "cli/command.h"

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
    all.append(jsonLines ? QCommandLineOption(QStringLiteral("json"),
                                              Utils::cliText(TextId::CliOptionJsonLines))
                         : jsonOption());
    all.append(helpOption());
    return all;
}

QStringList Command::optionNames() const
{
    QStringList names;
    for (const QCommandLineOption& option : allOptions()) {
        for (const QString& spelling : option.names()) {
            if (spelling.size() > 1)
                names.append(QStringLiteral("--") + spelling);
        }
    }
    return names;
}

QString Command::helpText() const
{
    QString help = QStringLiteral("%1: kovsl47-cli %2 [%3] %4\n\n%5\n\n%6:\n")
                       .arg(Utils::cliText(TextId::CliUsage), name,
                            Utils::cliText(TextId::CliOptions).toLower(), positionalSyntax,
                            Utils::cliText(description), Utils::cliText(TextId::CliOptions));
    for (const QCommandLineOption& option : allOptions()) {
        QStringList spellings;
        for (const QString& spelling : option.names())
            spellings.append((spelling.size() > 1 ? QStringLiteral("--") : QStringLiteral("-")) +
                             spelling);
        QString left = spellings.join(QStringLiteral(", "));
        if (!option.valueName().isEmpty())
            left += u' ' + option.valueName();
        help += QStringLiteral("  %1  %2\n").arg(left, -26).arg(option.description());
    }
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
                        .arg(QStringLiteral("--") + option.names().constLast(), given)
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
        Utils::tell(Utils::cliText(TextId::CliBadCount)
                        .arg(QStringLiteral("--") + option.names().constLast(), given));
        return std::nullopt;
    }
    return value;
}

int Command::run(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(allOptions());
    parser.addPositionalArgument(QStringLiteral("arguments"), QString(), positionalSyntax);
    if (!parser.parse(QStringList{QStringLiteral("kovsl47-cli")} + arguments)) {
        Utils::tell(parser.errorText());
        Utils::tell(Utils::cliText(TextId::CliTryHelp).arg(name));
        return ExitUsage;
    }
    if (parser.isSet(helpOption())) {
        Utils::out() << helpText() << Qt::flush;
        return ExitDone;
    }
    const qsizetype given = parser.positionalArguments().size();
    if (given < minimumPositionals || (maximumPositionals >= 0 && given > maximumPositionals)) {
        Utils::tell(Utils::cliText(TextId::CliWrongArguments).arg(positionalSyntax.trimmed()));
        Utils::tell(Utils::cliText(TextId::CliTryHelp).arg(name));
        return ExitUsage;
    }
    json = parser.isSet(jsonOption());
    Progress::allow(!json);

    QString problem;
    const std::optional<CliEnvironment> environment = CliEnvironment::fromProcess(&problem);
    if (!environment) {
        Utils::tell(problem);
        return ExitUsage;
    }
    Session session(*environment);
    if (takesPassword && parser.isSet(passwordFileOption()))
        session.dialogs().setPasswordFile(parser.value(passwordFileOption()));
    int exitCode = ExitDone;
    // Nothing is changed that the log asked for could not record. A dry run changes nothing:
    // it neither opens nor makes the file.
    const bool dryRun = optionNames().contains(QStringLiteral("--dry-run")) &&
                        parser.isSet(QStringLiteral("dry-run"));
    if (keepsAuditLog && parser.isSet(logOption()) && !dryRun) {
        QString why;
        if (!audit.open(parser.value(logOption()), &why)) {
            Utils::tell(
                Utils::cliText(TextId::CliCannotWriteFile).arg(parser.value(logOption()), why));
            exitCode = ExitUsage;
        }
    }
    if (exitCode == ExitDone)
        exitCode = execute(session, parser);
    // A script that asked for JSON gets a document whatever happened.
    if (json && !Utils::jsonPrinted() && !(jsonLines && exitCode == ExitDone)) {
        const QJsonObject error{{QStringLiteral("error"),
                                 QJsonObject{{QStringLiteral("exit_code"), exitCode},
                                             {QStringLiteral("messages"),
                                              QJsonArray::fromStringList(Utils::messagesTold())}}}};
        if (jsonLines)
            Utils::printJsonLine(error);
        else
            Utils::printJson(error);
    }
    return exitCode;
}
