#include "cli/profilecommand.h"

#include "cli/exitcode.h"
#include "discovery/heartbeatlistener.h"

#include <QJsonObject>

ProfileCommand::ProfileCommand()
{
    positionalSyntax = QStringLiteral("PROFILE (ADAPTER...|--all)");
    minimumPositionals = 1;
    maximumPositionals = -1;
    options = {all, jobs};
    takesPassword = true;
}

int ProfileCommand::prepareFleet(Session& session, const QCommandLineParser& parser,
                                 Fleet& fleet) const
{
    const QStringList arguments = parser.positionalArguments();
    if ((arguments.size() > 1) == parser.isSet(all)) {
        Utils::tell(TextId::CliAdaptersOrAll);
        return ExitUsage;
    }
    const std::optional<int> workers =
        numberOption(parser, jobs, 1, MaxHeardDevices, Session::DefaultJobs);
    if (!workers)
        return ExitUsage;
    ProfileRead read = loadProfile(arguments.first(), session.connection());
    if (!read.profile) {
        Utils::tell(read.error);
        return ExitUsage;
    }
    std::optional<Profile>& profile = read.profile;
    Targets targets = targetsOf(session, arguments.mid(1), parser.isSet(all), *workers);
    if (targets.exitCode != ExitDone)
        return targets.exitCode;
    // A common fixed address would put every adapter on it.
    if (profile->common.count(SettingKey::Ip) > 0 && targets.adapters.size() > 1) {
        Utils::tell(QStringLiteral("%1: %2").arg(arguments.first(),
                                                 Utils::cliText(TextId::CliProfileCommonAddress)));
        return ExitUsage;
    }
    fleet = {std::move(*profile), std::move(targets.adapters), *workers,
             std::move(targets.unidentified)};
    return ExitDone;
}

int ProfileCommand::reportUnidentified(const Fleet& fleet, QJsonArray& reports)
{
    for (const QString& address : fleet.unidentified) {
        Utils::tell(Utils::cliText(TextId::CliNotIdentified).arg(address));
        reports.append(QJsonObject{{QStringLiteral("address"), address},
                                   {QStringLiteral("status"), QStringLiteral("unidentified")}});
    }
    return fleet.unidentified.isEmpty() ? ExitDone : ExitAdapterFailed;
}
