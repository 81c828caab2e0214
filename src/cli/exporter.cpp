#include "cli/commands.h"
#include "cli/exitcode.h"
#include "cli/exportermetrics.h"
#include "cli/session.h"
#include "cli/settingsview.h"
#include "cli/utils.h"
#include "discovery/devicesearch.h"
#include "discovery/heartbeatreceiver.h"
#include "link/adaptername.h"
#include "settings/profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <microhttpd.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Outside the range of the exporters' default ports, which is full; see the manual page.
constexpr std::uint16_t DefaultExporterPort = 10047;
constexpr char TextfileName[] = "kovsl47.prom";
// How often --textfile writes its file.
constexpr std::chrono::seconds TextfilePeriod{1};
// Adapters identified at once when many appear together.
constexpr int IdentifyJobs = 8;
constexpr unsigned int MostConnections = 64;
constexpr unsigned int ConnectionTimeoutSeconds = 60;
constexpr std::size_t RememberedProbes = 4096;

// SIGINT and SIGTERM only ask the exporter to end. They are blocked in every thread the
// exporter starts, so that they cut short the heartbeat wait of the main thread alone.
std::atomic<bool> stopRequested = false;
static_assert(std::atomic<bool>::is_always_lock_free);

void requestStop(int)
{
    stopRequested = true;
}

class StopSignals
{
public:
    StopSignals()
    {
        stopRequested = false;
        struct sigaction stop
        {};
        stop.sa_handler = &requestStop;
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

private:
    struct sigaction savedInterrupt
    {};
    struct sigaction savedTerminate
    {};
};

// While one lives, the threads started from this one have SIGINT and SIGTERM blocked.
class SignalsBlocked
{
public:
    SignalsBlocked()
    {
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &stops, &saved);
    }
    ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t saved{};
};

// The adapter's password for the probes, never asked for: nobody sits at an exporter.
class FixedPassword : public UserDialogs
{
public:
    explicit FixedPassword(std::optional<QString> password) : password(std::move(password)) {}
    std::optional<QString> askPassword() override
    {
        wanted = wanted || !password;
        return password;
    }
    void showDipSwitchWindow() override {}

    // Whether the adapter asked for a password and none was given.
    bool missing() const { return wanted; }

private:
    std::optional<QString> password;
    bool wanted = false;
};

struct ProbeResult
{
    bool success = false;
    double duration = 0;
    QString reason;                   // a short fixed word, when it failed
    std::optional<QStringList> drift; // the settings that differ, with a profile
};

// Why a read failed, as one word a rule can match.
QString failureReason(const ConfigurationRead& read)
{
    const Outcome& outcome = read.outcome;
    switch (outcome.failedStep) {
    case FailedStep::None:
        return read.unreported.isEmpty() ? QString() : QStringLiteral("unreported");
    case FailedStep::Open:
        switch (outcome.openFailure) {
        case OpenFailure::PasswordRequired:
            return QStringLiteral("password_required");
        case OpenFailure::PasswordRejected:
            return QStringLiteral("refused_password");
        case OpenFailure::CommandModeUnanswered:
            return QStringLiteral("no_reply");
        case OpenFailure::Busy:
            return QStringLiteral("busy");
        case OpenFailure::None:
        case OpenFailure::Connect:
        case OpenFailure::CommandModeNotSent:
            break;
        }
        return QStringLiteral("unreachable");
    case FailedStep::Query:
        return QStringLiteral("no_reply");
    case FailedStep::Reply:
        return QStringLiteral("bad_reply");
    case FailedStep::Value:
    case FailedStep::Command:
    case FailedStep::Save:
    case FailedStep::DipSwitch:
    case FailedStep::Reboot:
        break;
    }
    return QStringLiteral("failed");
}

QByteArray probeText(const ProbeResult& result)
{
    MetricsText metrics;
    metrics.family("kovsl47_probe_success", "gauge",
                   "1 when the adapter's configuration could be read, 0 when not.");
    metrics.sample("kovsl47_probe_success", result.success ? 1 : 0);
    metrics.family("kovsl47_probe_duration_seconds", "gauge",
                   "How long the read of the adapter's configuration took.");
    metrics.sample("kovsl47_probe_duration_seconds", result.duration);
    if (!result.success) {
        metrics.family("kovsl47_probe_failure_info", "gauge", "Why the probe failed.");
        metrics.sample("kovsl47_probe_failure_info", {{QStringLiteral("reason"), result.reason}},
                       1);
    }
    if (result.drift) {
        if (!result.drift->isEmpty()) {
            metrics.family("kovsl47_probe_drift", "gauge",
                           "1 for each setting that differs from the profile.");
            for (const QString& setting : *result.drift)
                metrics.sample("kovsl47_probe_drift", {{QStringLiteral("setting"), setting}}, 1);
        }
        metrics.family("kovsl47_probe_drift_settings", "gauge",
                       "How many settings differ from the profile.");
        metrics.sample("kovsl47_probe_drift_settings", static_cast<double>(result.drift->size()));
    }
    return metrics.text();
}

struct HttpAnswer
{
    unsigned int status = MHD_HTTP_OK;
    QByteArray body;
    const char* type = "text/plain; charset=utf-8";
};

constexpr char MetricsType[] = "text/plain; version=0.0.4; charset=utf-8";

struct ExporterSettings
{
    CliEnvironment environment;
    std::optional<QString> password;
    std::optional<Profile> profile;
    std::chrono::seconds probeCache{30};
    int probeJobs = 4;
};

// The state the HTTP threads, the identifying threads and the heartbeat loop share.
class Exporter
{
public:
    explicit Exporter(ExporterSettings settings)
        : settings(std::move(settings)), charset(LocaleCharset::ofUserLocale()),
          neighbours(this->settings.environment.neighbourTable),
          book(this->settings.environment.timing.heartbeatPollPause * 20)
    {}
    ~Exporter() { stopIdentifying(); }
    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;

    void startIdentifying()
    {
        for (int job = 0; job < IdentifyJobs; ++job)
            identifiers.emplace_back([this] { identifyLoop(); });
    }

    void stopIdentifying()
    {
        {
            const std::lock_guard lock(state);
            stopping = true;
        }
        toIdentify.notify_all();
        for (std::thread& identifier : identifiers)
            identifier.join();
        identifiers.clear();
    }

    void heard(const ReceivedHeartbeat& heartbeat)
    {
        const double unixTime =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        {
            const std::lock_guard lock(state);
            if (!book.heard(heartbeat.address, heartbeat.version, Clock::now(), unixTime))
                return;
            queue.push_back({heartbeat.address, heartbeat.version});
        }
        toIdentify.notify_one();
    }

    QByteArray metrics()
    {
        const Clock::time_point started = Clock::now();
        MetricsText metrics;
        {
            const std::lock_guard lock(state);
            book.render(metrics, started);
            metrics.family("kovsl47_exporter_identification_failures_total", "counter",
                           "Identifications of adapters that failed.");
            metrics.sample("kovsl47_exporter_identification_failures_total",
                           static_cast<double>(identificationFailures));
            metrics.family("kovsl47_exporter_scrape_duration_seconds", "gauge",
                           "How long the previous rendering of these series took.");
            metrics.sample("kovsl47_exporter_scrape_duration_seconds", lastRender);
        }
        metrics.family("kovsl47_exporter_build_info", "gauge", "The exporter's version.");
        metrics.sample("kovsl47_exporter_build_info",
                       {{QStringLiteral("version"), QCoreApplication::applicationVersion()}}, 1);
        const double took = std::chrono::duration<double>(Clock::now() - started).count();
        const std::lock_guard lock(state);
        lastRender = took;
        return metrics.text();
    }

    HttpAnswer probe(const char* target)
    {
        if (!target || !*target)
            return {MHD_HTTP_BAD_REQUEST,
                    Utils::cliText(TextId::CliExporterNoTarget).toUtf8() + '\n'};
        const QString named = QString::fromUtf8(target);
        QString address = named;
        if (!isIpv4Address(named)) {
            const bool byName =
                named.startsWith(QStringView(AdapterNamePrefix), Qt::CaseInsensitive);
            if (!byName && normalisedMac(named).isEmpty()) {
                return {MHD_HTTP_BAD_REQUEST,
                        Utils::cliText(TextId::CliExporterBadTarget).arg(named).toUtf8() + '\n'};
            }
            std::optional<QString> known;
            {
                const std::lock_guard lock(state);
                known = book.addressOf(named);
            }
            if (!known) {
                ProbeResult unknown;
                unknown.reason = QStringLiteral("unknown_adapter");
                return {MHD_HTTP_OK, probeText(unknown), MetricsType};
            }
            address = *known;
        }
        return {MHD_HTTP_OK, probeText(probeOf(address)), MetricsType};
    }

private:
    // The probe of the address: a result younger than the cache time is given again, and a
    // probe that comes while the same adapter is read waits for that read and shares it.
    ProbeResult probeOf(const QString& address)
    {
        std::unique_lock lock(probing);
        forgetOldProbes();
        ProbeSlot& slot = probes[address];
        if (slot.running) {
            // The read under way answers this probe too, whatever the cache time.
            const quint64 awaited = slot.reads;
            probeEnded.wait(lock, [&slot, awaited] { return slot.reads != awaited; });
            return *slot.result;
        }
        if (slot.result && Clock::now() - slot.done < settings.probeCache)
            return *slot.result;
        slot.running = true;
        probeEnded.wait(lock, [this] { return probesRunning < settings.probeJobs; });
        ++probesRunning;
        lock.unlock();
        const ProbeResult result = read(address);
        lock.lock();
        --probesRunning;
        slot.running = false;
        ++slot.reads;
        slot.result = result;
        slot.done = Clock::now();
        probeEnded.notify_all();
        return result;
    }

    // Probes of many addresses, such as a scan of a network, leave no lasting trace: beyond a
    // few thousand, the results no longer given are forgotten.
    void forgetOldProbes()
    {
        if (probes.size() < RememberedProbes)
            return;
        const Clock::time_point now = Clock::now();
        std::erase_if(probes, [&](const auto& entry) {
            return !entry.second.running && now - entry.second.done >= settings.probeCache;
        });
    }

    ProbeResult read(const QString& address) const
    {
        const CliEnvironment& environment = settings.environment;
        FixedPassword dialogs(settings.password);
        SelectedDevice cache;
        ModuleConnection connection(dialogs, cache, charset, environment.timing,
                                    environment.commandPort);
        const Clock::time_point started = Clock::now();
        const ConfigurationRead read = readConfiguration(connection, address, everyQuery());
        ProbeResult result;
        result.duration = std::chrono::duration<double>(Clock::now() - started).count();
        result.reason = read.outcome.failedStep == FailedStep::Open && dialogs.missing()
                            ? QStringLiteral("password_required")
                            : failureReason(read);
        result.success = result.reason.isEmpty();
        if (result.success && settings.profile) {
            // Only the names of the settings: a value may be a secret.
            QStringList drift;
            for (const Drift& one :
                 driftOf(read.configuration, settings.profile->valuesFor(read.configuration.mac)))
                drift.append(QString(descriptorOf(one.key).name));
            result.drift = drift;
        }
        return result;
    }

    void identifyLoop()
    {
        const CliEnvironment& environment = settings.environment;
        for (;;) {
            HeardDevice device;
            {
                std::unique_lock lock(state);
                toIdentify.wait(lock, [this] { return stopping || !queue.empty(); });
                if (stopping)
                    return;
                device = queue.front();
                queue.pop_front();
            }
            // Never with a password: a locked adapter is named from the neighbour table.
            FixedPassword none(std::nullopt);
            SelectedDevice noPassword;
            ModuleConnection own(none, noPassword, charset, environment.timing,
                                 environment.commandPort);
            DeviceSearch identifier(own, neighbours, environment.heartbeatPort);
            SearchReport report;
            const std::optional<DeviceEntry> entry = identifier.identify(device, report);
            own.closeConnection();

            const std::lock_guard lock(state);
            if (!entry)
                ++identificationFailures;
            if (book.identified(device.address, entry, Clock::now())) {
                queue.push_back({device.address, book.versionOf(device.address)});
                toIdentify.notify_one();
            }
        }
    }

    struct ProbeSlot
    {
        bool running = false;
        quint64 reads = 0; // the reads ended
        std::optional<ProbeResult> result;
        Clock::time_point done;
    };

    const ExporterSettings settings;
    const LocaleCharset charset;
    LinuxNeighbourTable neighbours;

    std::mutex state; // the book, the queue and the counters
    AdapterBook book;
    std::deque<HeardDevice> queue;
    std::condition_variable toIdentify;
    bool stopping = false;
    quint64 identificationFailures = 0;
    double lastRender = 0;
    std::vector<std::thread> identifiers;

    std::mutex probing;
    std::map<QString, ProbeSlot> probes;
    std::condition_variable probeEnded;
    int probesRunning = 0;
};

MHD_Result answer(void* exporterPointer, MHD_Connection* connection, const char* url,
                  const char* method, const char*, const char*, size_t*, void**)
{
    Exporter& exporter = *static_cast<Exporter*>(exporterPointer);
    HttpAnswer answered;
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
        std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0) {
        answered = {MHD_HTTP_METHOD_NOT_ALLOWED,
                    Utils::cliText(TextId::CliExporterOnlyGet).toUtf8() + '\n'};
    } else if (std::strcmp(url, "/metrics") == 0) {
        answered = {MHD_HTTP_OK, exporter.metrics(), MetricsType};
    } else if (std::strcmp(url, "/probe") == 0) {
        answered = exporter.probe(
            MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "target"));
    } else {
        answered = {std::strcmp(url, "/") == 0 ? 200u : 404u,
                    Utils::cliText(TextId::CliExporterPaths).toUtf8() + '\n'};
    }
    MHD_Response* response = MHD_create_response_from_buffer(
        static_cast<size_t>(answered.body.size()), answered.body.data(), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answered.type);
    const MHD_Result queued = MHD_queue_response(connection, answered.status, response);
    MHD_destroy_response(response);
    return queued;
}

// "ADDRESS:PORT" with a dotted IPv4 address, or ":PORT" for every address.
std::optional<sockaddr_in> listenAddress(const QString& text)
{
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon < 0)
        return std::nullopt;
    const QString host = text.left(colon);
    bool number = false;
    const uint port = text.mid(colon + 1).toUInt(&number);
    if (!number || port == 0 || port > 65535 || (!host.isEmpty() && !isIpv4Address(host)))
        return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!host.isEmpty() &&
        ::inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr) != 1)
        return std::nullopt;
    return address;
}

// A socket listening at the address; -1 with the reason when it cannot be had.
int listeningSocket(const sockaddr_in& address, QString* why)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket, SOMAXCONN) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        ::close(socket);
        return -1;
    }
    return socket;
}

// Writes the series to the file through a temporary file in its folder renamed over it, so that
// a reader never sees half a file.
bool writeTextfile(const QString& path, const QByteArray& text, QString* why)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        *why = file.errorString();
        return false;
    }
    return true;
}

class ExporterCommand : public Command
{
public:
    ExporterCommand()
    {
        name = QStringLiteral("exporter");
        description = TextId::CliExporterDescription;
        options = {listen, profile, textfile, probeCache, probeJobs};
        takesPassword = true;
    }

private:
    const QCommandLineOption listen{
        QStringLiteral("listen"),
        Utils::cliText(TextId::CliOptionExporterListen).arg(DefaultExporterPort),
        QStringLiteral("ADDR:PORT")};
    const QCommandLineOption profile{QStringLiteral("profile"),
                                     Utils::cliText(TextId::CliOptionExporterProfile),
                                     QStringLiteral("FILE")};
    const QCommandLineOption textfile{QStringLiteral("textfile"),
                                      Utils::cliText(TextId::CliOptionTextfile).arg(TextfileName),
                                      QStringLiteral("DIR")};
    const QCommandLineOption probeCache{QStringLiteral("probe-cache"),
                                        Utils::cliText(TextId::CliOptionProbeCache),
                                        QStringLiteral("SECONDS")};
    const QCommandLineOption probeJobs{QStringLiteral("probe-jobs"),
                                       Utils::cliText(TextId::CliOptionProbeJobs),
                                       QStringLiteral("N")};

    int execute(Session& session, const QCommandLineParser& parser) override
    {
        ExporterSettings settings;
        settings.environment = session.environment();
        const std::optional<int> cache = numberOption(parser, probeCache, 0, 3600, 30);
        const std::optional<int> jobs = numberOption(parser, probeJobs, 1, 64, 4);
        if (!cache || !jobs)
            return ExitUsage;
        settings.probeCache = std::chrono::seconds(*cache);
        settings.probeJobs = *jobs;

        // Without --listen, --textfile alone serves nothing over HTTP.
        std::optional<sockaddr_in> address;
        QString shownAddress;
        if (parser.isSet(listen) || !parser.isSet(textfile)) {
            shownAddress = parser.isSet(listen) ? parser.value(listen)
                                                : QStringLiteral(":%1").arg(DefaultExporterPort);
            address = listenAddress(shownAddress);
            if (!address) {
                Utils::tell(Utils::cliText(TextId::CliExporterBadListen).arg(shownAddress));
                return ExitUsage;
            }
        }
        QString textfilePath;
        if (parser.isSet(textfile)) {
            textfilePath = QDir(parser.value(textfile)).filePath(TextfileName);
            QString why;
            if (!writeTextfile(textfilePath, {}, &why)) {
                Utils::tell(
                    Utils::cliText(TextId::CliExporterCannotWriteTextfile).arg(textfilePath, why));
                return ExitUsage;
            }
        }
        if (parser.isSet(profile)) {
            ProfileRead read = loadProfile(parser.value(profile), session.connection());
            if (!read.profile) {
                Utils::tell(read.error);
                return ExitUsage;
            }
            settings.profile = std::move(read.profile);
        }
        // Only a password given in advance: the exporter never asks.
        if (parser.isSet(passwordFileOption()) || !qgetenv("KOVSL47_PASSWORD").isNull())
            settings.password = session.dialogs().askPassword();

        const CliEnvironment& environment = session.environment();
        HeartbeatReceiver receiver(environment.heartbeatPort, LocaleCharset::ofUserLocale());
        if (!receiver.listening()) {
            Utils::tell(Utils::portTakenMessage(environment.heartbeatPort));
            return ExitPortHeld;
        }
        int socket = -1;
        if (address) {
            QString why;
            socket = listeningSocket(*address, &why);
            if (socket < 0) {
                Utils::tell(Utils::cliText(TextId::CliExporterCannotListen).arg(shownAddress, why));
                return ExitUsage;
            }
        }

        Exporter exporter(std::move(settings));
        MHD_Daemon* server = nullptr;
        {
            const SignalsBlocked blocked;
            exporter.startIdentifying();
            if (socket >= 0) {
                server = MHD_start_daemon(
                    MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD, 0, nullptr,
                    nullptr, &answer, &exporter, MHD_OPTION_LISTEN_SOCKET, socket,
                    MHD_OPTION_CONNECTION_LIMIT, MostConnections, MHD_OPTION_CONNECTION_TIMEOUT,
                    ConnectionTimeoutSeconds, MHD_OPTION_END);
                if (!server) {
                    ::close(socket);
                    Utils::tell(
                        Utils::cliText(TextId::CliExporterCannotListen)
                            .arg(shownAddress, QString::fromLocal8Bit(std::strerror(errno))));
                    return ExitUsage;
                }
            }
        }
        const StopSignals stopSignals;
        if (server)
            Utils::tell(Utils::cliText(TextId::CliExporterServing).arg(shownAddress));
        if (!textfilePath.isEmpty())
            Utils::tell(Utils::cliText(TextId::CliExporterWritingTextfile).arg(textfilePath));

        follow(receiver, exporter, textfilePath, environment.timing.heartbeatPollPause);

        // The server closes its listening socket itself.
        if (server)
            MHD_stop_daemon(server);
        exporter.stopIdentifying();
        return ExitDone;
    }

    // Takes in the heartbeats until a stop signal, writing the file of --textfile every period.
    static void follow(HeartbeatReceiver& receiver, Exporter& exporter, const QString& textfilePath,
                       milliseconds slice)
    {
        Clock::time_point nextWrite = Clock::now();
        bool writeFailed = false;
        while (!stopRequested) {
            milliseconds wait = slice;
            if (!textfilePath.isEmpty()) {
                const Clock::time_point now = Clock::now();
                if (now >= nextWrite) {
                    QString why;
                    const bool written = writeTextfile(textfilePath, exporter.metrics(), &why);
                    // A failure is told when it starts, not every second.
                    if (!written && !writeFailed) {
                        Utils::tell(Utils::cliText(TextId::CliExporterCannotWriteTextfile)
                                        .arg(textfilePath, why));
                    }
                    writeFailed = !written;
                    nextWrite = std::max(nextWrite + TextfilePeriod, now);
                }
                wait = std::min(wait, std::chrono::ceil<milliseconds>(nextWrite - Clock::now()));
            }
            if (const std::optional<ReceivedHeartbeat> heartbeat =
                    receiver.next(std::max(wait, milliseconds{0}))) {
                exporter.heard(*heartbeat);
            }
        }
    }
};

} // namespace

std::unique_ptr<Command> makeExporterCommand()
{
    return std::make_unique<ExporterCommand>();
}
