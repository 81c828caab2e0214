#include "cli/outcomereport.h"

#include "cli/exitcode.h"
#include "cli/utils.h"

#include <QJsonArray>

namespace {

int reportOpenFailure(const Outcome& outcome, const CliDialogs& dialogs)
{
    switch (outcome.openFailure) {
    case OpenFailure::PasswordRequired:
    case OpenFailure::PasswordRejected:
        if (dialogs.passwordMissing())
            Utils::tell(TextId::CliPasswordMissing);
        else
            Utils::tell(TextId::CliPasswordRefused);
        return ExitPassword;
    case OpenFailure::Connect:
        Utils::tell(TextId::CliConnectFailed);
        return ExitNotFound;
    case OpenFailure::Busy:
        Utils::tell(TextId::CliAdapterBusy);
        return ExitBusy;
    case OpenFailure::CommandModeNotSent:
    case OpenFailure::CommandModeUnanswered:
    case OpenFailure::None:
        break;
    }
    Utils::tell(TextId::CliCommandModeFailed);
    return ExitNotFound;
}

} // namespace

void reportStep(const Outcome& outcome)
{
    Utils::tell(Utils::cliText(TextId::CliStepFailed)
                    .arg(stepName(outcome.failedStep), maskedCommand(outcome.command))
                    .arg(outcome.link));
}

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
                    .arg(maskedCommands(outcome.notStored).join(QStringLiteral(", "))));
    return ExitAdapterFailed;
}

QJsonObject outcomeJson(const Outcome& outcome)
{
    return {
        {QStringLiteral("succeeded"), outcome.succeeded()},
        {QStringLiteral("step"), stepName(outcome.failedStep)},
        {QStringLiteral("command"), maskedCommand(outcome.command)},
        {QStringLiteral("link"), outcome.link},
        {QStringLiteral("acknowledged"),
         QJsonArray::fromStringList(maskedCommands(outcome.acknowledged))},
        {QStringLiteral("not_stored"),
         QJsonArray::fromStringList(maskedCommands(outcome.notStored))},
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
    // A busy adapter is on and reachable: its own message says what to do.
    if (code != ExitBusy)
        Utils::tell(TextId::CliReadFailed);
    return code;
}

QString statusKey(TransactionResult::Status status)
{
    using Status = TransactionResult::Status;
    switch (status) {
    case Status::Refused:
        return QStringLiteral("refused");
    case Status::Unchanged:
        return QStringLiteral("unchanged");
    case Status::Planned:
        return QStringLiteral("planned");
    case Status::Changed:
        return QStringLiteral("changed");
    case Status::Written:
        return QStringLiteral("written");
    case Status::Restarted:
        return QStringLiteral("restarted");
    case Status::NotVerified:
        return QStringLiteral("not-verified");
    case Status::SavedNotRestarted:
        return QStringLiteral("saved-not-restarted");
    case Status::Failed:
        break;
    }
    return QStringLiteral("failed");
}

int reportTransaction(const TransactionResult& result, const CliDialogs& dialogs,
                      const Timing& timing)
{
    using Status = TransactionResult::Status;
    if (!result.before.outcome.succeeded())
        return reportRead(result.before, dialogs);
    switch (result.status) {
    case Status::Refused: {
        bool unreported = false;
        for (const SettingRefusal& refusal : result.plan.refusals) {
            Utils::tell(refusal.message);
            unreported = unreported || refusal.reason == SettingRefusal::Unreported;
        }
        if (!unreported)
            return ExitUsage;
        reportUnreported(result.before.unreported);
        Utils::tell(TextId::CliNothingWrittenUnreported);
        return ExitAdapterFailed;
    }
    case Status::Unchanged:
    case Status::Planned:
    case Status::Changed:
    case Status::Written:
    case Status::Restarted:
        return ExitDone;
    case Status::SavedNotRestarted:
        reportOutcome(result.outcome(), dialogs);
        Utils::tell(TextId::CliRestartPending);
        return ExitAdapterFailed;
    case Status::NotVerified:
        if (result.notBack) {
            Utils::tell(Utils::cliText(TextId::CliNotBack)
                            .arg(std::chrono::duration_cast<std::chrono::seconds>(timing.returnWait)
                                     .count()));
        } else if (result.after && !result.after->outcome.succeeded()) {
            reportOutcome(result.after->outcome, dialogs);
            Utils::tell(Utils::cliText(TextId::CliNotReadBack)
                            .arg(result.addressAfter.value_or(QString())));
        } else if (!result.otherMac.isEmpty()) {
            Utils::tell(Utils::cliText(TextId::CliOtherMac)
                            .arg(result.addressAfter.value_or(QString()), result.otherMac,
                                 result.before.configuration.mac));
        }
        for (const VerifyMismatch& mismatch : result.mismatches) {
            Utils::tell(Utils::cliText(TextId::CliReadsOther)
                            .arg(QString(descriptorOf(mismatch.key).name),
                                 maskedValue(mismatch.key, mismatch.reads),
                                 maskedValue(mismatch.key, mismatch.wanted)));
        }
        return ExitAdapterFailed;
    case Status::Failed:
        break;
    }
    if (result.write) {
        const int code = reportWrite(result.write->outcome, dialogs);
        if (result.write->outcome.failedStep == FailedStep::DipSwitch)
            Utils::tell(TextId::CliRestartPending);
        return code == ExitDone ? ExitAdapterFailed : code;
    }
    return ExitAdapterFailed;
}
