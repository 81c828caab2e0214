#include "cli/adaptercommand.h"
#include "cli/commands.h"
#include "cli/exitcode.h"
#include "cli/outcomereport.h"
#include "cli/settingkeys.h"
#include "cli/utils.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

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
        keepsAuditLog = true;
    }

private:
    SettingAssignments assignments;

    int prepare(Session& session, const QCommandLineParser& parser) override
    {
        assignments = parseAssignments(parser.positionalArguments().mid(1), settingKeys());
        if (!assignments.error.isEmpty()) {
            Utils::tell(assignments.error);
            return ExitUsage;
        }
        if (const QString refusal = refusalOfValues(assignments, session.connection());
            !refusal.isEmpty()) {
            Utils::tell(refusal);
            return ExitUsage;
        }
        return ExitDone;
    }

    int executeAt(Session& session, const ResolvedAdapter& adapter,
                  const QCommandLineParser&) override
    {
        // What is not given stays as it is: the groups touched are read first.
        QList<SettingsQuery> queries = queriesOfGroups(
            assignments.touchesNetwork(), assignments.touchesSerial(), assignments.touchesAction());
        // The log names the adapter by its MAC.
        if (audit.isOpen())
            queries.append(SettingsQuery::Mac);
        const ConfigurationRead current =
            readConfiguration(session.connection(), adapter.address, queries);
        if (const int failed = reportRead(current, session.dialogs()); failed != ExitDone)
            return failed;
        if (reportUnreported(current.unreported)) {
            Utils::tell(TextId::CliNothingWrittenUnreported);
            return ExitAdapterFailed;
        }
        const PlannedWrite plan =
            planWrite(assignments, current.configuration, session.connection());
        if (!plan.refusal.isEmpty()) {
            Utils::tell(plan.refusal);
            return ExitUsage;
        }
        const Outcome outcome =
            writeSettingGroups(session.connection(), adapter.address, plan.groups);
        if (audit.isOpen()) {
            const bool stored = outcome.succeeded() && outcome.notStored.isEmpty();
            recordChange(audit, QStringLiteral("set"), adapter, current.configuration.mac,
                         auditedValues(current.configuration, assignments.values.keys()),
                         auditedValues(assignments.values),
                         auditOutcome(stored ? QStringLiteral("changed") : QStringLiteral("failed"),
                                      outcome));
        }
        if (json) {
            Utils::printJson(QJsonObject{
                {QStringLiteral("address"), adapter.address},
                {QStringLiteral("changed"),
                 QJsonArray::fromStringList(outcome.succeeded() ? assignments.values.keys()
                                                                : QStringList())},
                {QStringLiteral("outcome"), outcomeJson(outcome)},
            });
        }
        if (const int failed = reportWrite(outcome, session.dialogs()); failed != ExitDone)
            return failed;
        if (!json) {
            Utils::out() << Utils::cliText(TextId::CliSettingsChanged)
                                .arg(adapterLabel(adapter),
                                     assignments.values.keys().join(QStringLiteral(", ")))
                         << '\n'
                         << Qt::flush;
        }
        return ExitDone;
    }
};

} // namespace

std::unique_ptr<Command> makeSetCommand()
{
    return std::make_unique<Set>();
}
