#include "cli/commands.h"
#include "cli/exitcode.h"
#include "cli/session.h"
#include "cli/utils.h"
#include "discovery/heartbeatreceiver.h"
#include "discovery/heartbeatwatch.h"

#include <QDateTime>
#include <QJsonObject>
#include <atomic>
#include <csignal>

namespace {

// While one lives, SIGINT and SIGTERM only ask the watch to end, so that it ends as every other
// command does, with its output flushed and exit code 0.
class StopSignals
{
public:
    StopSignals()
    {
        requested = false;
        struct sigaction stop
        {};
        stop.sa_handler = &StopSignals::request;
        sigemptyset(&stop.sa_mask);
        ::sigaction(SIGINT, &stop, &savedInterrupt);
        ::sigaction(SIGTERM, &stop, &savedTerminate);
    }
    ~StopSignals()
    {
        ::sigaction(SIGINT, &savedInterrupt, nullptr);
        ::sigaction(SIGTERM, &savedTerminate, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool received() const { return requested; }

private:
    static void request(int) { requested = true; }

    // A signal handler may only touch a lock-free atomic.
    static_assert(std::atomic<bool>::is_always_lock_free);
    static inline std::atomic<bool> requested = false;
    struct sigaction savedInterrupt
    {};
    struct sigaction savedTerminate
    {};
};

QString shownVersion(const QString& version)
{
    return version.isEmpty() ? QStringLiteral("-") : version;
}

class Watch : public Command
{
public:
    Watch()
    {
        name = QStringLiteral("watch");
        description = TextId::CliWatchDescription;
        options = {duration};
        jsonLines = true;
    }

private:
    // A year: a watch meant to run for longer runs until it is ended.
    static constexpr int LongestDuration = 365 * 24 * 3600;

    // "--listen" as `list` once named its duration is taken too.
    const QCommandLineOption duration{{QStringLiteral("for"), QStringLiteral("listen")},
                                      Utils::cliText(TextId::CliOptionFor),
                                      QStringLiteral("SECONDS")};

    int execute(Session& session, const QCommandLineParser& parser) override
    {
        const std::optional<int> seconds = numberOption(parser, duration, 1, LongestDuration, 0);
        if (!seconds)
            return ExitUsage;
        const CliEnvironment& environment = session.environment();
        HeartbeatReceiver receiver(environment.heartbeatPort, LocaleCharset::ofUserLocale());
        // A socket that cannot even be made leaves the port as deaf as a held one.
        if (!receiver.listening()) {
            Utils::tell(Utils::portTakenMessage(environment.heartbeatPort));
            return ExitPortHeld;
        }
        // Installed before the user is told, so that a signal from then on ends the watch well.
        const StopSignals stopSignals;
        Utils::tell(*seconds > 0
                        ? Utils::cliText(TextId::CliWatchingFor)
                              .arg(environment.heartbeatPort)
                              .arg(*seconds)
                        : Utils::cliText(TextId::CliWatching).arg(environment.heartbeatPort));

        using Clock = std::chrono::steady_clock;
        follow(receiver, environment.timing.heartbeatPollPause, stopSignals,
               *seconds > 0 ? std::optional(Clock::now() + std::chrono::seconds(*seconds))
                            : std::nullopt);
        return ExitDone;
    }

    // Prints the events of the heartbeats until a stop signal or the end. The receive waits at
    // most a slice, so that neither goes unnoticed for longer.
    void follow(HeartbeatReceiver& receiver, milliseconds slice, const StopSignals& stopSignals,
                std::optional<std::chrono::steady_clock::time_point> end) const
    {
        using Clock = std::chrono::steady_clock;
        // An adapter heard only once is given as long as a listen of `list` lasts.
        HeartbeatWatch watch(slice * 20);
        Clock::time_point lastLook = Clock::now();
        while (!stopSignals.received()) {
            milliseconds wait = slice;
            if (end) {
                const auto left = std::chrono::ceil<milliseconds>(*end - Clock::now());
                if (left <= milliseconds{0})
                    return;
                wait = std::min(wait, left);
            }
            const std::optional<ReceivedHeartbeat> heartbeat = receiver.next(wait);
            const Clock::time_point now = Clock::now();
            if (heartbeat) {
                if (const std::optional<PresenceEvent> event =
                        watch.heard(heartbeat->address, heartbeat->version, now)) {
                    print(*event);
                }
            }
            // Silence is judged once the heartbeats waiting in the socket are taken in, so that
            // a program held up for a while does not call adapters gone whose heartbeats are
            // waiting; a steady stream of heartbeats still lets a look through every slice.
            if (!heartbeat || now - lastLook >= slice) {
                for (const PresenceEvent& event : watch.silentBy(now))
                    print(event);
                lastLook = now;
            }
        }
    }

    void print(const PresenceEvent& event) const
    {
        const QString time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        const QString kind = presenceEventName(event.kind);
        const bool changed = event.kind == PresenceEvent::Kind::VersionChanged;
        if (json) {
            Utils::printJsonLine(QJsonObject{
                {QStringLiteral("time"), time},
                {QStringLiteral("event"), kind},
                {QStringLiteral("address"), event.address},
                {QStringLiteral("version"), event.version},
                {QStringLiteral("previous_version"),
                 changed ? QJsonValue(event.previousVersion) : QJsonValue()},
            });
            return;
        }
        QString line = QStringLiteral("%1 %2 %3 ").arg(time, kind, event.address);
        if (changed)
            line += shownVersion(event.previousVersion) + QStringLiteral(" -> ");
        Utils::out() << line << shownVersion(event.version) << '\n' << Qt::flush;
    }
};

} // namespace

std::unique_ptr<Command> makeWatchCommand()
{
    return std::make_unique<Watch>();
}
