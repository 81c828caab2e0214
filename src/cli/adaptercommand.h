#pragma once

#include "cli/command.h"
#include "cli/parallel.h"
#include "cli/session.h"
#include "link/outcome.h"
#include "settings/settingtransaction.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <functional>

// A command about one adapter, named by the first positional argument.
class AdapterCommand : public Command
{
protected:
    AdapterCommand() { takesPassword = true; }

    int execute(Session& session, const QCommandLineParser& parser) final;
    // Runs once the adapter was found at the address.
    virtual int executeAt(Session& session, const ResolvedAdapter& adapter,
                          const QCommandLineParser& parser) = 0;
    // Checks the arguments before the adapter is looked for; a non-zero exit code ends the command
    // with nothing sent.
    virtual int prepare(Session&, const QCommandLineParser&) { return 0; }
};

// The name of the adapter for a message: its name when a search found it, else its address.
QString adapterLabel(const ResolvedAdapter& adapter);

// The adapters a command about many is to work on: those named, all found by one search, or every
// adapter a search finds; the search identifies up to jobs at once. The exit code is not ExitDone
// when one named was not found or the search could not listen, which has been told.
struct Targets
{
    int exitCode = 0;
    QList<ResolvedAdapter> adapters;
    QStringList unidentified; // heard by the search of --all, but not identified
};
Targets targetsOf(Session& session, const QStringList& named, bool all, int jobs);

// The line written ahead of a change: status "started" and what else the write touches.
QJsonObject auditStarted(const TransactionResult& planned);
// The outcome of a change for the audit log: its status and what the write did.
QJsonObject auditOutcome(const QString& status, const Outcome& outcome);
// Appends the change to the log; tells the user, and gives false, when it could not be written.
bool recordChange(AuditLog& audit, const QString& command, const ResolvedAdapter& adapter,
                  const QString& mac, const QJsonValue& before, const QJsonValue& after,
                  const QJsonObject& outcome);

// Works on the adapters, up to jobs at once (see inParallel); the questions of each adapter's
// work name it.
template <typename Result>
QList<Result>
forEachAdapter(const QList<ResolvedAdapter>& adapters, int jobs,
               const std::function<Result(const ResolvedAdapter&)>& work,
               const std::function<void(const ResolvedAdapter&, const Result&)>& finished)
{
    return inParallel<ResolvedAdapter, Result>(
        adapters, jobs,
        [&work](const ResolvedAdapter& adapter) {
            const AskingAbout asking(adapterLabel(adapter));
            return work(adapter);
        },
        finished);
}
