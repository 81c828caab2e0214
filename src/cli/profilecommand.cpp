#include "cli/profilecommand.h"

#include "cli/exitcode.h"
#include "discovery/heartbeatlistener.h"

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
    std::optional<Profile> profile = loadProfile(arguments.first(), session.connection());
    if (!profile)
        return ExitUsage;
    Targets targets = targetsOf(session, arguments.mid(1), parser.isSet(all), *workers);
    if (targets.exitCode != ExitDone)
        return targets.exitCode;
    fleet = {std::move(*profile), std::move(targets.adapters), *workers};
    return ExitDone;
}
