#pragma once

#include "settings/settingtransaction.h"

#include <QString>
#include <map>
#include <mutex>

// The one line on stderr that tells how a long wait goes, rewritten in place (a carriage return
// and an erase to the end of the line). It shows only while stderr is a terminal and the output
// is not JSON, and it is erased before anything else is written to stdout or stderr, so that it
// never mixes with results or messages: the writers of Utils erase it.
class Progress
{
public:
    // Whether the line may show: not with --json, and only while stderr is a terminal.
    static void allow(bool allowed);
    static bool allowed();
    // Shows the line in place of the one shown, cut to the terminal's width.
    static void show(const QString& line);
    // Erases the line shown, if any.
    static void clear();
    // The same for a writer that holds the lock of stderr already.
    static void eraseHeld();
};

// While one lives, no progress shows, and the line shown is erased: a question stands alone on
// its line until it is answered.
class ProgressPause
{
public:
    ProgressPause();
    ~ProgressPause();
    ProgressPause(const ProgressPause&) = delete;
    ProgressPause& operator=(const ProgressPause&) = delete;
};

// How the adapters of one command go, while it lives: one adapter at a time shows its steps,
// "127.0.0.2: writing… restarting… verifying…"; many at once are summed up in one line,
// "apply: 3 of 32 done, 5 writing". Thread-safe. The line is erased when it goes.
class AdapterProgress
{
public:
    AdapterProgress(const QString& command, qsizetype total, bool oneAtATime);
    ~AdapterProgress();
    AdapterProgress(const AdapterProgress&) = delete;
    AdapterProgress& operator=(const AdapterProgress&) = delete;

    void step(const QString& adapter, TransactionPhase phase);
    void finished(const QString& adapter);

private:
    void showLocked(const QString& adapter);

    std::mutex lock;
    QString command;
    qsizetype total;
    bool oneAtATime;
    qsizetype done = 0;
    std::map<QString, QString> steps; // of the adapters under way
};

// "Listening for heartbeats… N heard", for a listen's count of senders.
void showListening(qsizetype heard);

// The words of a step for the progress line.
QString phaseText(TransactionPhase phase);
