#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <sys/types.h>

// A program run to its end as a script runs it: stdin empty and no terminal, stdout and stderr
// kept apart.
struct ChildRun
{
    int exitCode = -1; // -1 when it did not end in time or ended by a signal
    bool ended = false;
    QByteArray out;
    QByteArray err;
};

// Started with posix_spawn, not QProcess: Qt starts a child with clone(CLONE_VM), which
// ThreadSanitizer takes for a fork of the test itself, after which it stops the test at its
// next thread.
ChildRun runToEnd(const QString& program, const QStringList& arguments,
                  const QStringList& environment, std::chrono::milliseconds limit);

// The same, calling whileRunning with the child's process ID every few milliseconds until its
// output ends, as a test that sends it a signal at a moment it watches for.
ChildRun runToEnd(const QString& program, const QStringList& arguments,
                  const QStringList& environment, std::chrono::milliseconds limit,
                  const std::function<void(pid_t child)>& whileRunning);
