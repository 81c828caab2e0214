// kovsl47-cli watch run as a process against simulated adapters, read line by line as it prints.
#include "support/heldudpport.h"
#include "support/simulatedadapters.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <csignal>
#include <gmock/gmock.h>

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

// kovsl47-cli started and left running; ended when the object goes, if it has not ended before.
class RunningCli
{
public:
    RunningCli(const QStringList& arguments, const QStringList& environment)
    {
        process.setEnvironment(environment);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(KOVSL47_CLI_PATH), arguments);
        EXPECT_TRUE(process.waitForStarted()) << process.errorString().toStdString();
    }
    ~RunningCli()
    {
        // A program still running when the object goes, for example after a failed assertion
        // midway through a test, is killed and waited for, so no watch outlives its test.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    RunningCli(const RunningCli&) = delete;
    RunningCli& operator=(const RunningCli&) = delete;

    // The next line on stdout without its line break; nothing when none came in time.
    std::optional<QByteArray> nextLine(milliseconds within = 5s)
    {
        // One wait may deliver only part of a line, so the loop waits again until canReadLine sees
        // a line break. The deadline bounds all the waits together, not each one. A line already
        // buffered is returned even after the program has ended, because canReadLine is checked
        // before the state.
        const QDeadlineTimer deadline(within);
        while (!process.canReadLine()) {
            if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
                return std::nullopt;
            process.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        }
        // canReadLine guaranteed a line break, and readLine keeps it as the last byte, so
        // chopped(1) removes exactly that byte.
        return process.readLine().chopped(1);
    }

    // Whether stderr holds the text within the time.
    bool told(const QByteArray& text, milliseconds within = 5s)
    {
        // stderr is added to errors on every call and never cleared, so text split across two
        // reads is still found, and text seen once stays found in later calls.
        const QDeadlineTimer deadline(within);
        for (;;) {
            // stderr is read before the state is checked, so text written just before the program
            // ended is still found.
            errors += process.readAllStandardError();
            if (errors.contains(text))
                return true;
            if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
                return false;
            // The short wait keeps the deadline checked often while stderr is polled.
            process.waitForReadyRead(20);
        }
    }

    // Sends the signal and returns the exit code; -1 when the program did not end within the
    // time or ended by a signal.
    int endWith(int signal, milliseconds within = 5s)
    {
        ::kill(static_cast<pid_t>(process.processId()), signal);
        // On a timeout, -1 makes a test that expects 0 fail, and the destructor then kills the
        // program.
        if (!process.waitForFinished(static_cast<int>(within.count())))
            return -1;
        // A program ended by the signal's default action counts as a crash exit and gives -1, so
        // an expected 0 shows the program itself exited after the signal.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // Public, so a test can read what is left on stdout after the program has ended.
    QProcess process;
    QByteArray errors;
};

struct CliResult
{
    // Stays -1 when the program did not end in time or was ended by a signal.
    int exitCode = -1;
    std::string out;
    std::string err;
};

class WatchTest : public SimulatedAdapters
{
protected:
    WatchTest()
    {
        // heartbeatPort is initialized before this body runs. The simulated adapters send to the
        // same port that environment() hands the program in KOVSL47_HEARTBEAT_PORT.
        sendHeartbeatsTo(heartbeatPort);
        // Heartbeats far enough apart that a busy machine does not delay one for three of them.
        options.heartbeatInterval = 200ms;
    }

    QStringList environment(const QStringList& extra = {}) const
    {
        // A fixed, minimal environment, so messages compared as text do not depend on the machine
        // running the tests.
        QStringList variables = {
            QStringLiteral("PATH=/usr/bin:/bin"),
            QStringLiteral("LC_ALL=C.UTF-8"),
            QStringLiteral("LANGUAGE=en"),
            QStringLiteral("KOVSL47_TIMING_SCALE=%1").arg(TestTimeScale),
            QStringLiteral("KOVSL47_HEARTBEAT_PORT=%1").arg(heartbeatPort),
        };
        for (const QString& variable : extra) {
            // The name keeps its '=' so it matches only that exact variable. For example, "PATH="
            // removes "PATH=/usr/bin:/bin" but would leave a "PATHX=..." entry alone.
            const QString name = variable.section(u'=', 0, 0) + u'=';
            variables.removeIf([&name](const QString& set) { return set.startsWith(name); });
            // An extra variable replaces the base entry of the same name and is appended at the
            // end. For example, an extra KOVSL47_HEARTBEAT_PORT points the program at another
            // port.
            variables.append(variable);
        }
        return variables;
    }

    CliResult cli(const QStringList& arguments, const QStringList& extra = {}) const
    {
        RunningCli running(arguments, environment(extra));
        CliResult result;
        // On a timeout the result keeps exitCode -1 and empty streams, and the RunningCli
        // destructor kills the program.
        if (!running.process.waitForFinished(60000)) {
            ADD_FAILURE() << "kovsl47-cli did not end: " << arguments.join(u' ').toStdString();
            return result;
        }
        if (running.process.exitStatus() == QProcess::NormalExit)
            result.exitCode = running.process.exitCode();
        // Both streams are read whole only after the program has ended.
        result.out = running.process.readAllStandardOutput().toStdString();
        result.err = running.process.readAllStandardError().toStdString();
        return result;
    }

    const std::uint16_t heartbeatPort = freeUdpPort();
};

// The object of one line of watch --json; an empty object when the line is not one.
QJsonObject eventOf(const std::optional<QByteArray>& line)
{
    // nullopt means nextLine timed out or the program ended. An empty object makes the field
    // checks that follow fail instead of crashing.
    if (!line) {
        ADD_FAILURE() << "no line";
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*line, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line->toStdString();
    EXPECT_TRUE(document.isObject()) << line->toStdString();
    // A line that parses to an array also yields an empty object here.
    return document.object();
}

std::string text(const QJsonValue& value)
{
    // A missing or non-string value gives an empty string, so an absent field compares as "".
    return value.toString().toStdString();
}

TEST_F(WatchTest, anAdapterAppearsChangesItsVersionGoesAndComesBack)
{
    // The adapter is started before the watch, so the watch's first line is this adapter's
    // appearance.
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));
    // One second of slack below the start and above the arrival of the line bounds the reported
    // time.
    const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-1);
    RunningCli watch({QStringLiteral("watch"), QStringLiteral("--json")}, environment());

    const QJsonObject appeared = eventOf(watch.nextLine());
    // QJsonObject keeps its keys sorted, so this checks the exact set of fields. previous_version
    // is present but null.
    EXPECT_EQ(appeared.keys(),
              (QStringList{"address", "event", "previous_version", "time", "version"}));
    EXPECT_EQ(text(appeared[QStringLiteral("event")]), "appeared");
    EXPECT_EQ(text(appeared[QStringLiteral("address")]), "127.0.0.2");
    EXPECT_EQ(text(appeared[QStringLiteral("version")]), "4.00.1");
    EXPECT_TRUE(appeared[QStringLiteral("previous_version")].isNull());
    const QDateTime time =
        QDateTime::fromString(appeared[QStringLiteral("time")].toString(), Qt::ISODate);
    EXPECT_TRUE(time.isValid()) << text(appeared[QStringLiteral("time")]);
    EXPECT_EQ(time.timeSpec(), Qt::UTC);
    EXPECT_GE(time, started);
    EXPECT_LE(time, QDateTime::currentDateTimeUtc().addSecs(1));

    // The new version arrives with a following heartbeat and is reported as a change that carries
    // the old version.
    adapter.setFirmwareVersion("4.41");
    const QJsonObject changed = eventOf(watch.nextLine());
    EXPECT_EQ(text(changed[QStringLiteral("event")]), "version-changed");
    EXPECT_EQ(text(changed[QStringLiteral("version")]), "4.41");
    EXPECT_EQ(text(changed[QStringLiteral("previous_version")]), "4.00.1");

    simulator::Faults offTheNetwork;
    offTheNetwork.noHeartbeats = true;
    adapter.setFaults(offTheNetwork);
    // With heartbeats stopped, the watch reports the adapter gone, still carrying its last
    // version.
    const QJsonObject gone = eventOf(watch.nextLine());
    EXPECT_EQ(text(gone[QStringLiteral("event")]), "gone");
    EXPECT_EQ(text(gone[QStringLiteral("address")]), "127.0.0.2");
    EXPECT_EQ(text(gone[QStringLiteral("version")]), "4.41");

    adapter.setFaults({});
    // Once heartbeats resume, the same adapter is reported as appeared again, not as a version
    // change.
    const QJsonObject back = eventOf(watch.nextLine());
    EXPECT_EQ(text(back[QStringLiteral("event")]), "appeared");
    EXPECT_EQ(text(back[QStringLiteral("version")]), "4.41");

    // Exit 0 after SIGTERM, with nothing printed after the last event.
    EXPECT_EQ(watch.endWith(SIGTERM), 0);
    EXPECT_THAT(watch.process.readAllStandardOutput().toStdString(), IsEmpty());
}

TEST_F(WatchTest, forEndsTheWatchWithALineForEachAdapterHeard)
{
    addAdapter(adapterAt("127.0.0.2"));
    simulator::AdapterConfig old = adapterAt("127.0.0.3");
    old.firmwareVersion = "2.38.3";
    addAdapter(old);
    // Both adapters start together, so the order in which the watch hears them is not fixed.
    start();

    QElapsedTimer clock;
    clock.start();
    const CliResult watched =
        cli({QStringLiteral("watch"), QStringLiteral("--for"), QStringLiteral("1")});
    const qint64 took = clock.elapsed();

    EXPECT_EQ(watched.exitCode, 0) << watched.err;
    // --for 1 must hold the watch for at least a second, and must not run far past it.
    EXPECT_GE(took, 1000);
    EXPECT_LT(took, 5000);
    EXPECT_THAT(watched.err, HasSubstr("Watching for heartbeats on UDP port " +
                                       std::to_string(heartbeatPort) + " for 1 s."));
    // Plain output has one line per event: a UTC time ending in Z, the event, the address and the
    // version.
    const QStringList lines = QString::fromStdString(watched.out).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << watched.out;
    QStringList events;
    for (const QString& line : lines) {
        EXPECT_THAT(line.toStdString(),
                    testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z "
                                          "appeared .*"));
        // section with only a start index keeps everything from the second field on, dropping the
        // time.
        events.append(line.section(u' ', 1));
    }
    // Sorting removes the dependence on which adapter's heartbeat came first.
    events.sort();
    EXPECT_EQ(events, (QStringList{"appeared 127.0.0.2 4.00.1", "appeared 127.0.0.3 2.38.3"}));

    // Nothing heard and a good end: no line at all, not even the document of an error.
    const CliResult silent = cli({QStringLiteral("watch"), QStringLiteral("--json"),
                                  QStringLiteral("--for"), QStringLiteral("1")},
                                 {QStringLiteral("KOVSL47_HEARTBEAT_PORT=%1").arg(freeUdpPort())});
    // The port comes from a fresh freeUdpPort call, where no adapter sends. A quiet run with
    // --json still exits 0 and prints nothing.
    EXPECT_EQ(silent.exitCode, 0) << silent.err;
    EXPECT_THAT(silent.out, IsEmpty());
}

TEST_F(WatchTest, interruptOrTerminateEndsTheWatchWithExitZero)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // Without --for, the watch runs until it is signalled.
        RunningCli watch({QStringLiteral("watch")}, environment());
        // The signal is sent only after the hint appears on stderr, so it does not arrive before
        // the watch has begun.
        ASSERT_TRUE(watch.told("Ctrl+C ends the watch."));
        EXPECT_EQ(watch.process.state(), QProcess::Running);
        EXPECT_EQ(watch.endWith(signal), 0);
    }
}

TEST_F(WatchTest, forTakesOnlyAWholeNumberOfSecondsFromOne)
{
    // Each value falls outside the accepted range: zero, negative, not a number, a fraction,
    // empty, and one past 31536000.
    for (const char* given : {"0", "-5", "abc", "1.5", "", "31536001"}) {
        SCOPED_TRACE(given);
        const CliResult refused =
            cli({QStringLiteral("watch"), QStringLiteral("--for"), QString::fromLatin1(given)});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_THAT(refused.err, HasSubstr(std::string("--for: \"") + given +
                                           "\" is not a whole number from 1 to 31536000."));
        EXPECT_THAT(refused.out, IsEmpty());
    }
    // With --json the refusal is also printed on stdout, as a document holding the exit code and
    // the messages.
    const CliResult json = cli({QStringLiteral("watch"), QStringLiteral("--json"),
                                QStringLiteral("--for"), QStringLiteral("0")});
    // Stdin is the null device, so the program never waits on input from the test. setEnvironment
    // replaces the inherited environment, so the program sees only the variables given. A failed
    // start is recorded as a failed expectation rather than an abort, so the object still exists
    // and its destructor still checks the state.
    EXPECT_EQ(json.exitCode, 2);
    const QJsonObject error =
        eventOf(QByteArray::fromStdString(json.out).trimmed())[QStringLiteral("error")].toObject();
    EXPECT_EQ(error[QStringLiteral("exit_code")].toInt(), 2);
    EXPECT_THAT(text(error[QStringLiteral("messages")][0]), HasSubstr("--for: \"0\""));
}

TEST_F(WatchTest, aHeldHeartbeatPortIsExitFive)
{
    // The heartbeat port is taken before the program runs, so it cannot bind the port.
    HeldUdpPort holder(heartbeatPort);
    // Without the port held, the program would start normally and the test would check nothing.
    ASSERT_TRUE(holder.held);

    const CliResult plain =
        cli({QStringLiteral("watch"), QStringLiteral("--for"), QStringLiteral("60")});
    // The program fails at once with exit 5, instead of watching for the 60 seconds given.
    EXPECT_EQ(plain.exitCode, 5);
    EXPECT_THAT(plain.err, HasSubstr("UDP port " + std::to_string(heartbeatPort) +
                                     " is used by another program"));
    EXPECT_THAT(plain.out, IsEmpty());

    const CliResult json = cli({QStringLiteral("watch"), QStringLiteral("--json")});
    EXPECT_EQ(json.exitCode, 5);
    // Exactly one line on stdout: the error document, and no events.
    ASSERT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1) << json.out;
    const QJsonObject error =
        eventOf(QByteArray::fromStdString(json.out).trimmed())[QStringLiteral("error")].toObject();
    EXPECT_EQ(error[QStringLiteral("exit_code")].toInt(), 5);
    EXPECT_THAT(error[QStringLiteral("messages")].toArray().first().toString().toStdString(),
                HasSubstr("is used by another program"));
}

} // namespace
