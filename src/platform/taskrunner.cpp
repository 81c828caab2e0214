#include "platform/taskrunner.h"

#include <QMetaObject>

TaskRunner::TaskRunner(QObject* parent) : QObject(parent) {}

TaskRunner::~TaskRunner()
{
    if (worker.joinable())
        worker.join();
}

bool TaskRunner::start(std::function<void()> task)
{
    if (busy)
        return false;
    busy = true;
    emit busyChanged(true);
    worker = std::thread([this, task = std::move(task)] {
        task();
        QMetaObject::invokeMethod(this, &TaskRunner::workerReturned, Qt::QueuedConnection);
    });
    return true;
}

void TaskRunner::workerReturned()
{
    // The task has returned: the worker only has to end, so this join does not block.
    worker.join();
    busy = false;
    emit busyChanged(false);
    emit finished();
}
