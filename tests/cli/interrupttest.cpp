// kovsl47-cli's progress line on a terminal, and Ctrl-C or SIGTERM in the middle of its writes,
// run as a process against simulated adapters.
#include "cli/clifixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <csignal>
#include <gmock/gmock.h>
#include <map>
#include <thread>

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

namespace {

// The output with every progress line taken back, as a terminal shows it at the end: what
// stands before the last erase of a line is gone.
std::string afterErasing(const QString& output)
{
    std::string shown;
    for (const QString& line : output.split(u'\n')) {
        const qsizetype erased = line.lastIndexOf(QStringLiteral("\033[K"));
        shown += (erased < 0 ? line : line.mid(erased + 3)).toStdString() + '\n';
    }
    return shown;
}

// The outcome lines of an audit log, by address: the last line's status and state.
std::map<std::string, std::pair<std::string, std::string>> loggedOutcomes(const QString& path)
{
    std::map<std::string, std::pair<std::string, std::string>> logged;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return logged;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject outcome =
            QJsonDocument::fromJson(line).object()[QStringLiteral("outcome")].toObject();
        logged[text(QJsonDocument::fromJson(line).object()[QStringLiteral("address")])] = {
            text(outcome[QStringLiteral("status")]), text(outcome[QStringLiteral("state")])};
    }
    return logged;
}

class InterruptTest : public CliTest
{
protected:
    // Runs the program without a terminal, calling during() while it runs.
    CliResult cliWhile(const QStringList& arguments, const std::function<void(pid_t)>& during)
    {
        const ChildRun run = runToEnd(QStringLiteral(KOVSL47_CLI_PATH), arguments, environment({}),
                                      std::chrono::seconds(60), during);
        CliResult result;
        EXPECT_TRUE(run.ended) << arguments.join(u' ').toStdString();
        result.exitCode = run.exitCode;
        result.out = run.out.toStdString();
        result.err = run.err.toStdString();
        return result;
    }

    QString profile()
    {
        return write(QStringLiteral("fleet.json"),
                     R"({"format": "kovsl47-profile/1", "size": 100, "timer": 20})");
    }
    QString logPath() const { return files.filePath(QStringLiteral("audit.log")); }
};

// ----- the progress line -----

TEST_F(InterruptTest, progressShowsOnATerminalAndIsErasedBeforeAnyOtherLine)
{
    addNumbered(2);
    addNumbered(3);
    start();

    const PtyRun listed = onTerminal({QStringLiteral("list")}, {});
    EXPECT_EQ(listed.exitCode, 0) << listed.output.toStdString();
    EXPECT_THAT(listed.output.toStdString(), HasSubstr("Listening for heartbeats… 2 heard"));
    EXPECT_THAT(listed.output.toStdString(), HasSubstr("Identifying… 2 of 2"));
    // Taken back before the list: nothing of it is left on the screen.
    const std::string shown = afterErasing(listed.output);
    EXPECT_THAT(shown, Not(HasSubstr("Listening")));
    EXPECT_THAT(shown, Not(HasSubstr("Identifying")));
    EXPECT_THAT(shown, HasSubstr("127.0.0.3"));

    // One adapter's steps, and many at once summed up in one line.
    const PtyRun set = onTerminal(
        {QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("size=100")}, {});
    EXPECT_EQ(set.exitCode, 0) << set.output.toStdString();
    EXPECT_THAT(set.output.toStdString(),
                HasSubstr("127.0.0.2: reading… writing… restarting… waiting for its return… "
                          "verifying…"));
    EXPECT_THAT(afterErasing(set.output), Not(HasSubstr("writing…")));

    const PtyRun applied =
        onTerminal({QStringLiteral("apply"), profile(), QStringLiteral("127.0.0.2"),
                    QStringLiteral("127.0.0.3"), QStringLiteral("--jobs"), QStringLiteral("2")},
                   {});
    EXPECT_EQ(applied.exitCode, 0) << applied.output.toStdString();
    EXPECT_THAT(applied.output.toStdString(), HasSubstr("apply: 1 of 2 done"));
    EXPECT_THAT(applied.output.toStdString(), HasSubstr("apply: 2 of 2 done, 0 writing"));
    EXPECT_THAT(afterErasing(applied.output), Not(HasSubstr("done,")));
}

TEST_F(InterruptTest, noProgressWithoutATerminalOrWithJson)
{
    addNumbered(2);
    start();

    const CliResult piped = cli({QStringLiteral("set"), QStringLiteral("127.0.0.2"),
                                 QStringLiteral("size=100"), QStringLiteral("--log"), logPath()});
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_THAT(piped.err, Not(HasSubstr("…")));
    EXPECT_THAT(piped.err, Not(HasSubstr("\033[K")));

    for (const QStringList& arguments :
         {QStringList{QStringLiteral("list"), QStringLiteral("--json")},
          QStringList{QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("size=90"),
                      QStringLiteral("--json")}}) {
        const PtyRun run = onTerminal(arguments, {});
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_THAT(run.output.toStdString(), Not(HasSubstr("…")));
        EXPECT_THAT(run.output.toStdString(), Not(HasSubstr("\033[K")));
    }
}

// ----- interrupts -----

// The moment a signal goes: once the adapter received a line that starts with the text, or,
// with no text, once it began a reboot; and then after a pause.
struct Moment
{
    int adapter = 0;
    std::string heard;
    milliseconds after{0};
};

struct InterruptCase
{
    const char* name;
    int signal;
    Moment moment;
    int slowAdapter; // the adapter given the faults
    simulator::Faults slow;
    std::string slowFrom; // once it received a line that starts with this; empty: from the start
    bool json;            // the states in the document, else on stderr
    std::vector<std::string> states; // of 127.0.0.2, .3 and .4
    std::vector<std::string> logged; // the status of each one's last log line; "" for none
    int exitCode;
};

void PrintTo(const InterruptCase& given, std::ostream* shown)
{
    *shown << given.name;
}

simulator::Faults slowReplies(milliseconds delay)
{
    simulator::Faults faults;
    faults.replyDelay = delay;
    return faults;
}

// Slow replies from the moment the adapter's write began (its first of two commands): the reply
// to its save comes late, while the read before went at full speed (there a late reply would be
// taken for the next one's).
void slowOnceWriting(simulator::Adapter& adapter, milliseconds delay)
{
    if (adapter.faults().replyDelay != delay && anyLineStartsWith(adapter, "set comm"))
        adapter.setFaults(slowReplies(delay));
}

simulator::Faults neverBack()
{
    simulator::Faults faults;
    faults.downAfterReboot = true;
    return faults;
}

// What the text mode says of each state.
const std::map<std::string, std::string> StateLines = {
    {"not-touched", "not touched"},
    {"saved-not-restarted", "saved but not restarted"},
    {"not-verified", "restarted but not verified"},
    {"changed", "done"},
};

class InterruptSteps : public InterruptTest, public testing::WithParamInterface<InterruptCase>
{};

TEST_P(InterruptSteps, anApplyStopsAtTheNextStepAndSaysWhatEachAdapterWasLeftIn)
{
    const InterruptCase& given = GetParam();
    std::vector<simulator::Adapter*> adapters;
    for (int host = 2; host <= 4; ++host)
        adapters.push_back(&addNumbered(host));
    start();
    if (given.slowFrom.empty())
        adapters[given.slowAdapter]->setFaults(given.slow);
    bool slowed = given.slowFrom.empty();

    simulator::Adapter& watched = *adapters[given.moment.adapter];
    std::optional<std::chrono::steady_clock::time_point> seen;
    bool sent = false;
    QStringList arguments = {QStringLiteral("apply"),
                             profile(),
                             QStringLiteral("127.0.0.2"),
                             QStringLiteral("127.0.0.3"),
                             QStringLiteral("127.0.0.4"),
                             QStringLiteral("--jobs"),
                             QStringLiteral("1"),
                             QStringLiteral("--log"),
                             logPath()};
    if (given.json)
        arguments.append(QStringLiteral("--json"));
    QElapsedTimer timer;
    timer.start();
    const CliResult result = cliWhile(arguments, [&](pid_t child) {
        if (!slowed && anyLineStartsWith(*adapters[given.slowAdapter], given.slowFrom)) {
            adapters[given.slowAdapter]->setFaults(given.slow);
            slowed = true;
        }
        if (sent)
            return;
        if (!seen && (given.moment.heard.empty() ? watched.rebootCount() > 0
                                                 : anyLineStartsWith(watched, given.moment.heard)))
            seen = std::chrono::steady_clock::now();
        if (seen && std::chrono::steady_clock::now() >= *seen + given.moment.after) {
            ::kill(child, given.signal);
            sent = true;
        }
    });
    ASSERT_TRUE(sent);

    EXPECT_EQ(result.exitCode, given.exitCode) << result.err;
    EXPECT_THAT(result.err, HasSubstr("Press Ctrl-C again to stop at once."));
    const std::vector<std::string> addresses = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
    if (given.json) {
        const QJsonObject document = result.json();
        EXPECT_TRUE(document[QStringLiteral("interrupted")].toBool()) << result.out;
        std::map<std::string, std::string> states;
        for (const QJsonValue& adapter : document[QStringLiteral("adapters")].toArray())
            states[text(adapter[QStringLiteral("address")])] =
                text(adapter[QStringLiteral("status")]);
        for (std::size_t index = 0; index < addresses.size(); ++index)
            EXPECT_EQ(states[addresses[index]], given.states[index]) << addresses[index];
    } else {
        EXPECT_THAT(result.err, HasSubstr("Interrupted. Each adapter was left:"));
        for (std::size_t index = 0; index < addresses.size(); ++index) {
            EXPECT_THAT(result.err, HasSubstr("  " + addresses[index] + ": " +
                                              StateLines.at(given.states[index])));
        }
    }

    // The log has an outcome for every adapter touched, and nothing of the others.
    const auto logged = loggedOutcomes(logPath());
    for (std::size_t index = 0; index < addresses.size(); ++index) {
        const auto line = logged.find(addresses[index]);
        if (given.logged[index].empty()) {
            EXPECT_EQ(line, logged.end()) << addresses[index];
            continue;
        }
        ASSERT_NE(line, logged.end()) << addresses[index];
        EXPECT_EQ(line->second.first, given.logged[index]) << addresses[index];
        if (given.logged[index] == "interrupted") {
            EXPECT_EQ(line->second.second, given.states[index]) << addresses[index];
        }
    }

    // What the adapters hold agrees with the states told.
    for (std::size_t index = 0; index < addresses.size(); ++index) {
        const simulator::Adapter& adapter = *adapters[index];
        const std::string& state = given.states[index];
        if (state == "not-touched") {
            EXPECT_EQ(countLines(adapter, "save"), 0) << addresses[index];
            EXPECT_EQ(adapter.storedSettings().flushSize, simulator::ModuleSettings{}.flushSize);
        } else {
            EXPECT_EQ(adapter.storedSettings().flushSize, 100) << addresses[index];
        }
        const bool restarted = state == "not-verified" || state == "changed";
        EXPECT_EQ(countLines(adapter, "reboot"), restarted ? 1 : 0) << addresses[index];
    }
    // An adapter left before the first started is not even asked.
    EXPECT_EQ(connectionCount(*adapters[2]), 0);
    // The wait for the return ends with the interrupt, long before the adapter would be given up.
    EXPECT_LT(timer.elapsed(), 10000);

    // The restart left undone is noted: the next apply does it.
    if (given.states[given.moment.adapter] == "saved-not-restarted") {
        adapters[given.slowAdapter]->setFaults({});
        const CliResult again = cli({QStringLiteral("apply"), profile(),
                                     QString::fromStdString(addresses[given.moment.adapter]),
                                     QStringLiteral("--json")});
        EXPECT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(text(again.json()[QStringLiteral("adapters")][0][QStringLiteral("status")]),
                  "restarted")
            << again.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, InterruptSteps,
    testing::Values(
        // While the first adapter is read: nobody is written, nothing is logged.
        InterruptCase{"beforeTheWrite",
                      SIGINT,
                      {0, "get", 0ms},
                      0,
                      {},
                      "",
                      true,
                      {"not-touched", "not-touched", "not-touched"},
                      {"", "", ""},
                      130},
        // Its save is under way: it is finished, and the restart is left for later.
        InterruptCase{"afterTheSave",
                      SIGINT,
                      {0, "save", 0ms},
                      0,
                      slowReplies(400ms),
                      "set comm",
                      false,
                      {"saved-not-restarted", "not-touched", "not-touched"},
                      {"interrupted", "", ""},
                      130},
        // It restarted and does not come back: the wait for it ends.
        InterruptCase{"whileWaitingForTheReturn",
                      SIGINT,
                      {0, "", 500ms},
                      0,
                      neverBack(),
                      "",
                      true,
                      {"not-verified", "not-touched", "not-touched"},
                      {"interrupted", "", ""},
                      130},
        // The first is done; SIGTERM comes during the second's save.
        InterruptCase{"afterOneWasDone",
                      SIGTERM,
                      {1, "save", 0ms},
                      1,
                      slowReplies(400ms),
                      "set comm",
                      false,
                      {"changed", "saved-not-restarted", "not-touched"},
                      {"changed", "interrupted", ""},
                      143}),
    [](const testing::TestParamInfo<InterruptCase>& info) { return info.param.name; });

TEST_F(InterruptTest, aSetStoppedAfterItsSaveSaysSoInItsDocument)
{
    simulator::Adapter& adapter = addNumbered(2);
    start();
    bool sent = false;
    const CliResult result =
        cliWhile({QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("size=100"),
                  QStringLiteral("timer=20"), QStringLiteral("--json")},
                 [&](pid_t child) {
                     slowOnceWriting(adapter, 400ms);
                     if (!sent && anyLineStartsWith(adapter, "save")) {
                         ::kill(child, SIGINT);
                         sent = true;
                     }
                 });
    EXPECT_EQ(result.exitCode, 130) << result.err;
    const QJsonObject document = result.json();
    EXPECT_TRUE(document[QStringLiteral("interrupted")].toBool()) << result.out;
    EXPECT_EQ(text(document[QStringLiteral("status")]), "saved-not-restarted");
    EXPECT_EQ(adapter.storedSettings().flushSize, 100);
    EXPECT_EQ(countLines(adapter, "reboot"), 0);
}

// A reset is one step: an interrupt that comes while it runs lets it finish, and says so in
// either form.
TEST_F(InterruptTest, aResetUnderWayIsFinishedBeforeTheProgramEnds)
{
    simulator::Adapter& adapter = addNumbered(2);
    start();
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "text");
        simulator::ModuleSettings changed;
        changed.flushSize = 100;
        adapter.setSettings(changed);
        adapter.clearHistory();
        QStringList arguments = {QStringLiteral("reset"), QStringLiteral("127.0.0.2"),
                                 QStringLiteral("--yes")};
        if (json)
            arguments.append(QStringLiteral("--json"));
        bool sent = false;
        const CliResult result = cliWhile(arguments, [&](pid_t child) {
            if (!sent && anyLineStartsWith(adapter, "factory")) {
                ::kill(child, SIGTERM);
                sent = true;
            }
        });
        ASSERT_TRUE(sent);
        EXPECT_EQ(result.exitCode, 143) << result.err;
        if (json) {
            const QJsonObject document = result.json();
            EXPECT_TRUE(document[QStringLiteral("reset")].toBool()) << result.out;
            EXPECT_TRUE(document[QStringLiteral("interrupted")].toBool()) << result.out;
            EXPECT_EQ(text(document[QStringLiteral("status")]), "done") << result.out;
        } else {
            EXPECT_THAT(result.err, HasSubstr("  127.0.0.2: done"));
            EXPECT_THAT(result.out, HasSubstr("was reset to its factory settings"));
        }
        EXPECT_EQ(adapter.storedSettings().flushSize, simulator::ModuleSettings{}.flushSize);
    }
}

// Easy Settings stopped between its steps: before the serial line's save nothing is kept (the
// adapter restarts as it was); after the switch the adapter is on its new network, not found
// yet.
struct JoinInterrupt
{
    std::string heard; // the command whose arrival the interrupt follows
    std::string state;
    int join; // the join mode the adapter stores afterwards
    std::string phrase;
    bool json;
};

void PrintTo(const JoinInterrupt& given, std::ostream* shown)
{
    *shown << "after \"" << given.heard << "\"" << (given.json ? " --json" : "");
}

class JoinInterrupts : public InterruptTest, public testing::WithParamInterface<JoinInterrupt>
{};

TEST_P(JoinInterrupts, aJoinStopsAtItsNextStepAndSaysWhereItStopped)
{
    const JoinInterrupt& given = GetParam();
    options.accessPoints = {{"Office Net", 2, "office-passphrase"}};
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.addressOnAccessPoint = {{"Office Net", "127.0.3.13"}};
    simulator::Adapter& adapter = addAdapter(config);
    start();
    const QString passphrase = write(QStringLiteral("passphrase"), "office-passphrase\n");
    const bool json = given.json;
    {
        QStringList arguments = {QStringLiteral("join"),
                                 QStringLiteral("127.0.0.2"),
                                 QStringLiteral("--ssid"),
                                 QStringLiteral("Office Net"),
                                 QStringLiteral("--key"),
                                 QStringLiteral("@") + passphrase,
                                 QStringLiteral("auth=wpa"),
                                 QStringLiteral("--log"),
                                 logPath()};
        if (json)
            arguments.append(QStringLiteral("--json"));
        bool sent = false;
        const CliResult result = cliWhile(arguments, [&](pid_t child) {
            if (!sent && anyLineStartsWith(adapter, given.heard)) {
                ::kill(child, SIGINT);
                sent = true;
            }
        });
        ASSERT_TRUE(sent);
        EXPECT_EQ(result.exitCode, 130) << result.err;
        if (json) {
            const QJsonObject document = result.json();
            EXPECT_TRUE(document[QStringLiteral("interrupted")].toBool()) << result.out;
            EXPECT_EQ(text(document[QStringLiteral("status")]), given.state) << result.out;
        } else {
            EXPECT_THAT(result.err, HasSubstr("  127.0.0.2: " + StateLines.at(given.state)));
        }
        EXPECT_EQ(adapter.storedSettings().join, given.join);
        EXPECT_EQ(adapter.storedSettings().phrase, given.phrase);
        // Only a join that kept something is in the log, with the state it was left in.
        const auto logged = loggedOutcomes(logPath());
        if (given.state == "not-touched") {
            EXPECT_EQ(logged.count("127.0.0.2"), 0U);
        } else {
            ASSERT_EQ(logged.count("127.0.0.2"), 1U);
            EXPECT_EQ(logged.at("127.0.0.2").second, given.state);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, JoinInterrupts,
    testing::Values(JoinInterrupt{"set wlan ssid", "not-touched", 7, "", false},
                    JoinInterrupt{"set wlan ssid", "not-touched", 7, "", true},
                    JoinInterrupt{"set wlan join 1", "not-verified", 1, "office-passphrase", false},
                    JoinInterrupt{"set wlan join 1", "not-verified", 1, "office-passphrase",
                                  true}));

TEST_F(InterruptTest, aSecondInterruptEndsAtOnceAndSaysSo)
{
    std::vector<simulator::Adapter*> adapters = {&addNumbered(2), &addNumbered(3)};
    start();
    int sent = 0;
    QElapsedTimer timer;
    const CliResult result =
        cliWhile({QStringLiteral("apply"), profile(), QStringLiteral("127.0.0.2"),
                  QStringLiteral("127.0.0.3"), QStringLiteral("--jobs"), QStringLiteral("1")},
                 [&](pid_t child) {
                     // The save's reply takes long: the second Ctrl-C comes while it is awaited.
                     slowOnceWriting(*adapters[0], 1500ms);
                     if (sent == 0 && anyLineStartsWith(*adapters[0], "save")) {
                         ::kill(child, SIGINT);
                         timer.start();
                         sent = 1;
                     } else if (sent == 1 && timer.elapsed() >= 100) {
                         ::kill(child, SIGINT);
                         timer.restart();
                         sent = 2;
                     }
                 });
    ASSERT_EQ(sent, 2);
    EXPECT_EQ(result.exitCode, 130) << result.err;
    EXPECT_LT(timer.elapsed(), 1000) << "it waited for the save's reply";
    EXPECT_THAT(result.err, HasSubstr("Stopped at once;"));
    EXPECT_THAT(result.err, Not(HasSubstr("Each adapter was left")));
    EXPECT_EQ(countLines(*adapters[0], "reboot"), 0);
    EXPECT_EQ(connectionCount(*adapters[1]), 0);
}

} // namespace
