#include "cli/progress.h"

#include "cli/utils.h"

#include <atomic>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

std::atomic<bool> permitted = false;
std::atomic<int> paused = 0;
// Guarded by the lock of stderr.
bool shown = false;

// The line cut to the terminal's width: a longer one would wrap, and the carriage return would
// no longer take it back. East Asian characters take two columns.
QString fitted(const QString& line)
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col < 2)
        return line;
    const int room = size.ws_col - 1;
    int used = 0;
    for (qsizetype index = 0; index < line.size(); ++index) {
        used += line[index].unicode() >= 0x1100 ? 2 : 1;
        if (used > room)
            return line.left(index);
    }
    return line;
}

void writeAll(const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t wrote = ::write(STDERR_FILENO, bytes.constData() + sent,
                                      static_cast<std::size_t>(bytes.size() - sent));
        if (wrote <= 0)
            return;
        sent += wrote;
    }
}

} // namespace

void Progress::allow(bool allowed)
{
    permitted = allowed && ::isatty(STDERR_FILENO) == 1;
}

bool Progress::allowed()
{
    return permitted;
}

void Progress::show(const QString& line)
{
    if (!permitted)
        return;
    // The writer erases the line shown and holds stderr while the new one is written.
    Utils::Writer errors = Utils::err();
    if (paused > 0)
        return;
    errors.flush();
    writeAll(fitted(line).toLocal8Bit());
    shown = true;
}

void Progress::clear()
{
    if (permitted) {
        const Utils::Writer errors = Utils::err(); // which erases the line
    }
}

ProgressPause::ProgressPause()
{
    ++paused;
    Progress::clear();
}

ProgressPause::~ProgressPause()
{
    --paused;
}

void Progress::eraseHeld()
{
    if (!shown)
        return;
    writeAll(QByteArrayLiteral("\r\033[K"));
    shown = false;
}

void showListening(qsizetype heard)
{
    Progress::show(Utils::cliText(TextId::CliProgressListening).arg(heard));
}

QString phaseText(TransactionPhase phase)
{
    switch (phase) {
    case TransactionPhase::Reading:
        return Utils::cliText(TextId::CliProgressReading);
    case TransactionPhase::Writing:
        return Utils::cliText(TextId::CliProgressWriting);
    case TransactionPhase::Restarting:
        return Utils::cliText(TextId::CliProgressRestarting);
    case TransactionPhase::Returning:
        return Utils::cliText(TextId::CliProgressReturning);
    case TransactionPhase::Verifying:
        break;
    }
    return Utils::cliText(TextId::CliProgressVerifying);
}

AdapterProgress::AdapterProgress(const QString& command, qsizetype total, bool oneAtATime)
    : command(command), total(total), oneAtATime(oneAtATime)
{}

AdapterProgress::~AdapterProgress()
{
    Progress::clear();
}

void AdapterProgress::step(const QString& adapter, TransactionPhase phase)
{
    if (!Progress::allowed())
        return;
    const std::lock_guard held(lock);
    QString& shown = steps[adapter];
    shown += (shown.isEmpty() ? QString() : QStringLiteral(" ")) + phaseText(phase);
    showLocked(adapter);
}

void AdapterProgress::finished(const QString& adapter)
{
    if (!Progress::allowed())
        return;
    const std::lock_guard held(lock);
    steps.erase(adapter);
    ++done;
    if (oneAtATime)
        Progress::clear();
    else
        showLocked(adapter);
}

void AdapterProgress::showLocked(const QString& adapter)
{
    if (oneAtATime) {
        Progress::show(adapter + QStringLiteral(": ") + steps[adapter]);
        return;
    }
    Progress::show(Utils::cliText(TextId::CliProgressFleet)
                       .arg(command)
                       .arg(done)
                       .arg(total)
                       .arg(static_cast<qsizetype>(steps.size())));
}
