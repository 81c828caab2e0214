// kovsl47-cli exporter run as a process against simulated adapters, scraped over HTTP as
// Prometheus scrapes it.
#include "cli/clifixture.h"
#include "support/heldudpport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <arpa/inet.h>
#include <csignal>
#include <functional>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

namespace {

std::uint16_t freeTcpPort()
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(descriptor, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t length = sizeof local;
    ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length);
    ::close(descriptor);
    return ntohs(local.sin_port);
}

struct HttpReply
{
    int status = 0; // 0: no answer
    std::string body;
};

// One GET over a connection of its own, as a scraper makes it.
HttpReply get(std::uint16_t port, const std::string& path)
{
    HttpReply reply;
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval wait{30, 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        ::close(descriptor);
        return reply;
    }
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(descriptor, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        ::close(descriptor);
        return reply;
    }
    std::string received;
    char buffer[4096];
    for (ssize_t got; (got = ::recv(descriptor, buffer, sizeof buffer, 0)) > 0;)
        received.append(buffer, static_cast<size_t>(got));
    ::close(descriptor);
    const size_t headersEnd = received.find("\r\n\r\n");
    if (received.rfind("HTTP/1.", 0) != 0 || headersEnd == std::string::npos)
        return reply;
    reply.status = std::stoi(received.substr(9, 3));
    reply.body = received.substr(headersEnd + 4);
    return reply;
}

// The value of the one sample whose line starts with the series and its labels as written;
// nothing when there is none.
std::optional<double> valueOf(const std::string& metrics, const std::string& series)
{
    std::istringstream lines(metrics);
    std::optional<double> found;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(series + ' ', 0) == 0) {
            EXPECT_FALSE(found) << "two samples of " << series;
            found = std::stod(line.substr(series.size() + 1));
        }
    }
    return found;
}

// Whether promtool takes the text; skipped with a message when promtool is not installed.
std::optional<std::string> promtoolRefusal(const std::string& text)
{
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        return std::nullopt;
    QProcess check;
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    check.write(QByteArray::fromStdString(text));
    check.closeWriteChannel();
    if (!check.waitForFinished(30000))
        return std::string("promtool did not end");
    const std::string said =
        (check.readAllStandardOutput() + check.readAllStandardError()).toStdString();
    if (check.exitStatus() != QProcess::NormalExit || check.exitCode() != 0 || !said.empty())
        return said.empty() ? std::string("promtool failed") : said;
    return std::string();
}

bool havePromtool()
{
    return !QStandardPaths::findExecutable(QStringLiteral("promtool")).isEmpty();
}

class ExporterTest : public CliTest
{
protected:
    ExporterTest()
    {
        // Heartbeats far enough apart that a busy machine does not delay one for three of them.
        options.heartbeatInterval = 200ms;
    }
    ~ExporterTest() override { stop(); }

    // Starts the exporter on a port of its own and waits until it answers.
    void startExporter(const QStringList& arguments = {}, const QStringList& extra = {})
    {
        port = freeTcpPort();
        exporter.setEnvironment(environment(extra));
        exporter.setStandardInputFile(QProcess::nullDevice());
        exporter.start(QStringLiteral(KOVSL47_CLI_PATH),
                       QStringList{QStringLiteral("exporter"), QStringLiteral("--listen"),
                                   QStringLiteral("127.0.0.1:%1").arg(port)} +
                           arguments);
        ASSERT_TRUE(exporter.waitForStarted());
        ASSERT_TRUE(within(10s, [this] { return get(port, "/").status == 200; }))
            << exporter.readAllStandardError().toStdString();
    }

    // Ends the exporter with the signal; its exit code, -1 when it did not end by itself.
    int stop(int signal = SIGTERM)
    {
        if (exporter.state() == QProcess::NotRunning)
            return exporter.exitStatus() == QProcess::NormalExit ? exporter.exitCode() : -1;
        ::kill(static_cast<pid_t>(exporter.processId()), signal);
        if (!exporter.waitForFinished(10000)) {
            exporter.kill();
            exporter.waitForFinished();
            return -1;
        }
        output += exporter.readAllStandardOutput().toStdString();
        output += exporter.readAllStandardError().toStdString();
        return exporter.exitStatus() == QProcess::NormalExit ? exporter.exitCode() : -1;
    }

    static bool within(milliseconds time, const std::function<bool()>& condition)
    {
        const QDeadlineTimer deadline(time);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    std::string metrics() { return get(port, "/metrics").body; }
    HttpReply probe(const std::string& target) { return get(port, "/probe?target=" + target); }

    QProcess exporter;
    std::uint16_t port = 0;
    std::string output; // stdout and stderr once it ended
};

std::string labels(const std::string& address, const std::string& mac)
{
    return "{address=\"" + address + "\",mac=\"" + mac + "\"}";
}

TEST_F(ExporterTest, metricsListTheAdaptersFromTheirHeartbeatsIdentifiedOnce)
{
    simulator::Adapter& first = addNumbered(2);
    simulator::AdapterConfig older = adapterAt("127.0.0.3");
    older.mac = "02:4b:4f:00:10:03";
    older.firmwareVersion = "2.38.3";
    older.settings.join = 1; // on an access point
    simulator::Adapter& second = addAdapter(older);
    start();
    startExporter();

    const std::string one = labels("127.0.0.2", "02:4b:4f:00:10:02");
    const std::string two = labels("127.0.0.3", "02:4b:4f:00:10:03");
    std::string scraped;
    ASSERT_TRUE(within(10s, [&] {
        scraped = metrics();
        return valueOf(scraped, "kovsl47_adapter_heartbeats_total" + two).value_or(0) >= 3 &&
               valueOf(scraped, "kovsl47_adapter_heartbeats_total" + one).value_or(0) >= 3;
    })) << scraped;
    EXPECT_EQ(valueOf(scraped, "kovsl47_adapters"), 2);
    EXPECT_EQ(valueOf(scraped, "kovsl47_adapter_up" + one), 1);
    EXPECT_EQ(valueOf(scraped, "kovsl47_adapter_up" + two), 1);
    EXPECT_EQ(valueOf(scraped, "kovsl47_adapter_info{address=\"127.0.0.2\",mac=\"02:4b:4f:00:10:"
                               "02\",name=\"DaVad-UZA-02\",firmware=\"4.00.1\",mode=\"access-"
                               "point\"}"),
              1);
    EXPECT_EQ(valueOf(scraped,
                      "kovsl47_adapter_info{address=\"127.0.0.3\",mac=\"02:4b:4f:00:10:"
                      "03\",name=\"DaVad-UZA-03\",firmware=\"2.38.3\",mode=\"infrastructure\"}"),
              1);
    const double interval =
        valueOf(scraped, "kovsl47_adapter_heartbeat_interval_seconds" + one).value_or(0);
    EXPECT_NEAR(interval, 0.2, 0.05);
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(
        valueOf(scraped, "kovsl47_adapter_last_heartbeat_timestamp_seconds" + one).value_or(0), now,
        2);
    EXPECT_EQ(valueOf(scraped, "kovsl47_exporter_identification_failures_total"), 0);
    EXPECT_EQ(valueOf(scraped, "kovsl47_exporter_build_info{version=\"1.0\"}"), 1);
    EXPECT_TRUE(valueOf(scraped, "kovsl47_exporter_scrape_duration_seconds"));

    // The counter grows with the heartbeats; the identification is not made again.
    const double before = *valueOf(scraped, "kovsl47_adapter_heartbeats_total" + one);
    const int connections[] = {connectionCount(first), connectionCount(second)};
    QThread::msleep(1000);
    const std::string later = metrics();
    EXPECT_GE(valueOf(later, "kovsl47_adapter_heartbeats_total" + one).value_or(0), before + 3);
    EXPECT_EQ(connectionCount(first), connections[0]);
    EXPECT_EQ(connectionCount(second), connections[1]);
    for (const simulator::Adapter* adapter : {&first, &second})
        EXPECT_EQ(countLines(*adapter, "get mac"), 1) << adapter->address();
    EXPECT_EQ(stop(), 0);
}

TEST_F(ExporterTest, aSilentAdapterGoesDownAfterThreeIntervalsAndStaysListed)
{
    simulator::Adapter& adapter = addNumbered(2);
    start();
    startExporter();
    const std::string series = labels("127.0.0.2", "02:4b:4f:00:10:02");
    ASSERT_TRUE(within(10s, [&] {
        return valueOf(metrics(), "kovsl47_adapter_heartbeats_total" + series).value_or(0) >= 4;
    }));

    simulator::Faults silent;
    silent.noHeartbeats = true;
    adapter.setFaults(silent);
    QElapsedTimer clock;
    clock.start();
    // Two intervals are not yet silence.
    QThread::msleep(350);
    EXPECT_EQ(valueOf(metrics(), "kovsl47_adapter_up" + series), 1);
    std::string scraped;
    ASSERT_TRUE(within(5s, [&] {
        scraped = metrics();
        return valueOf(scraped, "kovsl47_adapter_up" + series) == 0;
    })) << scraped;
    EXPECT_GE(clock.elapsed(), 550);
    EXPECT_EQ(valueOf(scraped, "kovsl47_adapters"), 1);

    adapter.setFaults({});
    EXPECT_TRUE(within(5s, [&] { return valueOf(metrics(), "kovsl47_adapter_up" + series) == 1; }));
}

TEST_F(ExporterTest, aProbeReadsTheSettingsOnceForProbesThatComeTogether)
{
    simulator::Adapter& adapter = addNumbered(2);
    start();
    startExporter({QStringLiteral("--probe-cache"), QStringLiteral("60")});
    ASSERT_TRUE(within(10s, [&] { return countLines(adapter, "get mac") == 1; }));
    QThread::msleep(300);
    adapter.clearHistory();

    const HttpReply probed = probe("127.0.0.2");
    EXPECT_EQ(probed.status, 200);
    EXPECT_EQ(valueOf(probed.body, "kovsl47_probe_success"), 1) << probed.body;
    EXPECT_GT(valueOf(probed.body, "kovsl47_probe_duration_seconds").value_or(0), 0);
    EXPECT_THAT(probed.body, Not(HasSubstr("kovsl47_probe_failure_info")));
    EXPECT_THAT(probed.body, Not(HasSubstr("drift")));
    // One read: the queries of `show`, each once.
    EXPECT_EQ(countLines(adapter, "get uart"), 1);
    EXPECT_EQ(countLines(adapter, "get dns"), 1);
    // Nothing is ever written.
    EXPECT_FALSE(anyLineStartsWith(adapter, "set "));
    EXPECT_EQ(countLines(adapter, "save"), 0);

    // Within the cache time the same result, without a read.
    const HttpReply again = probe("127.0.0.2");
    EXPECT_EQ(again.body, probed.body);
    EXPECT_EQ(countLines(adapter, "get uart"), 1);

    // The name and the MAC address the heartbeats identified name the same adapter.
    EXPECT_EQ(probe("DaVad-UZA-02").body, probed.body);
    EXPECT_EQ(probe("02:4B:4F:00:10:02").body, probed.body);
    EXPECT_EQ(countLines(adapter, "get uart"), 1);
}

TEST_F(ExporterTest, probesOfOneAdapterWhileItIsReadShareTheRead)
{
    simulator::Adapter& adapter = addNumbered(2);
    start();
    startExporter({QStringLiteral("--probe-cache"), QStringLiteral("0")});
    ASSERT_TRUE(within(10s, [&] { return countLines(adapter, "get mac") == 1; }));
    QThread::msleep(300);
    adapter.clearHistory();

    std::vector<HttpReply> replies(4);
    std::vector<std::thread> probes;
    for (HttpReply& reply : replies)
        probes.emplace_back([&reply, this] { reply = probe("127.0.0.2"); });
    for (std::thread& running : probes)
        running.join();
    for (const HttpReply& reply : replies)
        EXPECT_EQ(valueOf(reply.body, "kovsl47_probe_success"), 1) << reply.body;
    EXPECT_EQ(countLines(adapter, "get uart"), 1);

    // Without a cache, the next probe reads anew.
    EXPECT_EQ(valueOf(probe("127.0.0.2").body, "kovsl47_probe_success"), 1);
    EXPECT_EQ(countLines(adapter, "get uart"), 2);
}

TEST_F(ExporterTest, aProbeWithAProfileShowsTheDriftByNameNeverTheSecrets)
{
    const std::string adapterPassword = "Pw-7fq2kx";
    const std::string wantedPassword = "Other-9zzq";
    simulator::Adapter& adapter = addNumbered(2);
    adapter.setPassword(adapterPassword);
    start();
    const QString passwordFile =
        write(QStringLiteral("password"), QByteArray::fromStdString(adapterPassword + "\n"));
    write(QStringLiteral("wanted"), QByteArray::fromStdString(wantedPassword + "\n"));
    const QString profile = write(QStringLiteral("profile.json"),
                                  R"({"format": "kovsl47-profile/1", "baud": 9600,
                                      "password": "@wanted"})");
    startExporter({QStringLiteral("--profile"), profile, QStringLiteral("--password-file"),
                   passwordFile, QStringLiteral("--probe-cache"), QStringLiteral("0")});

    std::string seen;
    const HttpReply before = probe("127.0.0.2");
    seen += before.body;
    EXPECT_EQ(valueOf(before.body, "kovsl47_probe_success"), 1) << before.body;
    EXPECT_EQ(valueOf(before.body, "kovsl47_probe_drift{setting=\"password\"}"), 1);
    EXPECT_EQ(valueOf(before.body, "kovsl47_probe_drift_settings"), 1);

    const CliResult set =
        cli({QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("baud=19200")},
            {QStringLiteral("KOVSL47_PASSWORD=%1").arg(QString::fromStdString(adapterPassword))});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    ASSERT_TRUE(rebootedAndBack(adapter));

    const HttpReply after = probe("127.0.0.2");
    seen += after.body + metrics();
    EXPECT_EQ(valueOf(after.body, "kovsl47_probe_success"), 1) << after.body;
    EXPECT_EQ(valueOf(after.body, "kovsl47_probe_drift{setting=\"baud\"}"), 1) << after.body;
    EXPECT_EQ(valueOf(after.body, "kovsl47_probe_drift{setting=\"password\"}"), 1);
    EXPECT_EQ(valueOf(after.body, "kovsl47_probe_drift_settings"), 2);
    if (havePromtool()) {
        EXPECT_EQ(promtoolRefusal(after.body), "");
    }

    EXPECT_EQ(stop(), 0);
    seen += output;
    EXPECT_THAT(seen, Not(HasSubstr(adapterPassword)));
    EXPECT_THAT(seen, Not(HasSubstr(wantedPassword)));
}

TEST_F(ExporterTest, aProbeThatCannotReadIsAFailureWithItsReasonAndABadTargetABadRequest)
{
    addNumbered(2);
    addNumbered(3).setPassword("Pw-7fq2kx");
    simulator::Faults mute;
    mute.neverAnswer = true;
    addNumbered(4).setFaults(mute);
    addNumbered(5);
    start();
    startExporter();
    // Another program's console on 127.0.0.5 keeps every other connection out.
    const HeldDataConnection held("127.0.0.5", simulated->commandPort());

    struct Failure
    {
        const char* target;
        const char* reason;
    };
    for (const Failure& c : {
             Failure{"127.0.0.77", "unreachable"},
             Failure{"127.0.0.3", "password_required"},
             Failure{"127.0.0.4", "no_reply"},
             Failure{"127.0.0.5", "busy"},
             // A well-formed name that no heartbeat identified is no request error.
             Failure{"DaVad-UZA-ee", "unknown_adapter"},
         }) {
        SCOPED_TRACE(c.target);
        const HttpReply failed = probe(c.target);
        EXPECT_EQ(failed.status, 200);
        EXPECT_EQ(valueOf(failed.body, "kovsl47_probe_success"), 0) << failed.body;
        EXPECT_EQ(valueOf(failed.body,
                          std::string("kovsl47_probe_failure_info{reason=\"") + c.reason + "\"}"),
                  1)
            << failed.body;
        EXPECT_TRUE(valueOf(failed.body, "kovsl47_probe_duration_seconds"));
    }
    EXPECT_EQ(stop(), 0);
    startExporter({QStringLiteral("--password-file"),
                   write(QStringLiteral("wrong"), QByteArrayLiteral("not-it\n"))});
    EXPECT_EQ(
        valueOf(probe("127.0.0.3").body, "kovsl47_probe_failure_info{reason=\"refused_password\"}"),
        1);

    struct Case
    {
        const char* path;
        const char* told;
    };
    for (const Case& c : {
             Case{"/probe", "needs the adapter"},
             Case{"/probe?target=", "needs the adapter"},
             Case{"/probe?target=printer", "\"printer\" is not an adapter's"},
             Case{"/probe?target=256.1.2.3", "\"256.1.2.3\" is not an adapter's"},
             Case{"/probe?target=127.0.0", "\"127.0.0\" is not an adapter's"},
         }) {
        SCOPED_TRACE(c.path);
        const HttpReply refused = get(port, c.path);
        EXPECT_EQ(refused.status, 400);
        EXPECT_THAT(refused.body, HasSubstr(c.told));
        EXPECT_THAT(refused.body, Not(HasSubstr("kovsl47_probe")));
    }
    EXPECT_EQ(get(port, "/nothing").status, 404);
}

TEST_F(ExporterTest, promtoolTakesWhatIsServed)
{
    if (!havePromtool())
        GTEST_SKIP() << "promtool is not installed (Debian's prometheus package ships it)";
    simulator::AdapterConfig quoted = adapterAt("127.0.0.2");
    quoted.firmwareVersion = "4.00\"b\\";
    addAdapter(quoted);
    start();
    startExporter();
    std::string scraped;
    ASSERT_TRUE(within(10s, [&] {
        scraped = metrics();
        return scraped.find("kovsl47_adapter_info{") != std::string::npos;
    })) << scraped;
    EXPECT_THAT(scraped, HasSubstr("firmware=\"4.00\\\"b\\\\\""));
    EXPECT_EQ(promtoolRefusal(scraped), "") << scraped;
    EXPECT_EQ(promtoolRefusal(probe("127.0.0.2").body), "");
    EXPECT_EQ(promtoolRefusal(probe("127.0.0.77").body), "");
}

TEST_F(ExporterTest, aHeldHeartbeatPortIsExitFive)
{
    addNumbered(2);
    start();
    HeldUdpPort holder(heartbeatPort);
    ASSERT_TRUE(holder.held);
    const CliResult held = cli({QStringLiteral("exporter"), QStringLiteral("--listen"),
                                QStringLiteral("127.0.0.1:%1").arg(freeTcpPort())});
    EXPECT_EQ(held.exitCode, 5);
    EXPECT_THAT(held.err, HasSubstr("UDP port " + std::to_string(heartbeatPort) +
                                    " is used by another program"));
    EXPECT_THAT(held.out, testing::IsEmpty());
}

TEST_F(ExporterTest, interruptOrTerminateEndsTheExporterWithExitZero)
{
    addNumbered(2);
    start();
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        startExporter();
        EXPECT_EQ(stop(signal), 0);
        EXPECT_THAT(output, HasSubstr("Ctrl+C ends the exporter."));
        output.clear();
    }
}

TEST_F(ExporterTest, textfileIsReplacedWholeEverySecondWithoutAServer)
{
    addNumbered(2);
    start();
    const QString folder = files.filePath(QStringLiteral("textfiles"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/kovsl47.prom");
    exporter.setEnvironment(environment({}));
    exporter.start(QStringLiteral(KOVSL47_CLI_PATH),
                   {QStringLiteral("exporter"), QStringLiteral("--textfile"), folder});
    ASSERT_TRUE(exporter.waitForStarted());

    const auto read = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    };
    ASSERT_TRUE(within(10s, [&] {
        return read().find("kovsl47_adapter_info{") != std::string::npos;
    })) << read();
    // Each rewrite is a new file renamed over the old one: a reader holds either whole.
    struct stat first
    {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &first), 0);
    const QDeadlineTimer deadline(2500ms);
    bool replaced = false;
    while (!deadline.hasExpired()) {
        const std::string text = read();
        ASSERT_THAT(text, HasSubstr("kovsl47_exporter_build_info{version=\"1.0\"} 1\n"));
        struct stat now
        {};
        ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &now), 0);
        replaced = replaced || now.st_ino != first.st_ino;
        QThread::msleep(5);
    }
    EXPECT_TRUE(replaced);
    if (havePromtool()) {
        EXPECT_EQ(promtoolRefusal(read()), "");
    }
    EXPECT_EQ(stop(), 0);
    // Without --listen no server is started.
    EXPECT_THAT(output, HasSubstr("Writing the series to " + path.toStdString()));
    EXPECT_THAT(output, Not(HasSubstr("Serving")));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("kovsl47.prom")});
}

} // namespace
