#pragma once

#include "settings/settingtransaction.h"

#include <QList>
#include <QString>
#include <atomic>
#include <csignal>
#include <thread>
#include <utility>

// While one lives, SIGINT and SIGTERM no longer end the program: they ask the writes under way
// to stop at their next stopping point (see TransactionContext::stop), and the user is told so.
// A second one ends the program at once, after one line that says so. Only one lives at a time.
//
// The handler only sets an atomic, writes a byte to a pipe and, the second time, writes the
// line prepared beforehand and ends the process: all of it async-signal-safe. The signals are
// blocked in every thread but a watcher of its own, started with it, so that no other thread's
// wait on a socket is cut short; the watcher reads the pipe and tells the user.
class Interrupts
{
public:
    Interrupts();
    ~Interrupts();
    Interrupts(const Interrupts&) = delete;
    Interrupts& operator=(const Interrupts&) = delete;

    const std::atomic<bool>* stop() const;
    bool requested() const;
    // 130 after SIGINT, 143 after SIGTERM, 0 while none came.
    int exitCode() const;

private:
    void watch();

    int wake[2] = {-1, -1};
    sigset_t savedMask{};
    struct sigaction savedInterrupt
    {};
    struct sigaction savedTerminate
    {};
    std::thread watcher;
};

// What an interrupt left an adapter in.
enum class LeftState
{
    NotTouched,        // nothing was written: stopped before its write, or never started
    SavedNotRestarted, // saved; the settings wait for a restart
    NotVerified,       // restarted; not waited for nor read again
    Done,              // its work ended on its own, however it went
};

LeftState leftState(const TransactionResult& result);
// The state in the JSON documents and the log: "not-touched", "saved-not-restarted",
// "not-verified" or "done".
QString leftStateKey(LeftState state);
// Tells on stderr that the run was interrupted and what each adapter, by its label, was left in.
void tellInterrupted(const QList<std::pair<QString, LeftState>>& adapters);
