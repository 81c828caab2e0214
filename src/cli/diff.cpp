#include "cli/commands.h"
#include "cli/exitcode.h"
#include "cli/outcomereport.h"
#include "cli/profilecommand.h"
#include "cli/session.h"
#include "cli/settingsview.h"
#include "cli/utils.h"
#include "settings/profile.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

class Diff : public ProfileCommand
{
public:
    Diff()
    {
        name = QStringLiteral("diff");
        description = TextId::CliDiffDescription;
    }

private:
    int execute(Session& session, const QCommandLineParser& parser) override
    {
        Fleet fleet;
        if (const int refused = prepareFleet(session, parser, fleet); refused != ExitDone)
            return refused;

        // Each adapter is read over a connection of its own; the drift is printed in the order
        // the adapters were named or found, each adapter's messages with it.
        SharedDialogs shared(session.dialogs());
        const Environment environment{session.environment(), session.connection().charset(),
                                      session.dialogs(), shared};
        const QList<Comparison> comparisons = forEachAdapter<Comparison>(
            fleet.adapters, fleet.jobs,
            [&](const ResolvedAdapter& adapter) {
                return compare(environment, adapter, fleet.profile);
            },
            [](const ResolvedAdapter&, const Comparison&) {});

        int exitCode = ExitDone;
        QJsonArray reports;
        for (qsizetype index = 0; index < fleet.adapters.size(); ++index) {
            const ResolvedAdapter& adapter = fleet.adapters[index];
            const Comparison& compared = comparisons[index];
            QJsonObject report{{QStringLiteral("address"), adapter.address},
                               {QStringLiteral("name"), adapter.name}};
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
                for (const Drift& one : compared.drift)
                    Utils::out() << adapterLabel(adapter) << ": " << driftText(one) << '\n';
                Utils::out().flush();
            }
            for (const QString& message : compared.messages)
                Utils::tell(message);
        }
        if (const int unidentified = reportUnidentified(fleet, reports);
            unidentified != ExitDone && exitCode == ExitDone)
            exitCode = unidentified;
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
        QStringList messages;
    };

    struct Environment
    {
        const CliEnvironment& settings;
        const LocaleCharset& charset;
        CliDialogs& dialogs; // for what the failures of a password say
        SharedDialogs& shared;
    };

    static Comparison compare(const Environment& environment, const ResolvedAdapter& adapter,
                              const Profile& profile)
    {
        Utils::MessageCapture capture;
        SelectedDevice cache;
        ModuleConnection connection(environment.shared, cache, environment.charset,
                                    environment.settings.timing, environment.settings.commandPort);
        Comparison compared = compareOver(connection, environment.dialogs, adapter, profile);
        compared.messages = capture.messages;
        return compared;
    }

    static Comparison compareOver(ModuleConnection& connection, const CliDialogs& dialogs,
                                  const ResolvedAdapter& adapter, const Profile& profile)
    {
        Comparison compared;
        const ConfigurationRead read = readConfiguration(connection, adapter.address, everyQuery());
        if (!read.outcome.succeeded()) {
            compared.exitCode = reportOutcome(read.outcome, dialogs);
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
