// How close the settings windows come to their fixed pauses when driven as a person drives them,
// against one simulated adapter at the real timing, and how well the user-interface thread keeps
// reacting meanwhile:
//   - "See Settings": from the click of the main window's button to the Current Settings window
//     with every field and the Selected Device box filled and no task running; its pauses are
//     the opening of the command connection and the seven queries;
//   - Apply in the Serial Port Settings window opened from the main window: from the click to
//     the end of the window; its pauses are the opening, the two setting commands and the save;
//   - Apply in the Wi-Fi Action Settings window opened from the custom settings menu: from the
//     click to the end of the window; the opening, the eight setting commands and the save;
//   - Apply in the Wi-Fi Connect Settings window opened from the menu, with DHCP on and a WPA
//     network: from the click to the end of the window; the opening, the five setting commands,
//     the save and the one look at DIP switch 1 ("show io") that finds it off;
//   - during each of those runs, the longest delay of a 10 ms timer on the user-interface thread,
//     beside the same delay while nothing runs: the share of a machine busy with other work;
//   - the two actions that run on the user-interface thread and hold it by design, the Research
//     of the Wi-Fi Connect Settings window and the menu's factory reset: how long they take
//     beyond their fixed pauses (the opening, and for Research the wait for "get wlan").
// The main window finds the adapter with its own search at opening. Messages are answered at
// once, questions with Yes. Every run checks what the adapter received against the pauses
// counted for it.
//
//   settings_benchmark [RUNS]

#include "adaptersimulator.h"
#include "benchmarksupport.h"
#include "discovery/devicesearch.h"
#include "resources/texttable.h"
#include "settings/currentsettings.h"
#include "settings/settingvalues.h"
#include "shell/applicationcontext.h"
#include "shell/ckovsl47dlg.h"
#include "shell/currentsettingdialog.h"
#include "shell/customnetworkdialog.h"
#include "shell/limitedlineedit.h"
#include "shell/prenetworkdialog.h"
#include "shell/serialdialog.h"
#include "shell/tcpsettingdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const char* const AdapterAddress = "127.0.4.2";
// The network the adapter is set to join; the PC sees it, secured with WPA.
const char* const AdapterSsid = "Office Net";
constexpr double PauseGoalPercent = 1.0;
constexpr double LateTickGoalMilliseconds = 50.0;

// The fixed pauses a procedure makes, counted by the lines the adapter receives: each opening of
// the command connection ("$$$") waits for the greeting and before and after "$$$"; each
// command and query waits before its reply is read, "save" longer; "reboot" and
// "factory RESET" are sent without a wait.
struct PauseCount
{
    int openings = 0;
    int replies = 0;
    int saves = 0;

    double milliseconds(const Timing& timing) const
    {
        return static_cast<double>(
            (openings * (timing.greetingPause + 2 * timing.commandModePause) +
             replies * timing.replyPause + saves * timing.savePause)
                .count());
    }

    QString described(const Timing& timing) const
    {
        QStringList terms;
        if (openings > 0)
            terms.append(QStringLiteral("%1opening %2 + 2 x %3")
                             .arg(openings > 1 ? QStringLiteral("%1 x ").arg(openings) : QString())
                             .arg(timing.greetingPause.count())
                             .arg(timing.commandModePause.count()));
        if (replies > 0)
            terms.append(QStringLiteral("%1 x %2 before a reply")
                             .arg(replies)
                             .arg(timing.replyPause.count()));
        if (saves > 0)
            terms.append(QStringLiteral("save %1").arg(timing.savePause.count()));
        return terms.join(QStringLiteral(", "));
    }

    friend bool operator==(const PauseCount&, const PauseCount&) = default;
};

// "ver" and the six "get" queries of the Current Settings window.
constexpr PauseCount SeeSettingsPauses{1, 7, 0};
// "set uart baud" and "set uart flow", then "save".
constexpr PauseCount SerialApplyPauses{1, 2, 1};
// The serial window's opener: the opening, then "get uart" as the window reads.
constexpr PauseCount SerialOpeningPauses{1, 1, 0};
// The access password, the lease and the six "set comm" settings, then "save".
constexpr PauseCount ActionApplyPauses{1, 8, 1};
// With DHCP on and a WPA network: join, channel, name, "set ip dhcp 1" and the passphrase, then
// "save" and one "show io" that finds DIP switch 1 off.
constexpr PauseCount ConnectApplyPauses{1, 6, 1};
// The opening and "get wlan".
constexpr PauseCount ResearchPauses{1, 1, 0};
// The opening; "factory RESET" is sent without waiting for a reply.
constexpr PauseCount FactoryResetPauses{1, 0, 0};

PauseCount pausesOf(const QStringList& lines)
{
    PauseCount count;
    for (const QString& line : lines) {
        if (line == QLatin1String("$$$"))
            ++count.openings;
        else if (line == QLatin1String("save"))
            ++count.saves;
        else if (line == QLatin1String("ver") || line.startsWith(QLatin1String("get ")) ||
                 line.startsWith(QLatin1String("set ")) || line == QLatin1String("show io"))
            ++count.replies;
    }
    return count;
}

// Every line the adapter received since its history was last cleared.
QStringList receivedLines(const simulator::Adapter& adapter)
{
    QStringList lines;
    for (const simulator::ReceivedLine& line : adapter.receivedLines())
        lines.append(QString::fromStdString(line.text));
    return lines;
}

// Answers every message at once, questions with Yes and everything else with OK, and keeps its
// text, to tell what the windows said.
class AnsweringDialogs : public NoDialogs
{
public:
    MessageAnswer showMessage(const QString& text, MessageStyle style) override
    {
        std::lock_guard lock(mutex);
        shown.append(text);
        return style == MessageStyle::Question || style == MessageStyle::PlainQuestion
                   ? MessageAnswer::Yes
                   : MessageAnswer::Ok;
    }

    QStringList takeMessages()
    {
        std::lock_guard lock(mutex);
        return std::exchange(shown, {});
    }

private:
    std::mutex mutex;
    QStringList shown;
};

// The PC sees two networks an adapter can join: the adapter's own, with WPA, and an open one.
class TwoNetworks : public WirelessService
{
public:
    WirelessReport visibleNetworks() override
    {
        WirelessReport report;
        report.interfaces.append({false,
                                  {{QByteArray(AdapterSsid), true, SecurityClass::Wpa},
                                   {QByteArrayLiteral("Guest"), true, SecurityClass::None}}});
        return report;
    }
};

// The offscreen platform says for every window shown that it cannot pass on size hints; that
// says nothing about the windows measured and would bury the report.
QtMessageHandler otherMessages = nullptr;

void dropSizeHintNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!message.contains(QLatin1String("propagateSizeHints")))
        otherMessages(type, context, message);
}

// A UDP port nobody listens on now, for the heartbeats of this process.
std::uint16_t freeUdpPort()
{
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t length = sizeof local;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length);
    ::close(probe);
    return ntohs(local.sin_port);
}

// Runs the event loop until the condition holds or the time is up. The loop sleeps between
// events, as a window's modal loop does, instead of spinning: a spinning thread takes a processor
// from the work measured and is itself put aside by the scheduler far more often than a sleeping
// one, which would inflate the timer's delays measured while nothing runs.
bool processUntil(const std::function<bool()>& condition, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    QTimer wake;
    wake.start(5);
    while (!condition() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return condition();
}

// Runs the steps in order from inside the modal loops that the action opens, every 20 ms, each
// until it returns true once. A step must not itself open a modal window: the step timer would
// wait for it. A step that has not succeeded within a minute closes the modal windows so that
// the action returns, one a tick, as a window may refuse to close while its task runs; false
// then. The moments measured are taken where they happen, not by the steps.
bool runDuring(const std::vector<std::function<bool()>>& steps, const std::function<void()>& action)
{
    std::size_t next = 0;
    bool stuck = false;
    QTimer timer;
    timer.setInterval(20);
    QElapsedTimer stepClock;
    stepClock.start();
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!stuck && steps[next]()) {
            stepClock.restart();
            if (++next == steps.size())
                timer.stop();
        } else if (stuck || stepClock.elapsed() > 60000) {
            stuck = true;
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        }
    });
    timer.start();
    action();
    return next == steps.size();
}

bool runDuring(const std::function<bool()>& step, const std::function<void()>& action)
{
    return runDuring(std::vector{step}, action);
}

// A step that clicks the button once control is back in the event loop: the window the click
// opens runs a modal loop of its own.
std::function<bool()> clickLater(QPushButton* button)
{
    return [button] {
        QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
        return true;
    };
}

template <typename Window> Window* openWindowOf(CKOVSL47Dlg& main)
{
    auto* found = main.findChild<Window*>();
    return found && found->isVisible() ? found : nullptr;
}

// How long the calling thread has run on a processor, and been ready to run but waited for one,
// as the scheduler counts it.
struct SchedulerTimes
{
    double running = 0;
    double waiting = 0;
};

SchedulerTimes schedulerTimes()
{
    std::ifstream schedstat("/proc/thread-self/schedstat");
    double running = 0;
    double waiting = 0;
    schedstat >> running >> waiting;
    return {running / 1e6, waiting / 1e6};
}

// The user-interface thread between begin() and end(), measured with the 10 ms timer.
struct Reaction
{
    double late = 0; // the longest delay of a tick beyond the timer's interval
    double at = 0;   // from begin() to that tick
    // In the interval that ended with that tick, how long the thread ran, and how long it was
    // ready to run but waited for a processor held by other processes. A delay that is neither
    // was spent blocked, or with the machine's own processor taken away from it.
    double ran = 0;
    double waiting = 0;
};

class Responsiveness
{
public:
    Responsiveness()
        : ticks([this](double late) {
              const SchedulerTimes times = schedulerTimes();
              if (measuring && late > seen.late)
                  seen = {late, monotonicMilliseconds() - begun, times.running - last.running,
                          times.waiting - last.waiting};
              last = times;
          })
    {
        ticks.start();
    }

    void begin()
    {
        seen = {};
        begun = monotonicMilliseconds();
        measuring = true;
    }
    Reaction end()
    {
        measuring = false;
        return seen;
    }

private:
    bool measuring = false;
    double begun = 0;
    SchedulerTimes last = schedulerTimes();
    Reaction seen;
    LateTicks ticks;
};

struct Run
{
    double wall = 0;
    Reaction reaction;
    QStringList sent; // what the adapter received meanwhile
};

// Whether the timer's tick that an action on the user-interface thread held up has come, the
// action having ended at the moment given: the tick is due within one interval.
bool heldUpTickCame(double actionEnded)
{
    return monotonicMilliseconds() > actionEnded + 2 * LateTicks::IntervalMilliseconds;
}

// The adapter restarts after each Apply; the next run needs it back. Nothing runs meanwhile:
// the timer's delays then are this machine's own, kept beside the runs'.
bool awaitRestart(const simulator::Adapter& adapter, int rebootsBefore,
                  Responsiveness& responsiveness, std::vector<Reaction>& quiet)
{
    responsiveness.begin();
    const bool back = processUntil(
        [&] { return adapter.rebootCount() > rebootsBefore && adapter.online(); }, 20000);
    quiet.push_back(responsiveness.end());
    return back;
}

double largest(const std::vector<double>& values)
{
    return *std::max_element(values.begin(), values.end());
}

double smallest(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

void printReactions(const char* title, const std::vector<Reaction>& reactions)
{
    std::vector<double> late;
    for (const Reaction& reaction : reactions)
        late.push_back(reaction.late);
    const Reaction& worst = *std::max_element(
        reactions.begin(), reactions.end(),
        [](const Reaction& one, const Reaction& other) { return one.late < other.late; });
    std::printf("%s: longest timer delay median %.2f ms, worst %.2f ms (ran %.2f, waiting %.2f)\n",
                title, median(late), worst.late, worst.ran, worst.waiting);
}

// Prints the runs of one measurement, the fixed pauses they make and the lines the first run
// sent, their wall time and their time above the pauses; true when the median above the pauses
// is within the goal, which the summary names when asked to.
bool printRuns(const char* title, const std::vector<Run>& runs, const PauseCount& count,
               const Timing& timing, bool withGoal)
{
    const double pauses = count.milliseconds(timing);
    std::printf("\n%s; fixed pauses %.0f ms: %s\n", title, pauses,
                qPrintable(count.described(timing)));
    std::printf("sent: %s\n", qPrintable(runs.front().sent.join(QStringLiteral(", "))));
    std::printf("%4s %9s %9s %8s | %9s %7s %7s %8s\n", "run", "wall ms", "above ms", "above %",
                "late ms", "at ms", "ran", "waiting");
    std::vector<double> walls;
    std::vector<double> above;
    for (std::size_t index = 0; index < runs.size(); ++index) {
        const Run& run = runs[index];
        const Reaction& reaction = run.reaction;
        walls.push_back(run.wall);
        above.push_back(run.wall - pauses);
        std::printf("%4zu %9.1f %9.1f %8.2f | %9.2f %7.0f %7.2f %8.2f\n", index + 1, run.wall,
                    run.wall - pauses, (run.wall - pauses) / pauses * 100.0, reaction.late,
                    reaction.at, reaction.ran, reaction.waiting);
    }
    const double medianAbove = median(above);
    const bool met = medianAbove / pauses * 100.0 <= PauseGoalPercent;
    std::printf("wall time: median %.1f ms, spread %.1f to %.1f ms\n", median(walls),
                smallest(walls), largest(walls));
    std::printf("above the pauses: median %.1f ms = %.2f %%, spread %.1f to %.1f ms = %.2f to "
                "%.2f %%",
                medianAbove, medianAbove / pauses * 100.0, smallest(above), largest(above),
                smallest(above) / pauses * 100.0, largest(above) / pauses * 100.0);
    if (withGoal)
        std::printf("; goal within %.0f %%: %s", PauseGoalPercent, met ? "met" : "NOT met");
    std::printf("\n");
    return met;
}

std::vector<double> lateOf(const std::vector<Run>& runs)
{
    std::vector<double> late;
    for (const Run& run : runs)
        late.push_back(run.reaction.late);
    return late;
}

// Prints a measurement of work on a worker thread and its summary; true when both goals are met.
bool report(const char* title, const std::vector<Run>& runs, const PauseCount& count,
            const Timing& timing)
{
    const bool pausesMet = printRuns(title, runs, count, timing, true);
    const std::vector<double> late = lateOf(runs);
    const bool lateMet = largest(late) < LateTickGoalMilliseconds;
    std::printf("user-interface thread: longest timer delay median %.2f ms, worst %.2f ms; goal "
                "under %.0f ms: %s\n",
                median(late), largest(late), LateTickGoalMilliseconds, lateMet ? "met" : "NOT met");
    return pausesMet && lateMet;
}

// Prints a measurement of work that holds the user-interface thread by design: its wall time is
// how long the windows cannot react.
void reportBlocking(const char* title, const std::vector<Run>& runs, const PauseCount& count,
                    const Timing& timing)
{
    printRuns(title, runs, count, timing, false);
    const std::vector<double> late = lateOf(runs);
    std::printf("user-interface thread held for all of it: longest timer delay median %.2f ms, "
                "worst %.2f ms\n",
                median(late), largest(late));
}

bool allFilled(currentSettingDialog& window)
{
    if (window.selectedDeviceBox()->text().isEmpty())
        return false;
    for (int field = 0; field < static_cast<int>(CurrentField::Count); ++field) {
        if (window.field(static_cast<CurrentField>(field))->text().isEmpty())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    otherMessages = qInstallMessageHandler(dropSizeHintNotes);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    const std::uint16_t heartbeatPort = freeUdpPort();
    simulator::SimulatorOptions options;
    options.commandPort = 0;
    options.heartbeatPort = heartbeatPort;
    simulator::Simulator simulated(options);
    simulator::AdapterConfig config;
    config.ownAddress = AdapterAddress;
    config.mac = "02:4b:4f:00:40:5e";
    config.settings.dhcp = false;
    config.settings.ipAddress = AdapterAddress;
    config.settings.ssid = AdapterSsid;
    config.settings.closeString = "*CLOS*";
    simulator::Adapter& adapter = simulated.addAdapter(config);
    simulated.start();

    AnsweringDialogs dialogs;
    SelectedDevice selected;
    const Timing timing;
    ModuleConnection connection(dialogs, selected, LocaleCharset("UTF-8"), timing,
                                simulated.commandPort());
    NoNeighbours neighbours;
    DeviceSearch search(connection, neighbours, heartbeatPort);
    TwoNetworks wireless;
    ApplicationContext context(connection, search, wireless);
    CKOVSL47Dlg main(context);
    Responsiveness responsiveness;

    const auto idle = [&] { return !context.tasks.running() && !main.waitWindow().isVisible(); };
    // A step that ends the custom settings menu once the window opened from it has ended and
    // nothing runs; it ends the measurement of the timer's delays begun in the window.
    const auto closeMenu = [&](preNetworkDialog& menu, Reaction* reaction = nullptr) {
        return [&menu, reaction, &idle, &responsiveness] {
            if (QApplication::activeModalWidget() != &menu || !idle())
                return false;
            if (reaction)
                *reaction = responsiveness.end();
            menu.cancelButton()->click();
            return true;
        };
    };
    const auto failed = [&](const char* what, int run, const QStringList& messages,
                            const QStringList& sent) {
        std::fprintf(stderr, "%s run %d failed (messages: %s; sent: %s)\n", what, run,
                     qPrintable(messages.join(QStringLiteral("; "))),
                     qPrintable(sent.join(QStringLiteral(", "))));
        return 1;
    };

    std::printf("settings windows against one simulated adapter at %s, real timing, %d runs "
                "each\n",
                AdapterAddress, runs);
    std::printf(
        "wall: from the click to the moment measured; above: the wall time less the fixed "
        "pauses\nlate: the longest delay of a %d ms timer on the user-interface thread "
        "during the run, at: when it came,\nran, waiting: in the interval that ended with it, "
        "ms the thread ran, and ms it was ready to run but waited for a processor\nsent: "
        "the lines the adapter received in the first run, which the fixed pauses are counted "
        "from\n",
        LateTicks::IntervalMilliseconds);
    std::fflush(stdout);
    main.show();
    // The search at opening: the heartbeats have to reach it before the list can fill.
    if (!processUntil([&] { return context.tasks.running(); }, 5000) ||
        !processUntil([&] { return idle() && main.devices().rowCount() == 1; }, 60000)) {
        std::fprintf(stderr, "the search did not list the simulated adapter\n");
        return 1;
    }
    main.devices().selectRow(0);
    std::printf("the search listed %s at %s\n",
                qPrintable(main.selectedRowText(DeviceList::NameColumn)),
                qPrintable(main.selectedRowText(DeviceList::AddressColumn)));
    std::fflush(stdout);

    // The same timer while nothing runs, as long as a run: what this machine adds on its own,
    // busy with other processes, to every delay measured below.
    std::vector<Reaction> idleReactions;
    for (int run = 1; run <= runs; ++run) {
        responsiveness.begin();
        processUntil([] { return false; },
                     static_cast<int>(SeeSettingsPauses.milliseconds(timing)));
        idleReactions.push_back(responsiveness.end());
    }
    printReactions("\nnothing running, in the same time as a run", idleReactions);

    std::vector<Run> seeRuns;
    for (int run = 1; run <= runs; ++run) {
        double filled = 0;
        // The window is filled as the read's task ends: noted at that moment, or by the step
        // should anything be missing then.
        const auto noteFilled = [&] {
            auto* current = openWindowOf<currentSettingDialog>(main);
            if (filled == 0 && current && !context.tasks.running() && allFilled(*current))
                filled = monotonicMilliseconds();
            return current && filled > 0;
        };
        const QMetaObject::Connection watch =
            QObject::connect(&context.tasks, &TaskRunner::finished, &main, [&] { noteFilled(); });
        QStringList sent;
        adapter.clearHistory();
        const double clicked = monotonicMilliseconds();
        responsiveness.begin();
        const bool shown = runDuring(
            [&] {
                if (!noteFilled())
                    return false;
                sent = receivedLines(adapter);
                openWindowOf<currentSettingDialog>(main)->closeButton()->click();
                return true;
            },
            [&] { main.seeSettingsButton()->click(); });
        QObject::disconnect(watch);
        const Reaction reaction = responsiveness.end();
        const QStringList messages = dialogs.takeMessages();
        if (!shown || !messages.isEmpty() || pausesOf(sent) != SeeSettingsPauses ||
            !processUntil(idle, 10000))
            return failed("See Settings", run, messages, sent);
        seeRuns.push_back({filled - clicked, reaction, sent});
    }
    bool goalsMet = report("See Settings: click to the filled Current Settings window", seeRuns,
                           SeeSettingsPauses, timing);
    std::fflush(stdout);

    std::vector<Run> applyRuns;
    std::vector<Run> openings;
    std::vector<Reaction> serialRestarts;
    for (int run = 1; run <= runs; ++run) {
        const int reboots = adapter.rebootCount();
        double serialClicked = 0;
        double applyClicked = 0;
        double ended = 0;
        Reaction openingReaction;
        int chosenBaud = 0;
        const bool applied = runDuring(
            [&] {
                auto* serial = openWindowOf<serialDialog>(main);
                if (!serial || context.tasks.running() ||
                    serial->selectedDeviceBox()->text().isEmpty())
                    return false;
                openingReaction = responsiveness.end();
                // Each Apply changes the baud rate, so that every run stores something new.
                const int chosen = serial->baudRateList()->currentIndex() == 6 ? 4 : 6;
                chosenBaud = baudRateItems()[chosen].toInt();
                serial->baudRateList()->setCurrentIndex(chosen);
                QObject::connect(serial, &QDialog::finished, serial,
                                 [&] { ended = monotonicMilliseconds(); });
                adapter.clearHistory();
                applyClicked = monotonicMilliseconds();
                responsiveness.begin();
                serial->applyButton()->click();
                return true;
            },
            [&] {
                serialClicked = monotonicMilliseconds();
                responsiveness.begin();
                main.serialSettingsButton()->click();
            });
        const Reaction reaction = responsiveness.end();
        const QStringList messages = dialogs.takeMessages();
        const QStringList sent = receivedLines(adapter);
        const bool saved =
            applied && ended > 0 && messages == QStringList{text(TextId::SettingsChanged)} &&
            adapter.storedSettings().baudrate == chosenBaud && pausesOf(sent) == SerialApplyPauses;
        if (!saved || !processUntil(idle, 10000) ||
            !awaitRestart(adapter, reboots, responsiveness, serialRestarts))
            return failed("serial Apply", run, messages, sent);
        applyRuns.push_back({ended - applyClicked, reaction, sent});
        openings.push_back({applyClicked - serialClicked, openingReaction, {}});
    }
    goalsMet = report("Serial Port Settings from the main window: Apply click to the end of the "
                      "window",
                      applyRuns, SerialApplyPauses, timing) &&
               goalsMet;
    printReactions("nothing running, while the adapter restarted after each Apply", serialRestarts);

    // Not part of the Apply: the serial window's opener opens the command connection on the
    // user-interface thread before the window reads over it.
    std::vector<double> openingWalls;
    std::vector<Reaction> openingReactions;
    for (const Run& run : openings) {
        openingWalls.push_back(run.wall);
        openingReactions.push_back(run.reaction);
    }
    std::printf("\nfor comparison, the opening of the Serial Port Settings window, from the click "
                "to the window read (%.0f ms of pauses): median %.1f ms\n",
                SerialOpeningPauses.milliseconds(timing), median(openingWalls));
    printReactions("meanwhile", openingReactions);
    std::fflush(stdout);

    // The custom settings menu is opened here over the main window, as its button opens it, but
    // not by that button: after a successful Apply the main window searches again as the menu
    // closes, which races the adapter's restart and is no part of what is measured.
    std::vector<Run> actionRuns;
    std::vector<Reaction> actionRestarts;
    for (int run = 1; run <= runs; ++run) {
        const int reboots = adapter.rebootCount();
        // Each Apply stores a flush timer of its own, so that every run stores something new.
        const int flushTimer = 100 + run;
        double applyClicked = 0;
        double ended = 0;
        Reaction reaction;
        const auto applyOnceRead = [&] {
            auto* action = openWindowOf<tcpSettingDialog>(main);
            if (!action || !idle() || action->selectedDeviceBox()->text().isEmpty())
                return false;
            action->flushTimerField()->setText(QString::number(flushTimer));
            QObject::connect(action, &QDialog::finished, action,
                             [&] { ended = monotonicMilliseconds(); });
            adapter.clearHistory();
            applyClicked = monotonicMilliseconds();
            responsiveness.begin();
            action->applyButton()->click();
            return true;
        };
        preNetworkDialog menu(context, &main);
        const bool applied = runDuring(
            {clickLater(menu.actionSettingsButton()), applyOnceRead, closeMenu(menu, &reaction)},
            [&] { menu.exec(); });
        const QStringList messages = dialogs.takeMessages();
        const QStringList sent = receivedLines(adapter);
        const bool saved = applied && ended > 0 && context.rescanRequested &&
                           messages == QStringList{text(TextId::SettingsChanged)} &&
                           adapter.storedSettings().flushTimer == flushTimer &&
                           pausesOf(sent) == ActionApplyPauses;
        context.rescanRequested = false;
        if (!saved || !awaitRestart(adapter, reboots, responsiveness, actionRestarts))
            return failed("Wi-Fi Action Apply", run, messages, sent);
        actionRuns.push_back({ended - applyClicked, reaction, sent});
    }
    goalsMet = report("Wi-Fi Action Settings from the custom settings menu: Apply click to the "
                      "end of the window",
                      actionRuns, ActionApplyPauses, timing) &&
               goalsMet;
    printReactions("nothing running, while the adapter restarted after each Apply", actionRestarts);
    std::fflush(stdout);

    // Each run opens the Wi-Fi Connect Settings window, presses Research once the window is read,
    // then turns DHCP on, types a passphrase for the adapter's WPA network and applies.
    std::vector<Run> connectRuns;
    std::vector<Run> researchRuns;
    std::vector<Reaction> connectRestarts;
    for (int run = 1; run <= runs; ++run) {
        const int reboots = adapter.rebootCount();
        const QString passphrase = QStringLiteral("passphrase %1").arg(run);
        double researchClicked = 0;
        double researchEnded = 0;
        double applyClicked = 0;
        double ended = 0;
        bool researchListed = false;
        Run research;
        Reaction reaction;
        const auto researchOnceRead = [&] {
            auto* window = openWindowOf<customNetworkDialog>(main);
            if (!window || !idle() || window->selectedDeviceBox()->text().isEmpty())
                return false;
            adapter.clearHistory();
            researchClicked = monotonicMilliseconds();
            responsiveness.begin();
            window->researchButton()->click();
            researchEnded = monotonicMilliseconds();
            return true;
        };
        const auto apply = [&] {
            if (!heldUpTickCame(researchEnded))
                return false;
            research = {researchEnded - researchClicked, responsiveness.end(),
                        receivedLines(adapter)};
            auto* window = openWindowOf<customNetworkDialog>(main);
            researchListed = window->networkList()->count() == 2 &&
                             window->networkList()->currentText() == QLatin1String(AdapterSsid) &&
                             window->authenticationButton(SecurityClass::Wpa)->isChecked();
            window->dhcpButton(NetworkSettings::DhcpValid)->click();
            window->keyField()->setText(passphrase);
            QObject::connect(window, &QDialog::finished, window,
                             [&] { ended = monotonicMilliseconds(); });
            adapter.clearHistory();
            applyClicked = monotonicMilliseconds();
            responsiveness.begin();
            window->applyButton()->click();
            return true;
        };
        preNetworkDialog menu(context, &main);
        const bool applied = runDuring({clickLater(menu.connectSettingsButton()), researchOnceRead,
                                        apply, closeMenu(menu, &reaction)},
                                       [&] { menu.exec(); });
        const QStringList messages = dialogs.takeMessages();
        const QStringList sent = receivedLines(adapter);
        const simulator::ModuleSettings stored = adapter.storedSettings();
        if (!researchListed || pausesOf(research.sent) != ResearchPauses)
            return failed("Research", run, messages, research.sent);
        const bool saved = applied && ended > 0 && context.rescanRequested &&
                           messages == QStringList{text(TextId::SettingsChanged)} &&
                           stored.join == 1 && stored.ssid == AdapterSsid && stored.dhcp &&
                           stored.phrase == passphrase.toStdString() &&
                           pausesOf(sent) == ConnectApplyPauses;
        context.rescanRequested = false;
        if (!saved || !awaitRestart(adapter, reboots, responsiveness, connectRestarts))
            return failed("Wi-Fi Connect Apply", run, messages, sent);
        connectRuns.push_back({ended - applyClicked, reaction, sent});
        researchRuns.push_back(research);
    }
    goalsMet = report("Wi-Fi Connect Settings from the custom settings menu, DHCP on, WPA: Apply "
                      "click to the end of the window",
                      connectRuns, ConnectApplyPauses, timing) &&
               goalsMet;
    printReactions("nothing running, while the adapter restarted after each Apply",
                   connectRestarts);
    std::fflush(stdout);

    // Last, as it leaves the adapter with its factory settings.
    std::vector<Run> resetRuns;
    for (int run = 1; run <= runs; ++run) {
        double clicked = 0;
        double done = 0;
        Run reset;
        preNetworkDialog menu(context, &main);
        const auto resetOnceShown = [&] {
            if (!menu.isVisible())
                return false;
            adapter.clearHistory();
            clicked = monotonicMilliseconds();
            responsiveness.begin();
            menu.resetButton()->click();
            done = monotonicMilliseconds();
            return true;
        };
        const auto noteHeldUpTick = [&] {
            if (!heldUpTickCame(done))
                return false;
            reset = {done - clicked, responsiveness.end(), receivedLines(adapter)};
            return true;
        };
        const bool answered =
            runDuring({resetOnceShown, noteHeldUpTick, closeMenu(menu)}, [&] { menu.exec(); });
        const QStringList messages = dialogs.takeMessages();
        const bool resetDone = answered &&
                               messages == QStringList{text(TextId::ConfirmFactoryReset),
                                                       text(TextId::FactoryResetDone)} &&
                               reset.sent.contains(QStringLiteral("factory RESET")) &&
                               pausesOf(reset.sent) == FactoryResetPauses;
        if (!resetDone)
            return failed("factory reset", run, messages, reset.sent);
        resetRuns.push_back(reset);
    }

    std::printf("\non the user-interface thread by design, so that the windows wait for them:\n");
    reportBlocking("Research in the Wi-Fi Connect Settings window: its click", researchRuns,
                   ResearchPauses, timing);
    reportBlocking("Reset in the custom settings menu, confirmed: its click", resetRuns,
                   FactoryResetPauses, timing);
    std::printf("\n%s\n", goalsMet ? "all goals met" : "some goals NOT met");
    return 0;
}
