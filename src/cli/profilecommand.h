#pragma once

#include "cli/adaptercommand.h"
#include "cli/command.h"
#include "cli/utils.h"
#include "settings/profile.h"

#include <QJsonArray>

// A command that holds adapters against a profile: PROFILE (ADAPTER...|--all) [--jobs N].
class ProfileCommand : public Command
{
protected:
    ProfileCommand();

    // What the command works on.
    struct Fleet
    {
        Profile profile;
        QList<ResolvedAdapter> adapters;
        int jobs = 1;
        QStringList unidentified; // heard, but not identified: never to be passed over silently
    };
    // Tells of each adapter heard but not identified, and adds it to the JSON reports; the exit
    // code for them, ExitDone when there were none.
    static int reportUnidentified(const Fleet& fleet, QJsonArray& reports);
    // Reads the profile, then finds the adapters; the exit code is not ExitDone, after telling
    // why, when the arguments, the profile or the search do not allow the run. A profile that
    // cannot be used stops it before any adapter is asked anything.
    int prepareFleet(Session& session, const QCommandLineParser& parser, Fleet& fleet) const;

    const QCommandLineOption all{QStringLiteral("all"), Utils::cliText(TextId::CliOptionAll)};
    const QCommandLineOption jobs{QStringLiteral("jobs"),
                                  Utils::cliText(TextId::CliOptionJobsAtOnce), QStringLiteral("N")};
};
