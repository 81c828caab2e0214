#include "cli/adaptercommand.h"
#include "cli/commands.h"
#include "cli/exitcode.h"
#include "cli/outcomereport.h"
#include "cli/utils.h"
#include "link/dataconnection.h"

#include <QDateTime>
#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char EscapeKey = 0x1d; // Ctrl-]

enum class LineEnd
{
    AsItIs,
    None,
    Cr,
    Lf,
    CrLf
};

// The session written to a file as it goes: each chunk on a line of its own with the time, "<"
// for what the adapter sent, ">" for what went to it and "#" for what it said on opening,
// readable as readableBytes makes it. Appended, and readable by its owner alone: serial data may
// hold anything.
class SessionLog
{
public:
    SessionLog() = default;
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;
    ~SessionLog()
    {
        if (file >= 0)
            ::close(file);
    }

    // Opens the file; the reason when it cannot.
    std::optional<QString> open(const QString& path)
    {
        file = ::open(QFile::encodeName(path).constData(),
                      O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (file < 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    void write(char direction, const QByteArray& bytes)
    {
        if (file < 0 || bytes.isEmpty())
            return;
        const QByteArray line =
            (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")) +
             QChar::fromLatin1(direction) + u' ' + readableBytes(bytes) + u'\n')
                .toUtf8();
        qsizetype done = 0;
        while (done < line.size()) {
            const ssize_t count =
                ::write(file, line.constData() + done, static_cast<size_t>(line.size() - done));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return;
            done += count;
        }
    }

private:
    int file = -1;
};

// Writes all the bytes to standard output; false when it is gone.
bool writeOut(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(STDOUT_FILENO, bytes.constData() + done,
                                      static_cast<size_t>(bytes.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += count;
    }
    return true;
}

QByteArray inHex(const QByteArray& bytes)
{
    return bytes.toHex(' ') + '\n';
}

// The terminal in raw mode while it lives: every key goes to the adapter as it is typed.
class RawTerminal
{
public:
    RawTerminal()
    {
        if (::tcgetattr(STDIN_FILENO, &saved) != 0)
            return;
        termios raw = saved;
        ::cfmakeraw(&raw);
        // Output keeps starting its lines at the left edge.
        raw.c_oflag |= OPOST;
        active = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~RawTerminal()
    {
        if (active)
            ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

private:
    termios saved{};
    bool active = false;
};

// Sends the input to the adapter: line ends as asked, and "$$$" after quiet kept from putting the
// module into command mode unless raw.
class Sender
{
public:
    Sender(DataConnection& data, LineEnd lineEnd, bool raw, SessionLog& log)
        : data(data), lineEnd(lineEnd), raw(raw), log(log)
    {}

    LinkResult send(const QByteArray& input)
    {
        for (const char byte : converted(input)) {
            const Clock::time_point now = Clock::now();
            // A run of "$" the module holds ends unheard after the guard time.
            if (dollars > 0 && now - runStart >= DataModeGuard)
                dollars = 0;
            if (byte != '$') {
                dollars = 0;
            } else if (dollars == 0) {
                if (quietBefore(now)) {
                    dollars = 1;
                    runStart = now;
                }
            } else if (dollars == 1) {
                dollars = 2;
            } else if (raw) {
                tellOnce(TextId::CliConsoleDollarsRaw);
                dollars = 0;
            } else {
                if (const LinkResult result = flush(); result != Link::Success)
                    return result;
                tellOnce(TextId::CliConsoleDollarsApart);
                std::this_thread::sleep_until(runStart + DollarSpacing);
                // After the pause this "$" comes after quiet itself.
                dollars = 1;
                runStart = Clock::now();
            }
            pending += byte;
        }
        return flush();
    }

private:
    QByteArray converted(const QByteArray& input)
    {
        if (lineEnd == LineEnd::AsItIs)
            return input;
        static const QByteArray ends[] = {{}, {}, "\r", "\n", "\r\n"};
        const QByteArray& end = ends[static_cast<int>(lineEnd)];
        QByteArray output;
        for (const char byte : input) {
            // CR LF, CR and LF are each one line end.
            if (byte == '\n' && afterCr) {
                afterCr = false;
                continue;
            }
            afterCr = byte == '\r';
            if (byte == '\r' || byte == '\n')
                output += end;
            else
                output += byte;
        }
        return output;
    }

    bool quietBefore(Clock::time_point now) const
    {
        return pending.isEmpty() && (!lastSent || now - *lastSent >= DataModeGuard);
    }

    LinkResult flush()
    {
        if (pending.isEmpty())
            return Link::Success;
        const LinkResult result = data.send(pending);
        log.write('>', pending);
        lastSent = Clock::now();
        pending.clear();
        return result;
    }

    void tellOnce(TextId id)
    {
        if (told)
            return;
        told = true;
        Utils::tell(id);
    }

    DataConnection& data;
    LineEnd lineEnd;
    bool raw;
    SessionLog& log;
    QByteArray pending;
    std::optional<Clock::time_point> lastSent;
    Clock::time_point runStart;
    int dollars = 0; // "$" sent since quiet, as the start of "$$$"
    bool afterCr = false;
    bool told = false;
};

class Console : public AdapterCommand
{
public:
    Console()
    {
        name = QStringLiteral("console");
        description = TextId::CliConsoleDescription;
        positionalSyntax = QStringLiteral("ADAPTER");
        minimumPositionals = maximumPositionals = 1;
        options = {hex, eol, wait, raw, sessionLog};
        // The output is the adapter's bytes: there is no room for a document.
        jsonRefused = TextId::CliConsoleNoJson;
    }

private:
    static constexpr int LongestWait = 3600;

    const QCommandLineOption hex{QStringLiteral("hex"), Utils::cliText(TextId::CliOptionHex)};
    const QCommandLineOption eol{QStringLiteral("eol"), Utils::cliText(TextId::CliOptionEol),
                                 QStringLiteral("none|cr|lf|crlf")};
    const QCommandLineOption wait{QStringLiteral("wait"), Utils::cliText(TextId::CliOptionWait),
                                  QStringLiteral("SECONDS")};
    const QCommandLineOption raw{QStringLiteral("raw"), Utils::cliText(TextId::CliOptionRaw)};
    const QCommandLineOption sessionLog{
        QStringLiteral("log"), Utils::cliText(TextId::CliOptionSessionLog), QStringLiteral("FILE")};
    SessionLog log;

    LineEnd lineEnd = LineEnd::AsItIs;
    int waitSeconds = 1;

    int prepare(Session&, const QCommandLineParser& parser) override
    {
        if (parser.isSet(eol)) {
            static const QStringList names = {QStringLiteral("none"), QStringLiteral("cr"),
                                              QStringLiteral("lf"), QStringLiteral("crlf")};
            const qsizetype index = names.indexOf(parser.value(eol));
            if (index < 0) {
                Utils::tell(Utils::cliText(TextId::CliBadChoice)
                                .arg(QStringLiteral("--eol"), parser.value(eol),
                                     names.join(QStringLiteral(", "))));
                return ExitUsage;
            }
            lineEnd = static_cast<LineEnd>(index + 1);
        }
        const std::optional<int> seconds = numberOption(parser, wait, 0, LongestWait, 1);
        if (!seconds)
            return ExitUsage;
        waitSeconds = *seconds;
        // A file that cannot be written is found before anything is connected to.
        if (parser.isSet(sessionLog)) {
            if (const std::optional<QString> why = log.open(parser.value(sessionLog))) {
                Utils::tell(
                    Utils::cliText(TextId::CliCannotWriteFile).arg(parser.value(sessionLog), *why));
                return ExitUsage;
            }
        }
        return ExitDone;
    }

    int executeAt(Session& session, const ResolvedAdapter& adapter,
                  const QCommandLineParser& parser) override
    {
        DataConnection data(session.connection());
        if (const LinkResult opened = data.open(adapter.address); opened != Link::Success) {
            Outcome outcome;
            outcome.failedStep = FailedStep::Open;
            outcome.link = opened;
            outcome.openFailure = data.lastOpenFailure();
            return reportOutcome(outcome, session.dialogs());
        }
        if (!data.preamble().isEmpty())
            Utils::tell(
                Utils::cliText(TextId::CliConsoleAdapterSaid).arg(readableBytes(data.preamble())));
        log.write('#', data.preamble());

        const bool terminal = ::isatty(STDIN_FILENO) == 1;
        const int exitCode = [&] {
            // Raw before the keys are named: what is typed at once must not be taken as a line.
            const std::optional<RawTerminal> rawMode =
                terminal ? std::make_optional<RawTerminal>() : std::nullopt;
            if (terminal)
                Utils::tell(Utils::cliText(TextId::CliConsoleKeys).arg(adapterLabel(adapter)));
            return carry(data, terminal, parser.isSet(hex), parser.isSet(raw));
        }();
        if (terminal)
            Utils::tell(Utils::cliText(TextId::CliConsoleCounters)
                            .arg(data.bytesSent())
                            .arg(data.bytesReceived()));
        return exitCode;
    }

    // Carries bytes both ways until the input ends and the adapter is quiet, the user quits or
    // the adapter closes.
    int carry(DataConnection& data, bool terminal, bool asHex, bool rawDollars)
    {
        Sender sender(data, lineEnd, rawDollars, log);
        bool inputOpen = true;
        bool escaped = false;
        Clock::time_point lastActivity = Clock::now();
        const milliseconds quiet = std::chrono::seconds(waitSeconds);
        for (;;) {
            int timeout = -1;
            if (!inputOpen) {
                const auto left =
                    std::chrono::ceil<milliseconds>(lastActivity + quiet - Clock::now());
                if (left.count() <= 0)
                    return ExitDone;
                timeout = static_cast<int>(left.count());
            }
            pollfd watched[2] = {{inputOpen ? STDIN_FILENO : -1, POLLIN, 0},
                                 {data.descriptor(), POLLIN, 0}};
            if (::poll(watched, 2, timeout) < 0 && errno != EINTR)
                return ExitAdapterFailed;

            if (watched[1].revents != 0) {
                QByteArray received;
                const LinkResult result = data.receive(milliseconds(0), received);
                if (result == Link::PeerClosed || result == Link::Failure) {
                    Utils::tell(TextId::CliConsoleDropped);
                    return ExitAdapterFailed;
                }
                if (!received.isEmpty()) {
                    lastActivity = Clock::now();
                    log.write('<', received);
                    if (!writeOut(asHex ? inHex(received) : received))
                        return ExitDone; // nobody reads any more
                }
            }
            if (inputOpen && watched[0].revents != 0) {
                char buffer[4096];
                ssize_t count = 0;
                do {
                    count = ::read(STDIN_FILENO, buffer, sizeof buffer);
                } while (count < 0 && errno == EINTR);
                if (count <= 0) {
                    inputOpen = false;
                    lastActivity = Clock::now();
                    continue;
                }
                QByteArray input(buffer, count);
                if (terminal) {
                    QByteArray typed;
                    for (const char key : input) {
                        if (escaped) {
                            escaped = false;
                            if (key == 'q' || key == 'Q')
                                return ExitDone;
                            if (key == 'c' || key == 'C')
                                Utils::tell(Utils::cliText(TextId::CliConsoleCounters)
                                                .arg(data.bytesSent())
                                                .arg(data.bytesReceived()));
                            else if (key == EscapeKey)
                                typed += key; // typed twice: sent once
                        } else if (key == EscapeKey) {
                            escaped = true;
                        } else {
                            typed += key;
                        }
                    }
                    input = typed;
                }
                const LinkResult sent = sender.send(input);
                if (sent == Link::Failure && !data.isOpen()) {
                    Utils::tell(TextId::CliConsoleDropped);
                    return ExitAdapterFailed;
                }
                if (sent != Link::Success) {
                    Utils::tell(TextId::CliConsoleSendFailed);
                    return ExitAdapterFailed;
                }
            }
        }
    }
};

} // namespace

std::unique_ptr<Command> makeConsoleCommand()
{
    return std::make_unique<Console>();
}
