#include "cli/interrupt.h"

#include "cli/exitcode.h"
#include "cli/progress.h"
#include "cli/utils.h"

#include <QByteArray>
#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// What the handler touches: lock-free atomics, and what was made before it was installed.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
std::atomic<bool> stopRequested = false;
std::atomic<int> received = 0;
std::atomic<int> wakeWriter = -1;
QByteArray atOnce; // the line of a second signal, encoded beforehand

constexpr char Woken = 1;
constexpr char Quit = 0;

void onSignal(int signal)
{
    const int savedErrno = errno;
    int none = 0;
    received.compare_exchange_strong(none, signal);
    if (stopRequested.exchange(true)) {
        const ssize_t wrote =
            ::write(STDERR_FILENO, atOnce.constData(), static_cast<std::size_t>(atOnce.size()));
        static_cast<void>(wrote);
        ::_exit(128 + signal);
    }
    const ssize_t wrote = ::write(wakeWriter, &Woken, 1);
    static_cast<void>(wrote);
    errno = savedErrno;
}

sigset_t stopSignals()
{
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    return stopping;
}

} // namespace

Interrupts::Interrupts()
{
    stopRequested = false;
    received = 0;
    // Erased first: the progress line may stand where the line goes.
    atOnce = (::isatty(STDERR_FILENO) == 1 ? QByteArrayLiteral("\r\033[K") : QByteArray()) +
             Utils::cliText(TextId::CliStoppedAtOnce).toLocal8Bit() + '\n';
    if (::pipe2(wake, O_CLOEXEC) != 0)
        wake[0] = wake[1] = -1;
    wakeWriter = wake[1];
    const sigset_t stopping = stopSignals();
    // Blocked here before any thread of the command starts: they all inherit the mask.
    ::pthread_sigmask(SIG_BLOCK, &stopping, &savedMask);
    struct sigaction handler
    {};
    handler.sa_handler = &onSignal;
    handler.sa_flags = SA_RESTART;
    sigemptyset(&handler.sa_mask);
    ::sigaction(SIGINT, &handler, &savedInterrupt);
    ::sigaction(SIGTERM, &handler, &savedTerminate);
    watcher = std::thread([this] { watch(); });
}

Interrupts::~Interrupts()
{
    if (wake[1] >= 0) {
        const ssize_t wrote = ::write(wake[1], &Quit, 1);
        static_cast<void>(wrote);
    }
    watcher.join();
    // A signal that came meanwhile is taken by the handler here, while the pipe is still open.
    ::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    ::sigaction(SIGINT, &savedInterrupt, nullptr);
    ::sigaction(SIGTERM, &savedTerminate, nullptr);
    wakeWriter = -1;
    for (const int end : wake) {
        if (end >= 0)
            ::close(end);
    }
}

void Interrupts::watch()
{
    const sigset_t stopping = stopSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &stopping, nullptr);
    if (wake[0] < 0)
        return;
    for (;;) {
        char byte = Quit;
        const ssize_t got = ::read(wake[0], &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || byte == Quit)
            break;
        Utils::tell(TextId::CliInterruptFinishing);
    }
    // The handler runs on no other thread: once the watcher ends, the signals wait for the
    // destructor.
    ::pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
}

const std::atomic<bool>* Interrupts::stop() const
{
    return &stopRequested;
}

bool Interrupts::requested() const
{
    return stopRequested;
}

int Interrupts::exitCode() const
{
    if (!stopRequested)
        return ExitDone;
    return received == SIGTERM ? ExitTerminated : ExitInterrupted;
}

LeftState leftState(const TransactionResult& result)
{
    switch (result.interrupted) {
    case Interruption::BeforeWrite:
        return LeftState::NotTouched;
    case Interruption::AfterSave:
        return LeftState::SavedNotRestarted;
    case Interruption::BeforeReturn:
        return LeftState::NotVerified;
    case Interruption::None:
        break;
    }
    return LeftState::Done;
}

QString leftStateKey(LeftState state)
{
    switch (state) {
    case LeftState::NotTouched:
        return QStringLiteral("not-touched");
    case LeftState::SavedNotRestarted:
        return QStringLiteral("saved-not-restarted");
    case LeftState::NotVerified:
        return QStringLiteral("not-verified");
    case LeftState::Done:
        break;
    }
    return QStringLiteral("done");
}

void tellInterrupted(const QList<std::pair<QString, LeftState>>& adapters)
{
    QString told = Utils::cliText(TextId::CliInterruptedStates);
    for (const auto& [label, state] : adapters) {
        TextId line = TextId::CliLeftDone;
        switch (state) {
        case LeftState::NotTouched:
            line = TextId::CliLeftNotTouched;
            break;
        case LeftState::SavedNotRestarted:
            line = TextId::CliLeftSavedNotRestarted;
            break;
        case LeftState::NotVerified:
            line = TextId::CliLeftNotVerified;
            break;
        case LeftState::Done:
            break;
        }
        told += QStringLiteral("\n  ") + Utils::cliText(line).arg(label);
    }
    Utils::tell(told);
}
