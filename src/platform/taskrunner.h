#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <thread>

// The one adapter task of the process. Every task that talks to an adapter from a worker thread
// is started here, so at most one runs at a time: a start while a task runs is refused, never
// waited for. The worker is joined on the runner's thread only after its task has returned, so
// that thread never waits for a worker that may itself be waiting for it in a hand-over.
class TaskRunner : public QObject
{
    Q_OBJECT

public:
    explicit TaskRunner(QObject* parent = nullptr);
    // Joins a worker still running; the owner ends the process instead while one may be waiting
    // in a hand-over to this thread.
    ~TaskRunner() override;

    // From the runner's thread: busyChanged(true) is emitted, then the task starts on a new
    // worker thread. False, and nothing started, while a task runs.
    bool start(std::function<void()> task);
    // From any thread: a task has been started and its worker not yet joined.
    bool running() const { return busy; }

signals:
    // true before the worker starts; false once it has been joined, right before finished().
    void busyChanged(bool busy);
    // Queued to the runner's thread after the task returned and its worker was joined.
    void finished();

private:
    void workerReturned();

    std::thread worker;
    std::atomic<bool> busy{false};
};
