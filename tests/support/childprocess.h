#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>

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
