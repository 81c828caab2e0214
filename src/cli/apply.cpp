#include "cli/commands.h"
#include "cli/exitcode.h"
#include "cli/interrupt.h"
#include "cli/outcomereport.h"
#include "cli/profilecommand.h"
#include "cli/progress.h"
#include "cli/session.h"
#include "cli/settingsview.h"
#include "cli/utils.h"
#include "settings/profile.h"
#include "settings/profilefile.h"
#include "settings/settingtransaction.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <map>

namespace {

using Status = TransactionResult::Status;

// How one adapter ended.
struct Result
{
    bool skipped = false;    // not started: the canaries failed, or enough adapters had failed
    bool notStarted = false; // not started: the run was interrupted before
    TransactionResult transaction;
    int exitCode = ExitDone;
    QList<Drift> changes;
    QStringList messages;

    QString status() const
    {
        if (skipped)
            return QStringLiteral("skipped");
        if (interrupted())
            return leftStateKey(left());
        return statusKey(transaction.status);
    }
    // Whether an interrupt cut its work short, or kept it from starting.
    bool interrupted() const { return notStarted || transaction.interrupted != Interruption::None; }
    LeftState left() const { return notStarted ? LeftState::NotTouched : leftState(transaction); }
    bool failed() const
    {
        switch (transaction.status) {
        case Status::Unchanged:
        case Status::Planned:
        case Status::Changed:
        case Status::Restarted:
        case Status::Written:
            return false;
        case Status::Refused:
        case Status::NotVerified:
        case Status::SavedNotRestarted:
        case Status::Failed:
            break;
        }
        return true;
    }
    // Whether the adapter took anything: a command it acknowledged, or a restart it was due.
    bool written() const
    {
        return transaction.write && (transaction.status == Status::Restarted ||
                                     !transaction.write->outcome.acknowledged.isEmpty());
    }
};

// Everything the adapters handled at once share.
struct Run
{
    const Profile& profile;
    const CliEnvironment& environment;
    const LocaleCharset& charset;
    CliDialogs& dialogs; // for what the failures of a password say
    SharedDialogs& shared;
    TransactionContext context;
    bool dryRun = false;
    AuditLog& audit;
    int maxFailed = 0; // 0: no limit
    std::atomic<int> failures = 0;
    AdapterProgress* progress = nullptr;
};

class Apply : public ProfileCommand
{
public:
    Apply()
    {
        name = QStringLiteral("apply");
        description = TextId::CliApplyDescription;
        options.append({dryRun, canary, maxFailed});
        keepsAuditLog = true;
    }

private:
    const QCommandLineOption dryRun{QStringLiteral("dry-run"),
                                    Utils::cliText(TextId::CliOptionDryRun)};
    const QCommandLineOption canary{QStringLiteral("canary"),
                                    Utils::cliText(TextId::CliOptionCanary), QStringLiteral("N")};
    const QCommandLineOption maxFailed{QStringLiteral("max-failed"),
                                       Utils::cliText(TextId::CliOptionMaxFailed),
                                       QStringLiteral("N")};

    int execute(Session& session, const QCommandLineParser& parser) override
    {
        const std::optional<int> canaries = numberOption(parser, canary, 1, 1000000, 0);
        const std::optional<int> failuresAllowed = numberOption(parser, maxFailed, 1, 1000000, 0);
        if (!canaries || !failuresAllowed)
            return ExitUsage;
        Fleet fleet;
        if (const int refused = prepareFleet(session, parser, fleet); refused != ExitDone)
            return refused;

        // From here on an interrupt lets each adapter under way finish its step, and starts no
        // other.
        const Interrupts interrupts;
        AdapterProgress progress(name, fleet.adapters.size(),
                                 fleet.jobs == 1 || fleet.adapters.size() == 1);
        SharedDialogs shared(session.dialogs());
        Run run{fleet.profile,
                session.environment(),
                session.connection().charset(),
                session.dialogs(),
                shared,
                {},
                parser.isSet(dryRun),
                audit,
                *failuresAllowed};
        run.context.neighbours = &session.neighbourTable();
        run.context.pending = &session.pendingRestarts();
        run.context.keyOnlyWithNewNetwork = true;
        run.context.stop = interrupts.stop();
        run.progress = &progress;
        for (const ResolvedAdapter& adapter : fleet.adapters)
            run.context.otherTargets.insert(adapter.address);
        std::optional<HeartbeatBoard> board;
        if (!run.dryRun) {
            board.emplace(run.charset, run.environment.timing, run.environment.heartbeatPort);
            run.context.board = &*board;
        }

        const auto applyAll = [&](const QList<ResolvedAdapter>& adapters) {
            return forEachAdapter<Result>(
                adapters, fleet.jobs,
                [&run](const ResolvedAdapter& adapter) { return applyTo(run, adapter); },
                [&](const ResolvedAdapter& adapter, const Result& result) {
                    if (!json)
                        print(adapter, result);
                });
        };
        // The canaries alone first; the rest only when every one of them came through.
        const qsizetype first = std::min<qsizetype>(*canaries, fleet.adapters.size());
        QList<Result> results = applyAll(fleet.adapters.mid(0, first));
        const bool canariesFine = std::none_of(results.cbegin(), results.cend(),
                                               [](const Result& one) { return one.failed(); });
        // After an interrupt the rest are not started, and say so.
        if (canariesFine || interrupts.requested()) {
            results += applyAll(fleet.adapters.mid(first));
        } else {
            Utils::tell(Utils::cliText(TextId::CliCanariesFailed).arg(first));
            for (qsizetype index = first; index < fleet.adapters.size(); ++index) {
                Result skipped;
                skipped.skipped = true;
                results.append(skipped);
                if (!json)
                    print(fleet.adapters[index], skipped);
            }
        }
        board.reset();

        const int exitCode = summarise(fleet, results, run.dryRun, interrupts.requested());
        if (!interrupts.requested())
            return exitCode;
        if (!json) {
            QList<std::pair<QString, LeftState>> states;
            for (qsizetype index = 0; index < fleet.adapters.size(); ++index)
                states.append({adapterLabel(fleet.adapters[index]), results[index].left()});
            tellInterrupted(states);
        }
        return interrupts.exitCode();
    }

    static Result applyTo(Run& run, const ResolvedAdapter& adapter)
    {
        Result result;
        if (run.context.stop && *run.context.stop) {
            result.notStarted = true;
            return result;
        }
        if (run.maxFailed > 0 && run.failures >= run.maxFailed) {
            result.skipped = true;
            return result;
        }
        Utils::MessageCapture capture;
        SelectedDevice cache;
        ModuleConnection connection(run.shared, cache, run.charset, run.environment.timing,
                                    run.environment.commandPort);
        TransactionContext context = run.context;
        context.otherTargets.remove(adapter.address);
        const QString label = adapterLabel(adapter);
        context.phase = [&run, &label](TransactionPhase phase) {
            run.progress->step(label, phase);
        };
        // The log holds the change before the first command goes out.
        context.beforeWrite = [&run, &adapter](const TransactionResult& planned) {
            return !run.audit.isOpen() ||
                   recordChange(run.audit, QStringLiteral("apply"), adapter,
                                planned.before.configuration.mac,
                                auditedValues(planned.before.configuration, planned.plan.changed),
                                auditedValues(planned.change, planned.plan.changed),
                                auditStarted(planned));
        };
        // The profile's values for this adapter are those of its MAC, known once it is read.
        result.transaction = runTransaction(
            connection, adapter.address,
            [&run](const AdapterConfiguration& read) { return run.profile.valuesFor(read.mac); },
            context, everyQuery(), run.dryRun);
        connection.closeConnection();
        run.progress->finished(label);
        const TransactionResult& done = result.transaction;
        result.changes = driftOf(done.before.configuration, done.change);
        // What an interrupt left is told for every adapter at the end.
        result.exitCode = done.interrupted != Interruption::None
                              ? ExitAdapterFailed
                              : reportTransaction(done, run.dialogs, run.environment.timing);
        if (done.stoppedBeforeWrite)
            result.exitCode = ExitUsage;
        if (run.audit.isOpen() && done.write && !recordOutcome(run, adapter, result))
            result.exitCode = result.exitCode == ExitDone ? ExitAdapterFailed : result.exitCode;
        if (result.failed())
            ++run.failures;
        result.messages = capture.messages;
        return result;
    }

    // The line that follows the one written ahead, whatever became of the change.
    static bool recordOutcome(Run& run, const ResolvedAdapter& adapter, const Result& result)
    {
        const TransactionResult& done = result.transaction;
        QJsonObject outcome = auditOutcome(
            result.interrupted() ? QStringLiteral("interrupted") : result.status(), done.outcome());
        if (result.interrupted())
            outcome.insert(QStringLiteral("state"), leftStateKey(result.left()));
        outcome.insert(QStringLiteral("exit_code"), result.exitCode);
        if (done.addressAfter)
            outcome.insert(QStringLiteral("address_after"), *done.addressAfter);
        return recordChange(run.audit, QStringLiteral("apply"), adapter,
                            done.before.configuration.mac,
                            auditedValues(done.before.configuration, done.plan.changed),
                            auditedValues(done.change, done.plan.changed), outcome);
    }

    static void print(const ResolvedAdapter& adapter, const Result& result)
    {
        const QString label = adapterLabel(adapter);
        // Told with every other adapter's state at the end.
        if (result.interrupted())
            return;
        const TextId status =
            result.skipped ? TextId::CliApplySkipped : applyStatusText(result.transaction.status);
        Utils::out() << Utils::cliText(status).arg(label) << '\n';
        for (const Drift& change : result.changes)
            Utils::out() << "  " << driftText(change) << '\n';
        // What else the write sends, as it stands: the plan shows it.
        for (const TouchedSetting& touched : result.transaction.plan.touched) {
            Utils::out() << "  "
                         << Utils::cliText(TextId::CliAlsoWritten)
                                .arg(touched.name, touched.current, touched.written)
                         << '\n';
        }
        Utils::out().flush();
        for (const QString& message : result.messages)
            Utils::tell(QStringLiteral("%1: %2").arg(label, message));
    }

    int summarise(const Fleet& fleet, const QList<Result>& results, bool planOnly, bool interrupted)
    {
        const QList<ResolvedAdapter>& adapters = fleet.adapters;
        std::map<QString, int> counts;
        int exitCode = ExitDone;
        QJsonArray reports;
        for (qsizetype index = 0; index < adapters.size(); ++index) {
            const Result& result = results[index];
            const TransactionResult& done = result.transaction;
            ++counts[result.status()];
            // A particular cause (password, not found, DIP switch) wins over a plain failure.
            if (result.exitCode != ExitDone &&
                (exitCode == ExitDone || exitCode == ExitAdapterFailed)) {
                exitCode = result.exitCode;
            }
            if (result.skipped && exitCode == ExitDone)
                exitCode = ExitAdapterFailed;
            QJsonArray changes;
            for (const Drift& change : result.changes)
                changes.append(driftJson(change));
            QJsonObject report{
                {QStringLiteral("adapter"), adapterLabel(adapters[index])},
                {QStringLiteral("address"), adapters[index].address},
                {QStringLiteral("name"), adapters[index].name},
                {QStringLiteral("mac"), done.before.configuration.mac},
                {QStringLiteral("status"), result.status()},
                {QStringLiteral("written"), result.written()},
                {QStringLiteral("changes"), changes},
                {QStringLiteral("messages"), QJsonArray::fromStringList(result.messages)},
            };
            if (done.addressAfter)
                report.insert(QStringLiteral("address_after"), *done.addressAfter);
            if (done.write)
                report.insert(QStringLiteral("outcome"), outcomeJson(done.write->outcome));
            if (result.failed() && !result.skipped && !result.interrupted())
                report.insert(QStringLiteral("exit_code"), result.exitCode);
            if (result.interrupted())
                report.insert(QStringLiteral("interrupted"), true);
            reports.append(report);
        }
        // Exit 2 says that nothing was sent: not so when another adapter was written.
        const bool anyWritten = std::any_of(results.cbegin(), results.cend(),
                                            [](const Result& one) { return one.written(); });
        if (exitCode == ExitUsage && anyWritten)
            exitCode = ExitAdapterFailed;
        if (const int unidentified = reportUnidentified(fleet, reports);
            unidentified != ExitDone && exitCode == ExitDone)
            exitCode = unidentified;
        const auto count = [&counts](const char* status) {
            const auto found = counts.find(QString::fromLatin1(status));
            return found == counts.end() ? 0 : found->second;
        };
        const int failed = count("failed") + count("refused") + count("saved-not-restarted");
        if (json) {
            Utils::printJson(QJsonObject{
                {QStringLiteral("dry_run"), planOnly},
                {QStringLiteral("interrupted"), interrupted},
                {QStringLiteral("adapters"), reports},
                {QStringLiteral("summary"),
                 QJsonObject{{QStringLiteral("unchanged"), count("unchanged")},
                             {QStringLiteral("changed"), count("changed") + count("written")},
                             {QStringLiteral("restarted"), count("restarted")},
                             {QStringLiteral("planned"), count("planned")},
                             {QStringLiteral("failed"), failed},
                             {QStringLiteral("not_verified"), count("not-verified")},
                             {QStringLiteral("skipped"), count("skipped")},
                             {QStringLiteral("not_touched"), count("not-touched")}}},
            });
        } else {
            Utils::out() << Utils::cliText(TextId::CliApplySummary)
                                .arg(adapters.size())
                                .arg(count("unchanged"))
                                .arg(count("changed") + count("written") + count("restarted"))
                                .arg(count("planned"))
                                .arg(failed)
                                .arg(count("not-verified"))
                         << '\n'
                         << Qt::flush;
            if (count("skipped") > 0) {
                Utils::out() << Utils::cliText(TextId::CliApplySkippedCount).arg(count("skipped"))
                             << '\n'
                             << Qt::flush;
            }
        }
        return exitCode;
    }
};

} // namespace

std::unique_ptr<Command> makeApplyCommand()
{
    return std::make_unique<Apply>();
}
