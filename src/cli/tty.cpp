#include "cli/adaptercommand.h"
#include "cli/commands.h"
#include "cli/exitcode.h"
#include "cli/outcomereport.h"
#include "cli/ptylink.h"
#include "cli/settingsview.h"
#include "cli/utils.h"
#include "link/dataconnection.h"
#include "link/timing.h"
#include "settings/currentsettings.h"
#include "settings/serialsettings.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Between two attempts to reach an adapter that went away: short first steps for a network that
// hiccupped, then at most this cap, so that a returning adapter is looked for within a tenth of a
// second. The opening itself then waits its greeting pause (1 s at the adapters' timing) for what
// the module says first, so data flows again about 1.1 s after the adapter's return: the cap is
// what is ours of that, and a look that is refused costs next to nothing.
constexpr milliseconds FirstRetry{50};
constexpr milliseconds LongestRetry{100};
// A look is only a TCP connect; an adapter that is away leaves it unanswered, and the opening's
// own connect wait is far too long to look often.
constexpr milliseconds LookWait{250};
// How often the line settings of the program on the terminal are looked at.
constexpr milliseconds LineCheck{250};

int stopPipe[2] = {-1, -1};
volatile std::sig_atomic_t stopSignal = 0;

void onStopSignal(int signal)
{
    const int savedErrno = errno;
    stopSignal = signal;
    const char byte = 1;
    const ssize_t wrote = ::write(stopPipe[1], &byte, 1);
    static_cast<void>(wrote);
    errno = savedErrno;
}

// SIGINT and SIGTERM end the bridge at its next turn, through a pipe its poll watches.
class StopSignals
{
public:
    StopSignals()
    {
        if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            stopPipe[0] = stopPipe[1] = -1;
        stopSignal = 0;
        struct sigaction handler
        {};
        handler.sa_handler = &onStopSignal;
        sigemptyset(&handler.sa_mask);
        ::sigaction(SIGINT, &handler, &savedInterrupt);
        ::sigaction(SIGTERM, &handler, &savedTerminate);
    }
    ~StopSignals()
    {
        ::sigaction(SIGINT, &savedInterrupt, nullptr);
        ::sigaction(SIGTERM, &savedTerminate, nullptr);
        for (int& end : stopPipe) {
            if (end >= 0)
                ::close(end);
            end = -1;
        }
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    int descriptor() const { return stopPipe[0]; }
    bool requested() const { return stopSignal != 0; }

private:
    struct sigaction savedInterrupt
    {};
    struct sigaction savedTerminate
    {};
};

// Whether something accepts a TCP connection at the address within the wait.
bool answers(const QString& address, std::uint16_t port)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &peer.sin_addr) != 1)
        return false;
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    bool connected = ::connect(probe, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd watched{probe, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        connected = ::poll(&watched, 1, static_cast<int>(LookWait.count())) == 1 &&
                    ::getsockopt(probe, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(probe);
    return connected;
}

// Keeps the bytes of the program from putting the module into command mode: a "$$$" that
// follows quiet goes with its third "$" after the module's guard time, as data.
class DollarGuard
{
public:
    explicit DollarGuard(DataConnection& data) : data(data) {}

    LinkResult send(const QByteArray& bytes)
    {
        QByteArray pending;
        for (const char byte : bytes) {
            const Clock::time_point now = Clock::now();
            if (dollars > 0 && now - runStart >= DataModeGuard)
                dollars = 0;
            if (byte != '$') {
                dollars = 0;
            } else if (dollars == 0) {
                if (pending.isEmpty() && now - lastSent >= DataModeGuard) {
                    dollars = 1;
                    runStart = now;
                }
            } else if (dollars == 1) {
                dollars = 2;
            } else {
                if (const LinkResult result = flush(pending); result != Link::Success)
                    return result;
                if (!told) {
                    told = true;
                    Utils::tell(TextId::CliConsoleDollarsApart);
                }
                std::this_thread::sleep_until(runStart + DollarSpacing);
                dollars = 1;
                runStart = Clock::now();
            }
            pending += byte;
        }
        return flush(pending);
    }

    // A new connection: its first data counts as after quiet.
    void restart()
    {
        dollars = 0;
        lastSent = {};
    }

private:
    LinkResult flush(QByteArray& pending)
    {
        if (pending.isEmpty())
            return Link::Success;
        const LinkResult result = data.send(pending);
        lastSent = Clock::now();
        pending.clear();
        return result;
    }

    DataConnection& data;
    Clock::time_point lastSent{};
    Clock::time_point runStart{};
    int dollars = 0;
    bool told = false;
};

// Linux's pseudo-terminals clear PARENB whatever the program sets, but keep PARODD: of the
// parity a program asks for only odd can be seen.
bool oddParity(tcflag_t flags)
{
    return (flags & PARODD) != 0;
}

class Tty : public AdapterCommand
{
public:
    Tty()
    {
        name = QStringLiteral("tty");
        description = TextId::CliTtyDescription;
        positionalSyntax = QStringLiteral("ADAPTER");
        minimumPositionals = maximumPositionals = 1;
        options = {link, force, group};
    }

private:
    const QCommandLineOption link{QStringLiteral("link"), Utils::cliText(TextId::CliOptionTtyLink),
                                  QStringLiteral("PATH")};
    const QCommandLineOption force{QStringLiteral("force"),
                                   Utils::cliText(TextId::CliOptionTtyForce)};
    const QCommandLineOption group{
        QStringLiteral("group"), Utils::cliText(TextId::CliOptionTtyGroup), QStringLiteral("NAME")};

    QString linkPath;
    std::optional<gid_t> groupId;

    int prepare(Session&, const QCommandLineParser& parser) override
    {
        if (json) {
            Utils::tell(TextId::CliTtyNoJson);
            return ExitUsage;
        }
        linkPath = parser.value(link);
        if (linkPath.isEmpty()) {
            Utils::tell(TextId::CliTtyNoLink);
            return ExitUsage;
        }
        const PtyLink::PathState state = PtyLink::pathState(linkPath);
        if (state == PtyLink::PathState::Directory) {
            Utils::tell(Utils::cliText(TextId::CliTtyLinkIsDirectory).arg(linkPath));
            return ExitUsage;
        }
        if (state == PtyLink::PathState::Taken && !parser.isSet(force)) {
            Utils::tell(Utils::cliText(TextId::CliTtyLinkExists).arg(linkPath));
            return ExitUsage;
        }
        if (parser.isSet(group)) {
            const QByteArray groupName = parser.value(group).toLocal8Bit();
            const ::group* found = ::getgrnam(groupName.constData());
            if (!found) {
                Utils::tell(Utils::cliText(TextId::CliTtyUnknownGroup).arg(parser.value(group)));
                return ExitUsage;
            }
            groupId = found->gr_gid;
        }
        return ExitDone;
    }

    int executeAt(Session& session, const ResolvedAdapter& adapter,
                  const QCommandLineParser&) override
    {
        // As `show` reads them: the version first, which also takes in what the module may still
        // say after the password.
        const ConfigurationRead read =
            readConfiguration(session.connection(), adapter.address,
                              {SettingsQuery::Version, SettingsQuery::SerialLine});
        if (const int failed = reportRead(read, session.dialogs()); failed != ExitDone)
            return failed;
        const SerialLine serial = serialLineOf(read.configuration);
        printSerialLine(read.configuration);
        // The bytes still go; the hints then compare with the window's 9600 baud default.
        reportUnreported(read.unreported);

        PtyLink pty;
        QString error;
        if (!pty.create(linkPath, initialLine(serial), groupId, error)) {
            Utils::tell(Utils::cliText(TextId::CliTtyLinkFailed).arg(linkPath, error));
            return ExitAdapterFailed;
        }
        const StopSignals stops;
        DataConnection data(session.connection());
        if (const LinkResult opened = data.open(adapter.address); opened != Link::Success)
            return openFailed(data, opened, session);
        tellPreamble(data);
        Utils::tell(Utils::cliText(TextId::CliTtyReady)
                        .arg(linkPath, pty.slavePath(), adapterLabel(adapter)));

        const int exitCode = bridge(session, adapter, serial, pty, data, stops);
        data.close();
        pty.removeLink();
        if (exitCode == ExitDone)
            Utils::tell(Utils::cliText(TextId::CliTtyStopped).arg(linkPath));
        return exitCode;
    }

    static termios initialLine(const SerialLine& serial)
    {
        termios line{};
        ::cfmakeraw(&line);
        line.c_cflag |= CLOCAL | CREAD;
        if (serial.parity != Serial::NoParity)
            line.c_cflag |= PARENB | (serial.parity == Serial::OddParity ? PARODD : 0);
        if (serial.flowControl == Serial::HardwareFlowControl)
            line.c_cflag |= CRTSCTS;
        const speed_t speed = speedOfBaud(serial.baudRate).value_or(B9600);
        ::cfsetispeed(&line, speed);
        ::cfsetospeed(&line, speed);
        return line;
    }

    static void printSerialLine(const AdapterConfiguration& configuration)
    {
        Utils::out() << serialLineText(configuration) << Qt::flush;
    }

    static int openFailed(DataConnection& data, LinkResult opened, Session& session)
    {
        Outcome outcome;
        outcome.failedStep = FailedStep::Open;
        outcome.link = opened;
        outcome.openFailure = data.lastOpenFailure();
        return reportOutcome(outcome, session.dialogs());
    }

    static void tellPreamble(const DataConnection& data)
    {
        if (!data.preamble().isEmpty())
            Utils::tell(
                Utils::cliText(TextId::CliConsoleAdapterSaid).arg(readableBytes(data.preamble())));
    }

    // Carries bytes both ways until a signal ends it; connects again whenever the adapter goes.
    // Bytes the program writes while the adapter is away are dropped and counted, as a UART with
    // nothing attached loses them; what the adapter sends waits while the program does not read.
    int bridge(Session& session, const ResolvedAdapter& adapter, const SerialLine& serial,
               PtyLink& pty, DataConnection& data, const StopSignals& stops)
    {
        DollarGuard guard(data);
        QByteArray toProgram;
        std::uint64_t dropped = 0;
        milliseconds retry = FirstRetry;
        Clock::time_point nextAttempt = Clock::now();
        Clock::time_point lost{};
        termios seen{};
        pty.lineSettings(seen);

        for (;;) {
            if (stops.requested())
                return ExitDone;
            const bool connected = data.isOpen();
            int timeout = static_cast<int>(LineCheck.count());
            if (!connected) {
                const auto left =
                    std::chrono::ceil<milliseconds>(nextAttempt - Clock::now()).count();
                timeout = static_cast<int>(std::clamp<long>(left, 0, timeout));
            }
            pollfd watched[3] = {
                {stops.descriptor(), POLLIN, 0},
                {pty.master(), static_cast<short>(toProgram.isEmpty() ? POLLIN : POLLIN | POLLOUT),
                 0},
                // What the adapter sends waits in the socket while the program has not read the
                // last of it.
                {connected && toProgram.isEmpty() ? data.descriptor() : -1, POLLIN, 0},
            };
            if (::poll(watched, 3, timeout) < 0 && errno != EINTR)
                return ExitAdapterFailed;
            if (stops.requested())
                return ExitDone;

            if (watched[2].revents != 0) {
                const LinkResult result = data.receive(milliseconds(0), toProgram);
                if (result == Link::PeerClosed || result == Link::Failure) {
                    Utils::tell(TextId::CliTtyLost);
                    lost = Clock::now();
                    retry = FirstRetry;
                    nextAttempt = Clock::now() + retry;
                }
            }
            if (!toProgram.isEmpty() && (watched[1].revents & POLLOUT) != 0) {
                const ssize_t count = ::write(pty.master(), toProgram.constData(),
                                              static_cast<std::size_t>(toProgram.size()));
                if (count > 0)
                    toProgram.remove(0, count);
            }
            if ((watched[1].revents & POLLIN) != 0) {
                char buffer[4096];
                const ssize_t count = ::read(pty.master(), buffer, sizeof buffer);
                if (count > 0 && data.isOpen()) {
                    const LinkResult sent = guard.send(QByteArray(buffer, count));
                    if (sent != Link::Success && !data.isOpen()) {
                        Utils::tell(TextId::CliTtyLost);
                        lost = Clock::now();
                        retry = FirstRetry;
                        nextAttempt = Clock::now() + retry;
                    }
                } else if (count > 0) {
                    dropped += static_cast<std::uint64_t>(count);
                }
            }
            checkLine(pty, serial, adapter, seen);

            if (!data.isOpen() && Clock::now() >= nextAttempt) {
                if (answers(adapter.address, session.connection().commandPort())) {
                    const LinkResult opened = data.open(adapter.address, true);
                    const OpenFailure failure = data.lastOpenFailure();
                    if (opened == Link::Success) {
                        guard.restart();
                        tellPreamble(data);
                        const auto away = std::chrono::duration<double>(Clock::now() - lost);
                        Utils::tell(
                            Utils::cliText(TextId::CliTtyBack).arg(away.count(), 0, 'f', 1));
                        if (dropped > 0)
                            Utils::tell(Utils::cliText(TextId::CliTtyDropped).arg(dropped));
                        dropped = 0;
                        continue;
                    }
                    // A password refused now will not be taken on the next try either.
                    if (failure == OpenFailure::PasswordRejected ||
                        failure == OpenFailure::PasswordRequired)
                        return openFailed(data, opened, session);
                }
                nextAttempt = Clock::now() + retry;
                retry = std::min(retry * 2, LongestRetry);
            }
        }
    }

    // Tells once per change when the program sets a rate or parity the adapter does not use: the
    // bytes still go at the adapter's.
    static void checkLine(const PtyLink& pty, const SerialLine& serial,
                          const ResolvedAdapter& adapter, termios& seen)
    {
        termios now{};
        if (!pty.lineSettings(now))
            return;
        const std::optional<int> baud = baudOfSpeed(::cfgetospeed(&now));
        if (::cfgetospeed(&now) != ::cfgetospeed(&seen) && baud && *baud != serial.baudRate)
            Utils::tell(Utils::cliText(TextId::CliTtyBaudHint)
                            .arg(*baud)
                            .arg(serial.baudRate)
                            .arg(adapter.address));
        if (oddParity(now.c_cflag) && !oddParity(seen.c_cflag) &&
            serial.parity != Serial::OddParity) {
            const QString adapterParity = serial.parity == Serial::EvenParity
                                              ? QStringLiteral("even")
                                              : QStringLiteral("none");
            Utils::tell(Utils::cliText(TextId::CliTtyParityHint)
                            .arg(QStringLiteral("odd"), adapterParity, adapter.address));
        }
        seen = now;
    }
};

} // namespace

std::unique_ptr<Command> makeTtyCommand()
{
    return std::make_unique<Tty>();
}
