#include "cli/adaptercommand.h"

#include "cli/exitcode.h"
#include "cli/outcomereport.h"
#include "cli/utils.h"

#include <QJsonArray>

int AdapterCommand::execute(Session& session, const QCommandLineParser& parser)
{
    {
        // A secret typed before the adapter is looked for is asked for the adapter as named.
        const AskingAbout asking(parser.positionalArguments().value(0));
        if (const int refused = prepare(session, parser); refused != 0)
            return refused;
    }
    const ResolvedAdapter adapter = session.resolve(parser.positionalArguments().constFirst());
    if (adapter.exitCode != 0)
        return adapter.exitCode;
    const AskingAbout asking(adapterLabel(adapter));
    return executeAt(session, adapter, parser);
}

QString adapterLabel(const ResolvedAdapter& adapter)
{
    return adapter.name.isEmpty() ? adapter.address
                                  : QStringLiteral("%1 (%2)").arg(adapter.name, adapter.address);
}

Targets targetsOf(Session& session, const QStringList& named, bool all, int jobs)
{
    Targets targets;
    if (all) {
        const Discovery found = session.discover({}, jobs);
        if (found.heartbeatPortTaken) {
            Utils::tell(Utils::portTakenMessage(session.environment().heartbeatPort));
            targets.exitCode = ExitPortHeld;
        }
        for (const DeviceEntry& device : found.devices)
            targets.adapters.append({ExitDone, device.address, device.name});
        targets.unidentified = found.unidentified;
        if (targets.exitCode == ExitDone && targets.adapters.isEmpty() &&
            targets.unidentified.isEmpty()) {
            Utils::tell(TextId::CliNoneFound);
            targets.exitCode = ExitNotFound;
        }
        return targets;
    }
    const ResolvedAdapters resolved = session.resolve(named, jobs);
    targets.exitCode = resolved.exitCode;
    for (const ResolvedAdapter& adapter : resolved.adapters) {
        // The same adapter named twice, by address and by name, is worked on once.
        const bool known = std::any_of(
            targets.adapters.cbegin(), targets.adapters.cend(),
            [&](const ResolvedAdapter& other) { return other.address == adapter.address; });
        if (!known)
            targets.adapters.append(adapter);
    }
    return targets;
}

QJsonObject auditStarted(const TransactionResult& planned)
{
    QJsonArray touched;
    for (const TouchedSetting& setting : planned.plan.touched) {
        touched.append(QJsonObject{{QStringLiteral("setting"), setting.name},
                                   {QStringLiteral("current"), setting.current},
                                   {QStringLiteral("written"), setting.written}});
    }
    return {{QStringLiteral("status"), QStringLiteral("started")},
            {QStringLiteral("touched"), touched}};
}

QJsonObject auditOutcome(const QString& status, const Outcome& outcome)
{
    QJsonObject entry = outcomeJson(outcome);
    entry.insert(QStringLiteral("status"), status);
    return entry;
}

bool recordChange(AuditLog& audit, const QString& command, const ResolvedAdapter& adapter,
                  const QString& mac, const QJsonValue& before, const QJsonValue& after,
                  const QJsonObject& outcome)
{
    const bool written = audit.record(QJsonObject{
        {QStringLiteral("command"), command},
        {QStringLiteral("adapter"), adapterLabel(adapter)},
        {QStringLiteral("address"), adapter.address},
        {QStringLiteral("mac"), mac},
        {QStringLiteral("before"), before},
        {QStringLiteral("after"), after},
        {QStringLiteral("outcome"), outcome},
    });
    if (!written)
        Utils::tell(Utils::cliText(TextId::CliCannotLog).arg(adapterLabel(adapter)));
    return written;
}
