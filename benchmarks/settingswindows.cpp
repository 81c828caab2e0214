// How close the settings windows come to their fixed pauses when driven as a person drives them,
// against one simulated adapter at the real timing, and how well the user-interface thread keeps
// reacting meanwhile:
//   - "See Settings": from the click of the main window's button to the Current Settings window
//     with every field and the Selected Device box filled and no task running; its pauses are
//     the opening of the command connection and the seven queries;
//   - Apply in the Serial Port Settings window opened from the main window: from the click to
//     the end of the window; its pauses are the opening, the two setting commands and the save;
//   - during each of those runs, the longest delay of a 10 ms timer on the user-interface thread,
//     beside the same delay while nothing runs: the share of a machine busy with other work.
// The main window finds the adapter with its own search at opening. Messages are answered at once.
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
#include "shell/serialdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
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
// "ver" and the six "get" queries of the Current Settings window.
constexpr int CurrentSettingsQueries = 7;
// "set uart baud" and "set uart flow".
constexpr int SerialSettingCommands = 2;
constexpr double PauseGoalPercent = 1.0;
constexpr double LateTickGoalMilliseconds = 50.0;

// Answers every message at once with OK and keeps its text, to tell what the windows said.
class AnsweringDialogs : public NoDialogs
{
public:
    MessageAnswer showMessage(const QString& text, MessageStyle) override
    {
        std::lock_guard lock(mutex);
        shown.append(text);
        return MessageAnswer::Ok;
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

// Neither window measured here scans for networks.
class NoNetworks : public WirelessService
{
public:
    WirelessReport visibleNetworks() override { return {}; }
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

// Runs the event loop until the condition holds or the time is up.
bool processUntil(const std::function<bool()>& condition, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return condition();
}

// Runs the step from inside the modal loops that the action opens, every 20 ms, until it returns
// true once. A step that has not succeeded within a minute closes the modal windows so that the
// action returns; false then. The moments measured are taken where they happen, not by the step.
bool runDuring(const std::function<bool()>& step, const std::function<void()>& action)
{
    bool succeeded = false;
    QTimer timer;
    timer.setInterval(20);
    QElapsedTimer stepClock;
    stepClock.start();
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (step()) {
            succeeded = true;
            timer.stop();
        } else if (stepClock.elapsed() > 60000) {
            timer.stop();
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        }
    });
    timer.start();
    action();
    return succeeded;
}

template <typename Window> Window* openWindowOf(CKOVSL47Dlg& main)
{
    auto* found = main.findChild<Window*>();
    return found && found->isVisible() ? found : nullptr;
}

// How long the calling thread has been ready to run but waited for a processor, as the scheduler
// counts it.
double processorWaitMilliseconds()
{
    std::ifstream schedstat("/proc/thread-self/schedstat");
    double running = 0;
    double waiting = 0;
    schedstat >> running >> waiting;
    return waiting / 1e6;
}

// The user-interface thread between begin() and end(), measured with the 10 ms timer.
struct Reaction
{
    double late = 0; // the longest delay of a tick beyond the timer's interval
    double at = 0;   // from begin() to that tick
    // In the interval that ended with that tick, how long the thread was ready to run but waited
    // for a processor held by other processes.
    double waiting = 0;
};

class Responsiveness
{
public:
    Responsiveness()
        : ticks([this](double late) {
              const double waited = processorWaitMilliseconds();
              if (measuring && late > seen.late)
                  seen = {late, monotonicMilliseconds() - begun, waited - lastWaited};
              lastWaited = waited;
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
    double lastWaited = processorWaitMilliseconds();
    Reaction seen;
    LateTicks ticks;
};

struct Run
{
    double wall = 0;
    Reaction reaction;
};

double largest(const std::vector<double>& values)
{
    return *std::max_element(values.begin(), values.end());
}

void printReactions(const char* title, const std::vector<Reaction>& reactions)
{
    std::vector<double> late;
    for (const Reaction& reaction : reactions)
        late.push_back(reaction.late);
    std::printf("%s: longest timer delay median %.2f ms, worst %.2f ms\n", title, median(late),
                largest(late));
}

// Prints the runs of one measurement and its summary; true when both goals are met.
bool report(const char* title, const std::vector<Run>& runs, double pauses)
{
    std::printf("\n%s; fixed pauses %.0f ms\n", title, pauses);
    std::printf("%4s %9s %9s %8s | %9s %7s %8s\n", "run", "wall ms", "above ms", "above %",
                "late ms", "at ms", "waiting");
    std::vector<double> walls;
    std::vector<double> above;
    std::vector<double> late;
    for (std::size_t index = 0; index < runs.size(); ++index) {
        const Run& run = runs[index];
        const Reaction& reaction = run.reaction;
        walls.push_back(run.wall);
        above.push_back(run.wall - pauses);
        late.push_back(reaction.late);
        std::printf("%4zu %9.1f %9.1f %8.2f | %9.2f %7.0f %8.2f\n", index + 1, run.wall,
                    run.wall - pauses, (run.wall - pauses) / pauses * 100.0, reaction.late,
                    reaction.at, reaction.waiting);
    }
    const double medianAbove = median(above);
    const bool pausesMet = medianAbove / pauses * 100.0 <= PauseGoalPercent;
    const bool lateMet = largest(late) < LateTickGoalMilliseconds;
    std::printf("wall time: median %.1f ms, spread %.1f to %.1f ms\n", median(walls),
                *std::min_element(walls.begin(), walls.end()), largest(walls));
    std::printf("above the pauses: median %.1f ms = %.2f %%, spread %.1f to %.1f ms = %.2f to "
                "%.2f %%; goal within %.0f %%: %s\n",
                medianAbove, medianAbove / pauses * 100.0,
                *std::min_element(above.begin(), above.end()), largest(above),
                *std::min_element(above.begin(), above.end()) / pauses * 100.0,
                largest(above) / pauses * 100.0, PauseGoalPercent, pausesMet ? "met" : "NOT met");
    std::printf("user-interface thread: longest timer delay median %.2f ms, worst %.2f ms; goal "
                "under %.0f ms: %s\n",
                median(late), largest(late), LateTickGoalMilliseconds, lateMet ? "met" : "NOT met");
    return pausesMet && lateMet;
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
    config.settings.ssid = "Office Net";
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
    NoNetworks wireless;
    ApplicationContext context(connection, search, wireless);
    CKOVSL47Dlg main(context);
    Responsiveness responsiveness;

    const auto opening = timing.greetingPause + 2 * timing.commandModePause;
    const double seePauses =
        static_cast<double>((opening + CurrentSettingsQueries * timing.replyPause).count());
    const double applyPauses = static_cast<double>(
        (opening + SerialSettingCommands * timing.replyPause + timing.savePause).count());
    const auto idle = [&] { return !context.tasks.running() && !main.waitWindow().isVisible(); };

    std::printf("settings windows against one simulated adapter at %s, real timing, %d runs "
                "each\n",
                AdapterAddress, runs);
    std::printf("wall: from the click to the moment measured; above: the wall time less the fixed "
                "pauses\nlate: the longest delay of a %d ms timer on the user-interface thread "
                "during the run, at: when it came,\nwaiting: in the interval that ended with it, "
                "ms the thread was ready to run but waited for a processor\n",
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
        processUntil([] { return false; }, static_cast<int>(seePauses));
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
        const double clicked = monotonicMilliseconds();
        responsiveness.begin();
        const bool shown = runDuring(
            [&] {
                if (!noteFilled())
                    return false;
                openWindowOf<currentSettingDialog>(main)->closeButton()->click();
                return true;
            },
            [&] { main.seeSettingsButton()->click(); });
        QObject::disconnect(watch);
        const Reaction reaction = responsiveness.end();
        const QStringList messages = dialogs.takeMessages();
        if (!shown || !messages.isEmpty() || !processUntil(idle, 10000)) {
            std::fprintf(stderr, "See Settings run %d: the window was not filled (%s)\n", run,
                         qPrintable(messages.join(QStringLiteral("; "))));
            return 1;
        }
        seeRuns.push_back({filled - clicked, reaction});
    }
    bool goalsMet =
        report("See Settings: click to the filled Current Settings window", seeRuns, seePauses);
    std::fflush(stdout);

    std::vector<Run> applyRuns;
    std::vector<Run> openings;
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
        const bool saved = applied && ended > 0 &&
                           messages == QStringList{text(TextId::SettingsChanged)} &&
                           adapter.storedSettings().baudrate == chosenBaud;
        if (!saved || !processUntil(idle, 10000)) {
            std::fprintf(stderr, "serial Apply run %d: the settings were not saved (%s)\n", run,
                         qPrintable(messages.join(QStringLiteral("; "))));
            return 1;
        }
        applyRuns.push_back({ended - applyClicked, reaction});
        openings.push_back({applyClicked - serialClicked, openingReaction});
        // The adapter reboots after the save; the next run needs it back.
        if (!processUntil([&] { return adapter.rebootCount() > reboots && adapter.online(); },
                          20000)) {
            std::fprintf(stderr, "serial Apply run %d: the adapter did not come back\n", run);
            return 1;
        }
    }
    goalsMet = report("Serial Port Settings from the main window: Apply click to the end of the "
                      "window",
                      applyRuns, applyPauses) &&
               goalsMet;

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
                static_cast<double>((opening + timing.replyPause).count()), median(openingWalls));
    printReactions("meanwhile", openingReactions);
    std::printf("\n%s\n", goalsMet ? "all goals met" : "some goals NOT met");
    return 0;
}
