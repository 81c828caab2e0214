#include "cli/commands.h"
#include "cli/exitcode.h"
#include "cli/outcomereport.h"
#include "cli/profile.h"
#include "cli/profilecommand.h"
#include "cli/session.h"
#include "cli/settingkeys.h"
#include "cli/utils.h"
#include "discovery/heartbeatreceiver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The senders of heartbeats while adapters reboot, for finding one that came back at another
// address. It hears nothing when another program holds the port.
class HeartbeatBoard
{
public:
    HeartbeatBoard(const LocaleCharset& charset, const Timing& timing, std::uint16_t port)
        : listening([this, charset, timing, port] { listen(charset, timing, port); })
    {}
    ~HeartbeatBoard()
    {
        stopping = true;
        listening.join();
    }
    HeartbeatBoard(const HeartbeatBoard&) = delete;
    HeartbeatBoard& operator=(const HeartbeatBoard&) = delete;

    // The senders heard at or after the time.
    QStringList heardSince(Clock::time_point since) const
    {
        std::lock_guard lock(board);
        QStringList senders;
        for (const auto& [address, when] : lastHeard) {
            if (when >= since)
                senders.append(address);
        }
        return senders;
    }

private:
    void listen(const LocaleCharset& charset, const Timing& timing, std::uint16_t port)
    {
        HeartbeatReceiver receiver(port, charset, false);
        if (!receiver.listening())
            return;
        // Each wait is short, so that the board stops soon when asked.
        while (!stopping) {
            if (const std::optional<ReceivedHeartbeat> heartbeat =
                    receiver.next(timing.heartbeatPollPause)) {
                std::lock_guard lock(board);
                lastHeard[heartbeat->address] = Clock::now();
            }
        }
    }

    mutable std::mutex board;
    std::map<QString, Clock::time_point> lastHeard;
    std::atomic<bool> stopping = false;
    std::thread listening;
};

// How one adapter ended.
struct Result
{
    enum Status
    {
        Unchanged,
        Changed,
        Planned,
        Failed,
        NotVerified,
    };

    Status status = Failed;
    int exitCode = ExitDone;
    QString mac;
    QList<Drift> changes;
    QString addressAfter;
    std::optional<Outcome> outcome; // of the write, when one was made
    QStringList messages;
};

QString statusKey(Result::Status status)
{
    switch (status) {
    case Result::Unchanged:
        return QStringLiteral("unchanged");
    case Result::Changed:
        return QStringLiteral("changed");
    case Result::Planned:
        return QStringLiteral("planned");
    case Result::Failed:
        break;
    case Result::NotVerified:
        return QStringLiteral("not-verified");
    }
    return QStringLiteral("failed");
}

// Everything the adapters handled at once share.
struct Run
{
    const Profile& profile;
    const CliEnvironment& environment;
    const LocaleCharset& charset;
    CliDialogs& dialogs; // for what the failures of a password say
    SharedDialogs& shared;
    HeartbeatBoard* board = nullptr;
    QSet<QString> targetAddresses;
    bool dryRun = false;
    AuditLog& audit;
};

class Apply : public ProfileCommand
{
public:
    Apply()
    {
        name = QStringLiteral("apply");
        description = TextId::CliApplyDescription;
        options.append(dryRun);
        keepsAuditLog = true;
    }

private:
    const QCommandLineOption dryRun{QStringLiteral("dry-run"),
                                    Utils::cliText(TextId::CliOptionDryRun)};

    int execute(Session& session, const QCommandLineParser& parser) override
    {
        Fleet fleet;
        if (const int refused = prepareFleet(session, parser, fleet); refused != ExitDone)
            return refused;

        SharedDialogs shared(session.dialogs());
        Run run{fleet.profile,
                session.environment(),
                session.connection().charset(),
                session.dialogs(),
                shared,
                nullptr,
                {},
                parser.isSet(dryRun),
                audit};
        for (const ResolvedAdapter& adapter : fleet.adapters)
            run.targetAddresses.insert(adapter.address);
        std::optional<HeartbeatBoard> board;
        if (!run.dryRun) {
            board.emplace(run.charset, run.environment.timing, run.environment.heartbeatPort);
            run.board = &*board;
        }

        const QList<Result> results = forEachAdapter<Result>(
            fleet.adapters, fleet.jobs,
            [&run](const ResolvedAdapter& adapter) { return applyTo(run, adapter); },
            [&](const ResolvedAdapter& adapter, const Result& result) {
                if (!json)
                    print(adapter, result);
            });
        board.reset();

        return summarise(fleet.adapters, results, run.dryRun);
    }

    static Result applyTo(Run& run, const ResolvedAdapter& adapter)
    {
        Utils::MessageCapture capture;
        SelectedDevice cache;
        ModuleConnection connection(run.shared, cache, run.charset, run.environment.timing,
                                    run.environment.commandPort);
        Result result = applyOver(run, connection, cache, adapter);
        connection.closeConnection();
        result.messages = capture.messages;
        return result;
    }

    static Result applyOver(Run& run, ModuleConnection& connection, SelectedDevice& cache,
                            const ResolvedAdapter& adapter)
    {
        Result result;
        const ConfigurationRead before =
            readConfiguration(connection, adapter.address, everyQuery());
        result.mac = before.configuration.mac;
        if (const int failed = reportRead(before, run.dialogs); failed != ExitDone) {
            result.exitCode = failed;
            return result;
        }
        if (reportUnreported(before.unreported)) {
            Utils::tell(TextId::CliNothingWrittenUnreported);
            result.exitCode = ExitAdapterFailed;
            return result;
        }
        const QMap<QString, QString> wanted = run.profile.valuesFor(before.configuration.mac);
        result.changes = driftOf(before.configuration, wanted);
        if (result.changes.isEmpty()) {
            result.status = Result::Unchanged;
            return result;
        }

        SettingAssignments assignments;
        for (const Drift& change : result.changes)
            assignments.values.insert(change.key, change.wanted);
        // The key goes along only with a network or a security that is new to the adapter.
        if (wanted.contains(QStringLiteral("key")) &&
            (assignments.values.contains(QStringLiteral("ssid")) ||
             assignments.values.contains(QStringLiteral("auth")))) {
            assignments.values.insert(QStringLiteral("key"), wanted.value(QStringLiteral("key")));
        }
        const PlannedWrite plan = planWrite(assignments, before.configuration, connection);
        if (!plan.refusal.isEmpty()) {
            Utils::tell(plan.refusal);
            result.exitCode = ExitUsage;
            return result;
        }
        if (run.dryRun) {
            result.status = Result::Planned;
            return result;
        }

        const Outcome written = writeSettingGroups(connection, adapter.address, plan.groups);
        result.outcome = written;
        result.exitCode = reportWrite(written, run.dialogs);
        if (result.exitCode != ExitDone) {
            record(run, adapter, before.configuration, assignments, result);
            return result;
        }

        // The adapter asks for its new password from now on.
        if (assignments.values.contains(QStringLiteral("password")))
            cache.password = assignments.values.value(QStringLiteral("password"));
        std::optional<QString> fixed;
        if (plan.groups.network && !plan.groups.network->dhcp)
            fixed = addressText(plan.groups.network->address);
        else if (!assignments.touchesNetwork() && !before.configuration.dhcp)
            fixed = adapter.address;
        verify(run, connection, adapter, fixed, result);
        record(run, adapter, before.configuration, assignments, result);
        return result;
    }

    // Waits for the adapter to come back from its reboot and reads it again: every field written
    // must read as written.
    static void verify(Run& run, ModuleConnection& connection, const ResolvedAdapter& adapter,
                       const std::optional<QString>& fixed, Result& result)
    {
        result.status = Result::NotVerified;
        result.exitCode = ExitAdapterFailed;
        const std::optional<QString> back =
            awaitReturn(run, connection, adapter.address, fixed, result.mac);
        if (!back) {
            Utils::tell(Utils::cliText(TextId::CliNotBack)
                            .arg(std::chrono::duration_cast<std::chrono::seconds>(
                                     run.environment.timing.returnWait)
                                     .count()));
            return;
        }
        result.addressAfter = *back;
        const ConfigurationRead after = readConfiguration(connection, *back, everyQuery());
        if (const int failed = reportRead(after, run.dialogs); failed != ExitDone) {
            result.exitCode = failed;
            return;
        }
        if (reportUnreported(after.unreported))
            return;
        if (normalisedMac(after.configuration.mac) != normalisedMac(result.mac)) {
            Utils::tell(Utils::cliText(TextId::CliOtherMac)
                            .arg(*back, after.configuration.mac, result.mac));
            return;
        }
        bool verified = true;
        for (const Drift& change : result.changes) {
            const std::optional<QString> now = currentValue(after.configuration, change.key);
            if (now && sameValue(change.key, *now, change.wanted))
                continue;
            verified = false;
            const bool secret = change.key == u"password";
            Utils::tell(Utils::cliText(TextId::CliReadsOther)
                            .arg(change.key,
                                 secret ? QStringLiteral("***") : now.value_or(QString()),
                                 secret ? QStringLiteral("***") : change.wanted));
        }
        if (verified) {
            result.status = Result::Changed;
            result.exitCode = ExitDone;
        }
    }

    // Where the adapter answers again after its reboot: at the fixed address it was given, else
    // at its old address or at a new sender of heartbeats that has its MAC. Nothing when the
    // return wait ends first.
    static std::optional<QString> awaitReturn(Run& run, ModuleConnection& connection,
                                              const QString& address,
                                              const std::optional<QString>& fixed,
                                              const QString& mac)
    {
        const Timing& timing = run.environment.timing;
        const Clock::time_point rebooted = Clock::now();
        const Clock::time_point deadline = rebooted + timing.returnWait;
        // The adapter takes the reboot a moment after the command: an answer before is its last.
        pauseFor(timing.rebootPause);
        QSet<QString> others;
        while (Clock::now() < deadline) {
            QStringList candidates{fixed.value_or(address)};
            if (!fixed && run.board) {
                for (const QString& sender : run.board->heardSince(rebooted)) {
                    if (sender != address && !run.targetAddresses.contains(sender) &&
                        !others.contains(sender)) {
                        candidates.append(sender);
                    }
                }
            }
            for (const QString& candidate : candidates) {
                if (connection.connectModule(candidate) != Link::Success)
                    continue;
                connection.closeConnection();
                if (candidate == candidates.front())
                    return candidate;
                const ConfigurationRead there =
                    readConfiguration(connection, candidate, {SettingsQuery::Mac});
                if (there.outcome.succeeded() &&
                    normalisedMac(there.configuration.mac) == normalisedMac(mac)) {
                    return candidate;
                }
                others.insert(candidate);
            }
            pauseFor(timing.returnPollPause);
        }
        return std::nullopt;
    }

    // One line of the audit log for a write that was made, whatever became of it.
    static void record(Run& run, const ResolvedAdapter& adapter, const AdapterConfiguration& before,
                       const SettingAssignments& assignments, const Result& result)
    {
        if (!run.audit.isOpen())
            return;
        QJsonObject outcome =
            auditOutcome(statusKey(result.status), result.outcome.value_or(Outcome{}));
        outcome.insert(QStringLiteral("exit_code"), result.exitCode);
        if (!result.addressAfter.isEmpty())
            outcome.insert(QStringLiteral("address_after"), result.addressAfter);
        recordChange(run.audit, QStringLiteral("apply"), adapter, result.mac,
                     auditedValues(before, assignments.values.keys()),
                     auditedValues(assignments.values), outcome);
    }

    static void print(const ResolvedAdapter& adapter, const Result& result)
    {
        const QString label = adapterLabel(adapter);
        TextId status = TextId::CliApplyFailed;
        switch (result.status) {
        case Result::Unchanged:
            status = TextId::CliApplyUnchanged;
            break;
        case Result::Changed:
            status = TextId::CliApplyChanged;
            break;
        case Result::Planned:
            status = TextId::CliApplyPlanned;
            break;
        case Result::Failed:
            break;
        case Result::NotVerified:
            status = TextId::CliApplyNotVerified;
            break;
        }
        Utils::out() << Utils::cliText(status).arg(label) << '\n';
        for (const Drift& change : result.changes)
            Utils::out() << "  " << driftText(change) << '\n';
        Utils::out().flush();
        for (const QString& message : result.messages)
            Utils::tell(QStringLiteral("%1: %2").arg(label, message));
    }

    int summarise(const QList<ResolvedAdapter>& adapters, const QList<Result>& results,
                  bool planOnly)
    {
        std::map<Result::Status, int> counts;
        int exitCode = ExitDone;
        QJsonArray reports;
        for (qsizetype index = 0; index < adapters.size(); ++index) {
            const Result& result = results[index];
            ++counts[result.status];
            // A particular cause (password, not found, DIP switch) wins over a plain failure.
            if (result.exitCode != ExitDone &&
                (exitCode == ExitDone || exitCode == ExitAdapterFailed)) {
                exitCode = result.exitCode;
            }
            QJsonArray changes;
            for (const Drift& change : result.changes)
                changes.append(driftJson(change));
            QJsonObject report{
                {QStringLiteral("adapter"), adapterLabel(adapters[index])},
                {QStringLiteral("address"), adapters[index].address},
                {QStringLiteral("name"), adapters[index].name},
                {QStringLiteral("mac"), result.mac},
                {QStringLiteral("status"), statusKey(result.status)},
                {QStringLiteral("changes"), changes},
                {QStringLiteral("messages"), QJsonArray::fromStringList(result.messages)},
            };
            if (!result.addressAfter.isEmpty())
                report.insert(QStringLiteral("address_after"), result.addressAfter);
            if (result.outcome)
                report.insert(QStringLiteral("outcome"), outcomeJson(*result.outcome));
            if (result.status == Result::Failed)
                report.insert(QStringLiteral("exit_code"), result.exitCode);
            reports.append(report);
        }
        const auto count = [&counts](Result::Status status) {
            const auto found = counts.find(status);
            return found == counts.end() ? 0 : found->second;
        };
        if (json) {
            Utils::printJson(QJsonObject{
                {QStringLiteral("dry_run"), planOnly},
                {QStringLiteral("adapters"), reports},
                {QStringLiteral("summary"),
                 QJsonObject{{QStringLiteral("unchanged"), count(Result::Unchanged)},
                             {QStringLiteral("changed"), count(Result::Changed)},
                             {QStringLiteral("planned"), count(Result::Planned)},
                             {QStringLiteral("failed"), count(Result::Failed)},
                             {QStringLiteral("not_verified"), count(Result::NotVerified)}}},
            });
        } else {
            Utils::out() << Utils::cliText(TextId::CliApplySummary)
                                .arg(adapters.size())
                                .arg(count(Result::Unchanged))
                                .arg(count(Result::Changed))
                                .arg(count(Result::Planned))
                                .arg(count(Result::Failed))
                                .arg(count(Result::NotVerified))
                         << '\n'
                         << Qt::flush;
        }
        return exitCode;
    }
};

} // namespace

std::unique_ptr<Command> makeApplyCommand()
{
    return std::make_unique<Apply>();
}
