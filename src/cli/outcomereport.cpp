#include "cli/outcomereport.h"

#include "cli/exitcode.h"
#include "cli/utils.h"

#include <QJsonArray>

QString stepName(FailedStep step)
{
    switch (step) {
    case FailedStep::None:
        return QStringLiteral("none");
    case FailedStep::Value:
        return QStringLiteral("value");
    case FailedStep::Open:
        return QStringLiteral("open");
    case FailedStep::Query:
        return QStringLiteral("query");
    case FailedStep::Reply:
        return QStringLiteral("reply");
    case FailedStep::Command:
        return QStringLiteral("command");
    case FailedStep::Save:
        return QStringLiteral("save");
    case FailedStep::DipSwitch:
        return QStringLiteral("dip-switch");
    case FailedStep::Reboot:
        return QStringLiteral("reboot");
    }
    return {};
}

QString maskedCommand(const QString& command)
{
    for (const QLatin1StringView secret :
         {QLatin1StringView("set opt password "), QLatin1StringView("set wlan key "),
          QLatin1StringView("set wlan phrase ")}) {
        if (command.startsWith(secret) && command.size() > secret.size())
            return secret + QStringLiteral("***");
    }
    return command;
}

namespace {

QStringList masked(const QStringList& commands)
{
    QStringList shown;
    for (const QString& command : commands)
        shown.append(maskedCommand(command));
    return shown;
}

int reportOpenFailure(const Outcome& outcome, const CliDialogs& dialogs)
{
    switch (outcome.openFailure) {
    case OpenFailure::PasswordRequired:
    case OpenFailure::PasswordRejected:
        if (!dialogs.passwordFileError().isEmpty())
            Utils::tell(dialogs.passwordFileError());
        else if (dialogs.passwordMissing())
            Utils::tell(TextId::CliPasswordMissing);
        else
            Utils::tell(TextId::WrongPassword);
        return ExitPassword;
    case OpenFailure::Connect:
        Utils::tell(TextId::CliConnectFailed);
        return ExitNotFound;
    case OpenFailure::CommandModeNotSent:
    case OpenFailure::CommandModeUnanswered:
    case OpenFailure::None:
        break;
    }
    Utils::tell(TextId::CliCommandModeFailed);
    return ExitNotFound;
}

} // namespace

int reportOutcome(const Outcome& outcome, const CliDialogs& dialogs)
{
    switch (outcome.failedStep) {
    case FailedStep::None:
        return ExitDone;
    case FailedStep::Open:
        return reportOpenFailure(outcome, dialogs);
    case FailedStep::Value:
        Utils::tell(Utils::cliText(TextId::CliValueRefused).arg(maskedCommand(outcome.command)));
        return ExitUsage;
    case FailedStep::Query:
    case FailedStep::Reply:
        Utils::tell(Utils::cliText(TextId::CliStepFailed)
                        .arg(stepName(outcome.failedStep), maskedCommand(outcome.command))
                        .arg(outcome.link));
        return ExitAdapterFailed;
    case FailedStep::Command:
    case FailedStep::Save:
        Utils::tell(Utils::cliText(TextId::CliStepFailed)
                        .arg(stepName(outcome.failedStep), maskedCommand(outcome.command))
                        .arg(outcome.link));
        // Nothing was saved: what the adapter took is lost at its next restart.
        Utils::tell(TextId::CliKeepsStoredSettings);
        return ExitAdapterFailed;
    case FailedStep::DipSwitch:
        Utils::tell(TextId::CliDipSwitchStillOn);
        return ExitDipSwitchOn;
    case FailedStep::Reboot:
        Utils::tell(Utils::cliText(TextId::CliStepFailed)
                        .arg(stepName(outcome.failedStep), maskedCommand(outcome.command))
                        .arg(outcome.link));
        Utils::tell(TextId::CliSavedNotRestarted);
        return ExitAdapterFailed;
    }
    return ExitAdapterFailed;
}

int reportWrite(const Outcome& outcome, const CliDialogs& dialogs)
{
    if (!outcome.succeeded())
        return reportOutcome(outcome, dialogs);
    if (outcome.notStored.isEmpty())
        return ExitDone;
    Utils::tell(Utils::cliText(TextId::CliNotStored)
                    .arg(masked(outcome.notStored).join(QStringLiteral(", "))));
    return ExitAdapterFailed;
}

QJsonObject outcomeJson(const Outcome& outcome)
{
    return {
        {QStringLiteral("succeeded"), outcome.succeeded()},
        {QStringLiteral("step"), stepName(outcome.failedStep)},
        {QStringLiteral("command"), maskedCommand(outcome.command)},
        {QStringLiteral("link"), outcome.link},
        {QStringLiteral("acknowledged"), QJsonArray::fromStringList(masked(outcome.acknowledged))},
        {QStringLiteral("not_stored"), QJsonArray::fromStringList(masked(outcome.notStored))},
    };
}

QJsonArray queriesJson(const QList<SettingsQuery>& queries)
{
    QJsonArray commands;
    for (const SettingsQuery query : queries)
        commands.append(queryCommand(query));
    return commands;
}

bool reportUnreported(const QList<SettingsQuery>& unreported)
{
    if (unreported.isEmpty())
        return false;
    QStringList commands;
    for (const SettingsQuery query : unreported)
        commands.append(queryCommand(query));
    Utils::tell(Utils::cliText(TextId::CliUnreported).arg(commands.join(QStringLiteral(", "))));
    return true;
}

int reportRead(const ConfigurationRead& read, const CliDialogs& dialogs)
{
    if (read.outcome.succeeded())
        return ExitDone;
    const int code = reportOutcome(read.outcome, dialogs);
    Utils::tell(TextId::ReadFailed);
    return code;
}
