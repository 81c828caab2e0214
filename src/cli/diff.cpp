#include "cli/adaptercommand.h"
#include "cli/commands.h"
#include "cli/exitcode.h"
#include "cli/outcomereport.h"
#include "cli/profile.h"
#include "cli/session.h"
#include "cli/settingkeys.h"
#include "cli/utils.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// The adapters a profile command is about: those named, or every adapter a search finds.
struct Targets
{
    int exitCode = ExitDone;
    QList<ResolvedAdapter> adapters;
};

Targets targetsOf(Session& session, const QStringList& named, bool all)
{
    Targets targets;
    if (all) {
        const Discovery found = session.discover({}, Session::DefaultJobs);
        if (found.heartbeatPortTaken) {
            Utils::tell(Utils::portTakenMessage(session.environment().heartbeatPort));
            targets.exitCode = ExitPortHeld;
        }
        for (const DeviceEntry& device : found.devices)
            targets.adapters.append({ExitDone, device.address, device.name});
        return targets;
    }
    for (const QString& adapter : named) {
        const ResolvedAdapter resolved = session.resolve(adapter);
        if (resolved.exitCode != ExitDone) {
            targets.exitCode = resolved.exitCode;
            return targets;
        }
        targets.adapters.append(resolved);
    }
    return targets;
}

class Diff : public Command
{
public:
    Diff()
    {
        name = QStringLiteral("diff");
        description = TextId::CliDiffDescription;
        positionalSyntax = QStringLiteral("PROFILE (ADAPTER...|--all)");
        minimumPositionals = 1;
        maximumPositionals = -1;
        options = {all};
        takesPassword = true;
    }

private:
    const QCommandLineOption all{QStringLiteral("all"), Utils::cliText(TextId::CliOptionAll)};

    int execute(Session& session, const QCommandLineParser& parser) override
    {
        const QStringList arguments = parser.positionalArguments();
        if ((arguments.size() > 1) == parser.isSet(all)) {
            Utils::tell(TextId::CliAdaptersOrAll);
            return ExitUsage;
        }
        QFile file(arguments.first());
        if (!file.open(QIODevice::ReadOnly)) {
            Utils::tell(
                Utils::cliText(TextId::CliCannotReadFile).arg(file.fileName(), file.errorString()));
            return ExitUsage;
        }
        const ProfileRead read = readProfile(file.readAll(), session.connection());
        if (!read.profile) {
            Utils::tell(QStringLiteral("%1: %2").arg(file.fileName(), read.error));
            return ExitUsage;
        }
        const Targets targets = targetsOf(session, arguments.mid(1), parser.isSet(all));
        if (targets.exitCode != ExitDone)
            return targets.exitCode;

        int exitCode = ExitDone;
        QJsonArray reports;
        for (const ResolvedAdapter& adapter : targets.adapters) {
            QJsonObject report{{QStringLiteral("address"), adapter.address},
                               {QStringLiteral("name"), adapter.name}};
            const Comparison compared = compare(session, adapter, *read.profile);
            if (compared.exitCode != ExitDone) {
                report.insert(QStringLiteral("exit_code"), compared.exitCode);
                exitCode = exitCode == ExitDone || exitCode == ExitAdapterFailed ? compared.exitCode
                                                                                 : exitCode;
            } else if (!compared.drift.isEmpty() && exitCode == ExitDone) {
                exitCode = ExitAdapterFailed;
            }
            report.insert(QStringLiteral("mac"), compared.mac);
            report.insert(QStringLiteral("drift"), compared.drift);
            reports.append(report);
            if (!json) {
                for (const QJsonValue& drift : compared.drift) {
                    Utils::out() << QStringLiteral("%1: %2: %3 -> %4\n")
                                        .arg(adapterLabel(adapter),
                                             drift[QStringLiteral("key")].toString(),
                                             drift[QStringLiteral("current")].toString(),
                                             drift[QStringLiteral("wanted")].toString());
                }
            }
        }
        if (json)
            Utils::printJson(QJsonObject{{QStringLiteral("adapters"), reports}});
        Utils::out().flush();
        return exitCode;
    }

    struct Comparison
    {
        int exitCode = ExitDone;
        QString mac;
        QJsonArray drift;
    };

    static Comparison compare(Session& session, const ResolvedAdapter& adapter,
                              const Profile& profile)
    {
        Comparison compared;
        const ConfigurationRead read =
            readConfiguration(session.connection(), adapter.address, everyQuery());
        if (!read.outcome.succeeded()) {
            compared.exitCode = reportOutcome(read.outcome, session.dialogs());
            Utils::tell(Utils::cliText(TextId::CliNotCompared).arg(adapterLabel(adapter)));
            return compared;
        }
        compared.mac = read.configuration.mac;
        if (reportUnreported(read.unreported)) {
            Utils::tell(Utils::cliText(TextId::CliNotCompared).arg(adapterLabel(adapter)));
            compared.exitCode = ExitAdapterFailed;
            return compared;
        }
        const QMap<QString, QString> wanted = profile.valuesFor(read.configuration.mac);
        for (auto value = wanted.cbegin(); value != wanted.cend(); ++value) {
            const std::optional<QString> current = currentValue(read.configuration, value.key());
            if (!current || sameValue(value.key(), *current, value.value()))
                continue;
            const bool secret = value.key() == u"password";
            compared.drift.append(QJsonObject{
                {QStringLiteral("key"), value.key()},
                {QStringLiteral("current"), secret ? QStringLiteral("***") : *current},
                {QStringLiteral("wanted"), secret ? QStringLiteral("***") : value.value()}});
        }
        return compared;
    }
};

} // namespace

std::unique_ptr<Command> makeDiffCommand()
{
    return std::make_unique<Diff>();
}
