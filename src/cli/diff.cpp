#include "cli/adaptercommand.h"
#include "cli/commands.h"
#include "cli/exitcode.h"
#include "cli/outcomereport.h"
#include "cli/profile.h"
#include "cli/session.h"
#include "cli/settingkeys.h"
#include "cli/utils.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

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
        const std::optional<Profile> profile =
            loadProfile(arguments.first(), session.connection());
        if (!profile)
            return ExitUsage;
        const Targets targets = targetsOf(session, arguments.mid(1), parser.isSet(all));
        if (targets.exitCode != ExitDone)
            return targets.exitCode;

        int exitCode = ExitDone;
        QJsonArray reports;
        for (const ResolvedAdapter& adapter : targets.adapters) {
            QJsonObject report{{QStringLiteral("address"), adapter.address},
                               {QStringLiteral("name"), adapter.name}};
            const Comparison compared = compare(session, adapter, *profile);
            if (compared.exitCode != ExitDone) {
                report.insert(QStringLiteral("exit_code"), compared.exitCode);
                exitCode = exitCode == ExitDone || exitCode == ExitAdapterFailed ? compared.exitCode
                                                                                 : exitCode;
            } else if (!compared.drift.isEmpty() && exitCode == ExitDone) {
                exitCode = ExitAdapterFailed;
            }
            report.insert(QStringLiteral("mac"), compared.mac);
            QJsonArray drift;
            for (const Drift& one : compared.drift)
                drift.append(driftJson(one));
            report.insert(QStringLiteral("drift"), drift);
            reports.append(report);
            if (!json) {
                for (const Drift& drift : compared.drift)
                    Utils::out() << adapterLabel(adapter) << ": " << driftText(drift) << '\n';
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
        QList<Drift> drift;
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
        compared.drift = driftOf(read.configuration, profile.valuesFor(read.configuration.mac));
        return compared;
    }
};

} // namespace

std::unique_ptr<Command> makeDiffCommand()
{
    return std::make_unique<Diff>();
}
