#include "cli/adaptercommand.h"
#include "cli/assignments.h"
#include "cli/commands.h"
#include "cli/exitcode.h"
#include "cli/interrupt.h"
#include "cli/outcomereport.h"
#include "cli/progress.h"
#include "cli/utils.h"
#include "settings/settingtransaction.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

QJsonArray keyArray(const QList<SettingKey>& keys)
{
    QJsonArray names;
    for (const SettingKey key : keys)
        names.append(QString(descriptorOf(key).name));
    return names;
}

class Set : public AdapterCommand
{
public:
    Set()
    {
        name = QStringLiteral("set");
        description = TextId::CliSetDescription;
        positionalSyntax = QStringLiteral("ADAPTER KEY=VALUE...");
        minimumPositionals = 2;
        maximumPositionals = -1;
        options = {noWait};
        helpKeys = allSettingKeys();
        keepsAuditLog = true;
    }

private:
    const QCommandLineOption noWait{QStringLiteral("no-wait"),
                                    Utils::cliText(TextId::CliOptionNoWait)};
    SettingAssignments assignments;

    int prepare(Session&, const QCommandLineParser& parser) override
    {
        assignments = parseAssignments(parser.positionalArguments().mid(1), allSettingKeys());
        if (!assignments.error.isEmpty()) {
            Utils::tell(assignments.error);
            return ExitUsage;
        }
        return ExitDone;
    }

    int executeAt(Session& session, const ResolvedAdapter& adapter,
                  const QCommandLineParser& parser) override
    {
        // Before any thread starts: an interrupt lets the write finish its step.
        const Interrupts interrupts;
        leftTold = false;
        const int code = write(session, adapter, parser, interrupts);
        if (!interrupts.requested())
            return code;
        if (!json && !leftTold)
            tellInterrupted({{adapterLabel(adapter), LeftState::Done}});
        return interrupts.exitCode();
    }

    int write(Session& session, const ResolvedAdapter& adapter, const QCommandLineParser& parser,
              const Interrupts& interrupts)
    {
        const CliEnvironment& environment = session.environment();
        const QString label = adapterLabel(adapter);
        AdapterProgress progress(name, 1, true);
        TransactionContext context;
        context.stop = interrupts.stop();
        context.phase = [&progress, &label](TransactionPhase phase) {
            progress.step(label, phase);
        };
        context.verify = !parser.isSet(noWait);
        context.neighbours = &session.neighbourTable();
        context.pending = &session.pendingRestarts();
        // A network change may move the adapter: its heartbeats tell where to.
        std::optional<HeartbeatBoard> board;
        board.emplace(session.connection().charset(), environment.timing,
                      environment.heartbeatPort);
        context.board = &*board;
        // The log holds the change before the first command goes out.
        context.beforeWrite = [this, &adapter](const TransactionResult& planned) {
            return !audit.isOpen() ||
                   recordChange(
                       audit, QStringLiteral("set"), adapter, planned.before.configuration.mac,
                       auditedValues(planned.before.configuration, planned.plan.changed),
                       auditedValues(planned.change, planned.plan.changed), auditStarted(planned));
        };
        // Only what a change of these keys needs is read, and the MAC that names the adapter.
        const QList<SettingsQuery> queries =
            queriesForChange(assignments.change) + QList<SettingsQuery>{SettingsQuery::Mac};
        const TransactionResult result = runTransaction(session.connection(), adapter.address,
                                                        assignments.change, context, queries);
        board.reset();
        progress.finished(label);

        const SettingPlan& plan = result.plan;
        if (result.stoppedBeforeWrite)
            return ExitUsage;
        if (result.interrupted != Interruption::None)
            return reportInterrupted(adapter, result);
        bool logged = true;
        if (audit.isOpen() && result.write) {
            QJsonObject outcome = auditOutcome(statusKey(result.status), result.outcome());
            if (result.addressAfter)
                outcome.insert(QStringLiteral("address_after"), *result.addressAfter);
            logged =
                recordChange(audit, QStringLiteral("set"), adapter, result.before.configuration.mac,
                             auditedValues(result.before.configuration, plan.changed),
                             auditedValues(result.change, plan.changed), outcome);
        }
        QList<SettingKey> verified;
        QList<SettingKey> written;
        QList<SettingKey> notWritten;
        for (const auto& [key, state] : result.settings) {
            if (state == SettingState::WrittenVerified)
                verified.append(key);
            else if (state == SettingState::WrittenNotVerified)
                written.append(key);
            else
                notWritten.append(key);
        }
        for (const SettingRefusal& refusal : plan.refusals)
            notWritten.append(refusal.key);
        if (json) {
            QJsonObject document{
                {QStringLiteral("address"), adapter.address},
                {QStringLiteral("status"), statusKey(result.status)},
                {QStringLiteral("changed"), keyArray(verified + written)},
                {QStringLiteral("verified"), keyArray(verified)},
                {QStringLiteral("refused"), keyArray(notWritten)},
                {QStringLiteral("unchanged"), keyArray(plan.unchanged)},
            };
            if (result.addressAfter)
                document.insert(QStringLiteral("address_after"), *result.addressAfter);
            if (result.write)
                document.insert(QStringLiteral("outcome"), outcomeJson(result.outcome()));
            // An interrupt that came during the last step let it end on its own.
            if (interrupts.requested())
                document.insert(QStringLiteral("interrupted"), true);
            Utils::printJson(document);
        }
        int code = reportTransaction(result, session.dialogs(), environment.timing);
        if (!logged && code == ExitDone)
            code = ExitAdapterFailed;
        if (json || code != ExitDone)
            return code;
        if (result.status == TransactionResult::Status::Unchanged) {
            Utils::out() << Utils::cliText(TextId::CliUnchanged).arg(label) << '\n' << Qt::flush;
            return code;
        }
        if (result.status == TransactionResult::Status::Restarted) {
            Utils::out() << Utils::cliText(TextId::CliRestarted).arg(label) << '\n' << Qt::flush;
            return code;
        }
        const TextId said = result.status == TransactionResult::Status::Changed
                                ? TextId::CliSettingsVerified
                                : TextId::CliSettingsChanged;
        Utils::out() << Utils::cliText(said).arg(label, keyNames(verified + written)) << '\n'
                     << Qt::flush;
        return code;
    }

    // What an interrupt left the adapter in: in the log, the JSON document or on stderr.
    int reportInterrupted(const ResolvedAdapter& adapter, const TransactionResult& result)
    {
        const LeftState left = leftState(result);
        if (audit.isOpen() && result.write) {
            QJsonObject outcome = auditOutcome(QStringLiteral("interrupted"), result.outcome());
            outcome.insert(QStringLiteral("state"), leftStateKey(left));
            recordChange(audit, QStringLiteral("set"), adapter, result.before.configuration.mac,
                         auditedValues(result.before.configuration, result.plan.changed),
                         auditedValues(result.change, result.plan.changed), outcome);
        }
        if (json) {
            QJsonObject document{{QStringLiteral("address"), adapter.address},
                                 {QStringLiteral("interrupted"), true},
                                 {QStringLiteral("status"), leftStateKey(left)}};
            if (result.write)
                document.insert(QStringLiteral("outcome"), outcomeJson(result.outcome()));
            Utils::printJson(document);
        } else {
            tellInterrupted({{adapterLabel(adapter), left}});
        }
        leftTold = true;
        return ExitAdapterFailed;
    }

    bool leftTold = false;
};

} // namespace

std::unique_ptr<Command> makeSetCommand()
{
    return std::make_unique<Set>();
}
