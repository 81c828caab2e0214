#pragma once

#include "cli/command.h"
#include "cli/session.h"
#include "link/outcome.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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

// The adapters a command about many is to work on: those named, or every adapter a search finds.
// The exit code is not ExitDone when one named was not found or the search could not listen,
// which has been told.
struct Targets
{
    int exitCode = 0;
    QList<ResolvedAdapter> adapters;
};
Targets targetsOf(Session& session, const QStringList& named, bool all);

// The outcome of a change for the audit log: its status and what the write did.
QJsonObject auditOutcome(const QString& status, const Outcome& outcome);
// Appends the change to the log; tells the user when it could not be written.
void recordChange(AuditLog& audit, const QString& command, const ResolvedAdapter& adapter,
                  const QString& mac, const QJsonValue& before, const QJsonValue& after,
                  const QJsonObject& outcome);

// Works on the adapters, up to jobs at once, each on a thread of its own that takes the next
// adapter when it is done with one. finished is told of each result as it comes, one at a time;
// the results keep the order of the adapters.
template<typename Result>
QList<Result> forEachAdapter(const QList<ResolvedAdapter>& adapters, int jobs,
                             const std::function<Result(const ResolvedAdapter&)>& work,
                             const std::function<void(const ResolvedAdapter&, const Result&)>& finished)
{
    QList<std::optional<Result>> results(adapters.size());
    std::mutex telling;
    std::atomic<qsizetype> next = 0;
    const auto worker = [&] {
        for (qsizetype index = next++; index < adapters.size(); index = next++) {
            Result result = work(adapters[index]);
            std::lock_guard lock(telling);
            finished(adapters[index], result);
            results[index] = std::move(result);
        }
    };
    const int threads = std::clamp(jobs, 1, static_cast<int>(std::max<qsizetype>(adapters.size(), 1)));
    std::vector<std::thread> others;
    for (int thread = 1; thread < threads; ++thread)
        others.emplace_back(worker);
    worker();
    for (std::thread& other : others)
        other.join();
    QList<Result> ordered;
    for (std::optional<Result>& result : results)
        ordered.append(std::move(*result));
    return ordered;
}
