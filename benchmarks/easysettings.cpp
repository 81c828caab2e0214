// How close Easy Settings comes to its fixed pauses when driven as a person drives it, against
// one simulated adapter at the real timing that is found again in the first attempt, and how
// well the user-interface thread keeps reacting meanwhile. Measured from the click of Next in the
// Access Point Settings window to the Current Settings window of the adapter at its new address
// with every field and the Selected Device box filled and no task running:
//   - the access point Apply: the opening and five setting commands (channel, name, DHCP, the
//     passphrase of the WPA network, no password), the connection left open;
//   - the serial window over that connection: its read ("get uart"), then its Set: the opening,
//     the two setting commands and the save, the connection left open;
//   - the main window's worker, started as the serial window ends, behind the wait window with
//     its progress bar: first the switch commands over that connection ("get mac", the look at
//     DIP switch 1 ("show io"), "set wlan join 1", the save, "reboot" and the reboot pause, then
//     the close), then the search for the adapter by its MAC text (one listen for heartbeats,
//     then the adapter at its new address: the opening and "get mac"), then the search of the
//     network (one listen, then the opening, "get mac", "show io" and "get wlan");
//   - the report: the Current Settings window's read, the opening and seven queries.
// A listen for heartbeats ends at its twentieth poll that finds nothing, each such poll followed
// by the poll pause; a poll that finds a heartbeat neither pauses nor counts. So a listen lasts
// twenty poll pauses whatever it hears, and is counted among the fixed pauses; it is also timed
// on its own. The adapter's reboot runs during the reboot pause and the first listen: it adds
// nothing as long as the adapter is back a heartbeat before that listen ends, which the report
// shows, beside the comparison with the pauses plus the reboot time.
// Besides: the switch commands on their own, from the start of the main window's worker to the
// moment it empties the main window's device list, which it does as soon as the switch has
// closed its connection after the reboot pause, against their own pauses; and the longest delay
// of a 10 ms timer on the user-interface thread while the windows' workers run, while the switch
// commands run and while the rest of the worker and the report run, beside the same delay while
// nothing runs. Messages are answered at once. Each run starts a simulator and the main window
// afresh, as the adapter a run leaves has moved; the main window finds the adapter with its own
// search at opening.
//
//   easysettings_benchmark [RUNS]

#include "discovery/devicesearch.h"
#include "resources/texttable.h"
#include "shell/applicationcontext.h"
#include "shell/easynetworkdialog.h"
#include "shell/limitedlineedit.h"
#include "shell/serialdialog.h"
#include "windowbenchmark.h"

#include <QProgressBar>
#include <QTreeWidget>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace {

const char* const OwnAddress = "127.0.5.2";
const char* const OfficeAddress = "127.0.5.7";
const char* const Passphrase = "office passphrase";
// How many polls that find nothing end a listen for heartbeats, as listenForHeartbeats counts
// them.
constexpr int EmptyPollsPerListen = 20;
// The timer's delays while nothing runs, measured before each run.
constexpr int IdleMilliseconds = 15000;

double listenMilliseconds(const Timing& timing)
{
    return static_cast<double>((EmptyPollsPerListen * timing.heartbeatPollPause).count());
}

// A stretch of the switch-over between two moments the adapter saw (or the Next click and the
// filled window), with the fixed pauses made in it: those counted from the lines it received
// then, and the reboot pause and listens, which send nothing.
struct Phase
{
    const char* title;
    PauseCount lines;
    int rebootPauses = 0;
    int listens = 0;

    double milliseconds(const Timing& timing) const
    {
        return lines.milliseconds(timing) +
               static_cast<double>((rebootPauses * timing.rebootPause).count()) +
               listens * listenMilliseconds(timing);
    }

    QString described(const Timing& timing) const
    {
        QStringList terms;
        if (lines != PauseCount{})
            terms.append(lines.described(timing));
        if (rebootPauses > 0)
            terms.append(QStringLiteral("reboot pause %1").arg(timing.rebootPause.count()));
        if (listens > 0)
            terms.append(QStringLiteral("%1listen %2 x %3")
                             .arg(listens > 1 ? QStringLiteral("%1 x ").arg(listens) : QString())
                             .arg(EmptyPollsPerListen)
                             .arg(timing.heartbeatPollPause.count()));
        return terms.join(QStringLiteral(", "));
    }
};

// Each begins where the one before ends; the first at the Next click, the last ends with the
// filled window.
const Phase Phases[] = {
    {"Next: the access point Apply", {1, 5, 0}},
    {"the serial window's read, then Set", {0, 1, 0}},
    {"the serial Apply", {1, 2, 1}},
    {"the switch commands up to \"reboot\"", {0, 3, 1}},
    {"the reboot pause, the first listen", {}, 1, 1},
    {"the adapter at its new address, a listen", {1, 1, 0}, 0, 1},
    {"the final search's identification", {1, 3, 0}},
    {"the Current Settings read", {1, 7, 0}},
};
constexpr std::size_t PhaseCount = std::size(Phases);
// The openings of the command connection in a run: the access point Apply's (the serial window
// reads over it), the serial Apply's (the switch commands go over it), the one at the new
// address, the final search's and the Current Settings window's. Each opening connects twice:
// first a connection it closes at once, then the one it talks over.
constexpr std::size_t OpeningsPerRun = 5;

// "get mac", "show io", "set wlan join 1", the save and the reboot pause.
const Phase SwitchCommands{"the switch commands", {0, 3, 1}, 1, 0};
// The adapter notes "reboot" as its last byte arrives, a little after the program sent it and
// began its reboot pause, and later still when the simulator's thread waits for a processor: the
// end of the switch may come before the line's moment plus the pause by that much.
constexpr double ArrivalSlackMilliseconds = 100;

Phase wholeSwitchOver()
{
    Phase whole{"", {}, 0, 0};
    for (const Phase& phase : Phases) {
        whole.lines.openings += phase.lines.openings;
        whole.lines.replies += phase.lines.replies;
        whole.lines.saves += phase.lines.saves;
        whole.rebootPauses += phase.rebootPauses;
        whole.listens += phase.listens;
    }
    return whole;
}

Pauses pausesOfPhase(const Phase& phase, const Timing& timing)
{
    return {phase.milliseconds(timing), phase.described(timing)};
}

// What one run measured.
struct RunResult
{
    Run whole;          // the reaction: the worst of the three below
    Reaction workers;   // the windows' workers, from the Next click to the main window's worker
    Run switchCommands; // from the worker's start to the end of the switch; the thread meanwhile
    Reaction afterward; // the worker after the switch and the report, to the filled window
    Reaction idle;      // nothing running, before the run
    std::vector<double> phaseWalls;
    double stepDelay = 0;         // from the serial window's read to the click of Set
    double workerDelay = 0;       // from the serial window's end to the worker's start
    double openingListen = 0;     // the main window's search at opening, to its first connection
    double rediscoveryListen = 0; // the end of the switch to the connection at the new address
    double finalListen = 0;       // the close of that connection to the final search's
    double away = 0;              // from "reboot" to the adapter back on the network
    double backIntoListen = 0;    // from the end of the switch to the adapter back
};

// The moments of a run on the user-interface thread, as they happen.
struct Moments
{
    double searchStarted = 0; // the main window's search at opening
    double nextClicked = 0;
    double serialReadEnded = 0;
    double setClicked = 0;
    double serialEnded = 0;
    double workerStarted = 0; // the main window's worker, the switch commands first
    double switched = 0;      // the worker emptied the device list: the switch has ended
    double workerEnded = 0;
    double filled = 0;
};

void fail(int run, const char* what, const QStringList& messages, const QStringList& sent)
{
    std::fprintf(stderr, "run %d failed: %s (messages: %s; sent: %s)\n", run, what,
                 qPrintable(messages.join(QStringLiteral("; "))),
                 qPrintable(sent.join(QStringLiteral(", "))));
}

std::optional<RunResult> runOnce(int run, const Timing& timing, std::uint16_t heartbeatPort,
                                 Responsiveness& responsiveness)
{
    // Noted on the simulator's thread as the adapter comes back from a reboot.
    std::atomic<double> adapterBack{0};
    Moments at;
    RunResult result;
    // The progress of the search for the moved adapter: 10 for each attempt that missed it.
    QList<int> progress;
    simulator::SimulatorOptions options;
    options.commandPort = 0;
    options.heartbeatPort = heartbeatPort;
    options.accessPoints = {{OfficeNetwork, 2, Passphrase}};
    options.log = [&adapterBack](const std::string& line) {
        if (line.find("back on the network") != std::string::npos)
            adapterBack = monotonicMilliseconds();
    };
    simulator::Simulator simulated(options);
    simulator::AdapterConfig config;
    config.ownAddress = OwnAddress;
    config.mac = "02:4b:4f:00:50:7e";
    config.addressOnAccessPoint = {{OfficeNetwork, OfficeAddress}};
    simulator::Adapter& adapter = simulated.addAdapter(config);
    simulated.start();

    AnsweringDialogs dialogs;
    SelectedDevice selected;
    ModuleConnection connection(dialogs, selected, LocaleCharset("UTF-8"), timing,
                                simulated.commandPort());
    NoNeighbours neighbours;
    DeviceSearch search(connection, neighbours, heartbeatPort);
    TwoNetworks wireless;
    ApplicationContext context(dialogs, selected, connection, search, wireless);
    CKOVSL47Dlg main(context);
    const auto idle = [&] { return !context.tasks.running() && !main.waitWindow().isVisible(); };

    QObject::connect(&context.tasks, &TaskRunner::busyChanged, &main, [&](bool busy) {
        const double now = monotonicMilliseconds();
        if (busy && at.searchStarted == 0)
            at.searchStarted = now;
        else if (!busy && at.serialReadEnded == 0 && openWindowOf<serialDialog>(main))
            at.serialReadEnded = now;
        else if (busy && at.serialEnded > 0 && at.workerStarted == 0) {
            at.workerStarted = now;
            result.workers = responsiveness.end();
            responsiveness.begin();
        } else if (!busy && at.workerStarted > 0 && at.workerEnded == 0) {
            at.workerEnded = now;
        }
    });
    // Once the switch has closed its connection, the worker empties the device list on this
    // thread before it searches for the adapter: the switch has ended.
    Reaction switchReaction;
    QObject::connect(&context.devices, &QAbstractItemModel::modelReset, &main, [&] {
        if (at.workerStarted == 0 || at.switched > 0)
            return;
        at.switched = monotonicMilliseconds();
        switchReaction = responsiveness.end();
        responsiveness.begin();
    });
    // The window is filled as its read's task ends; the main window opened it from the end of
    // the Easy Settings worker.
    QObject::connect(&context.tasks, &TaskRunner::finished, &main, [&] {
        auto* current = openWindowOf<currentSettingDialog>(main);
        if (at.workerEnded > 0 && at.filled == 0 && current && !context.tasks.running() &&
            allFilled(*current)) {
            at.filled = monotonicMilliseconds();
            result.afterward = responsiveness.end();
        }
    });
    auto* bar = main.waitWindow().findChild<QProgressBar*>();
    QObject::connect(bar, &QProgressBar::valueChanged, &main, [&](int value) {
        if (at.nextClicked > 0 && main.waitWindow().isVisible())
            progress.append(value);
    });

    main.show();
    if (!processUntil([&] { return context.tasks.running(); }, 5000) ||
        !processUntil([&] { return idle() && main.devices().rowCount() == 1; }, 60000)) {
        fail(run, "the search at opening did not list the adapter", dialogs.takeMessages(), {});
        return std::nullopt;
    }
    main.devices().selectRow(0);
    for (const simulator::TranscriptEntry& entry : adapter.transcript()) {
        if (entry.direction == simulator::Direction::Connected) {
            result.openingListen = millisecondsAt(entry.when) - at.searchStarted;
            break;
        }
    }

    responsiveness.begin();
    processUntil([] { return false; }, IdleMilliseconds);
    result.idle = responsiveness.end();

    const auto chooseOfficeAndNext = [&] {
        auto* window = openWindowOf<easyNetworkDialog>(main);
        if (!window || !idle() || window->networkList()->topLevelItemCount() == 0)
            return false;
        QTreeWidget* list = window->networkList();
        const QList<QTreeWidgetItem*> office =
            list->findItems(QLatin1String(OfficeNetwork), Qt::MatchExactly);
        if (office.isEmpty())
            return false;
        list->setCurrentItem(office.front());
        window->passwordField()->setText(QLatin1String(Passphrase));
        adapter.clearHistory();
        dialogs.takeMessages();
        at.nextClicked = monotonicMilliseconds();
        responsiveness.begin();
        window->nextButton()->click();
        return true;
    };
    const auto setOnceRead = [&] {
        auto* serial = openWindowOf<serialDialog>(main);
        if (!serial || !idle() || serial->selectedDeviceBox()->text().isEmpty())
            return false;
        // The main window starts its worker as the window ends.
        QObject::connect(serial, &QDialog::finished, serial,
                         [&] { at.serialEnded = monotonicMilliseconds(); });
        at.setClicked = monotonicMilliseconds();
        serial->applyButton()->click();
        return true;
    };
    std::vector<simulator::ReceivedLine> lines;
    std::vector<simulator::TranscriptEntry> transcript;
    const auto closeOnceFilled = [&] {
        auto* current = openWindowOf<currentSettingDialog>(main);
        if (!current || at.filled == 0)
            return false;
        lines = adapter.receivedLines();
        transcript = adapter.transcript();
        current->closeButton()->click();
        return true;
    };
    const bool finished = runDuring({chooseOfficeAndNext, setOnceRead, closeOnceFilled},
                                    [&] { main.easySettingsButton()->click(); });
    processUntil(idle, 10000);

    QStringList sent;
    for (const simulator::ReceivedLine& line : lines)
        sent.append(QString::fromStdString(line.text));
    const QStringList messages = dialogs.takeMessages();
    if (!finished || messages != QStringList{text(TextId::InfrastructureModeSet)}) {
        fail(run, "the windows did not go through", messages, sent);
        return std::nullopt;
    }
    if (progress != QList<int>{90, 100}) {
        QStringList seen;
        for (int value : progress)
            seen.append(QString::number(value));
        fail(run,
             qPrintable(QStringLiteral("not found in the first attempt (progress %1)")
                            .arg(seen.join(QStringLiteral(", ")))),
             messages, sent);
        return std::nullopt;
    }
    const QList<DeviceEntry>& rows = main.devices().entries();
    if (context.easySetup.newAddress != QLatin1String(OfficeAddress) || rows.size() != 1 ||
        rows.front().address != QLatin1String(OfficeAddress) ||
        adapter.address() != OfficeAddress || adapter.storedSettings().phrase != Passphrase) {
        fail(run, "the adapter did not end up on the office network", messages, sent);
        return std::nullopt;
    }

    // The moments the adapter saw: the connections it accepted and the lines it received.
    std::vector<const simulator::TranscriptEntry*> connected;
    for (const simulator::TranscriptEntry& entry : transcript) {
        if (entry.direction == simulator::Direction::Connected)
            connected.push_back(&entry);
    }
    const auto lineAt = [&](const char* text) {
        for (const simulator::ReceivedLine& line : lines) {
            if (line.text == text)
                return millisecondsAt(line.when);
        }
        return 0.0;
    };
    if (connected.size() != 2 * OpeningsPerRun || lineAt("get uart") == 0 ||
        lineAt("get mac") == 0 || lineAt("reboot") == 0) {
        fail(run, "the adapter saw other connections or lines", messages, sent);
        return std::nullopt;
    }
    // Where an opening of the command connection begins, numbered from 0 in the run.
    const auto openingAt = [&](std::size_t opening) {
        return millisecondsAt(connected[2 * opening]->when);
    };
    // The connection talked over at the new address.
    const int atNewAddress = connected[2 * 2 + 1]->connection;
    const double bounds[PhaseCount + 1] = {at.nextClicked,    lineAt("get uart"), openingAt(1),
                                           lineAt("get mac"), lineAt("reboot"),   openingAt(2),
                                           openingAt(3),      openingAt(4),       at.filled};
    for (std::size_t phase = 0; phase < PhaseCount; ++phase) {
        const double from = bounds[phase];
        const double to =
            phase + 1 == PhaseCount ? std::numeric_limits<double>::infinity() : bounds[phase + 1];
        QStringList within;
        for (const simulator::ReceivedLine& line : lines) {
            const double when = millisecondsAt(line.when);
            if (when >= from && when < to)
                within.append(QString::fromStdString(line.text));
        }
        if (bounds[phase + 1] <= from || pausesOf(within) != Phases[phase].lines) {
            fail(run, Phases[phase].title, messages, within);
            return std::nullopt;
        }
        result.phaseWalls.push_back(bounds[phase + 1] - from);
    }
    double closedAtNewAddress = 0;
    for (const simulator::TranscriptEntry& entry : transcript) {
        if (entry.direction == simulator::Direction::Closed && entry.connection == atNewAddress)
            closedAtNewAddress = millisecondsAt(entry.when);
    }
    const double back = adapterBack;
    if (back < lineAt("reboot") || closedAtNewAddress == 0) {
        fail(run, "the reboot or the close at the new address was not seen", messages, sent);
        return std::nullopt;
    }
    const double rebootPause = static_cast<double>(timing.rebootPause.count());
    if (at.workerStarted == 0 || at.switched == 0 ||
        at.switched + ArrivalSlackMilliseconds < lineAt("reboot") + rebootPause ||
        at.switched > openingAt(2)) {
        fail(run, "the switch did not end between the reboot pause and the search", messages, sent);
        return std::nullopt;
    }

    QStringList switchLines;
    for (const QString& line : sent.mid(sent.indexOf(QStringLiteral("get mac")))) {
        switchLines.append(line);
        if (line == QLatin1String("reboot"))
            break;
    }
    // The worst of the three stretches, its moment counted from the Next click.
    Reaction worst = result.workers;
    for (const auto& [reaction, begun] :
         {std::pair{switchReaction, at.workerStarted}, std::pair{result.afterward, at.switched}}) {
        if (reaction.late > worst.late) {
            worst = reaction;
            worst.at += begun - at.nextClicked;
        }
    }
    result.whole = {at.filled - at.nextClicked, worst, sent};
    result.switchCommands = {at.switched - at.workerStarted, switchReaction, switchLines};
    result.stepDelay = at.setClicked - at.serialReadEnded;
    result.workerDelay = at.workerStarted - at.serialEnded;
    result.rediscoveryListen = openingAt(2) - at.switched;
    result.finalListen = openingAt(3) - closedAtNewAddress;
    result.away = back - lineAt("reboot");
    result.backIntoListen = back - at.switched;
    return result;
}

QString spreadOf(const std::vector<double>& values)
{
    return QStringLiteral("median %1 ms, spread %2 to %3 ms")
        .arg(median(values), 0, 'f', 1)
        .arg(smallest(values), 0, 'f', 1)
        .arg(largest(values), 0, 'f', 1);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    dropSizeHintNotes();
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::uint16_t heartbeatPort = freeUdpPort();
    const Timing timing;
    const simulator::SimulatorOptions simulatorDefaults;
    const double rebootTime = static_cast<double>(simulatorDefaults.rebootTime.count());
    const double listen = listenMilliseconds(timing);

    std::printf("Easy Settings against one simulated adapter that moves from %s to %s as it "
                "joins \"%s\" (WPA), real timing, %d runs\n",
                OwnAddress, OfficeAddress, OfficeNetwork, runs);
    std::printf(
        "the simulator: a heartbeat every %lld ms; a reboot keeps the adapter away %.0f ms\n",
        static_cast<long long>(simulatorDefaults.heartbeatInterval.count()), rebootTime);
    std::printf("a listen for heartbeats ends at its %dth poll that finds nothing, each such poll "
                "followed by a %lld ms pause;\npolls that find a heartbeat neither pause nor "
                "count: %.0f ms of pauses whatever it hears\n",
                EmptyPollsPerListen, static_cast<long long>(timing.heartbeatPollPause.count()),
                listen);
    std::printf(
        "wall: from the Next click to the moment measured; above: the wall time less the fixed "
        "pauses\nlate: the longest delay of a %d ms timer on the user-interface thread while "
        "the workers ran, at: when it came,\nran, waiting: in the interval that ended with it, "
        "ms the thread ran, and ms it was ready to run but waited\nfor a processor; sent: the "
        "lines the adapter received in the first run\n",
        LateTicks::IntervalMilliseconds);
    std::fflush(stdout);

    Responsiveness responsiveness;
    std::vector<RunResult> results;
    for (int run = 1; run <= runs; ++run) {
        std::optional<RunResult> result = runOnce(run, timing, heartbeatPort, responsiveness);
        if (!result)
            return 1;
        std::printf("run %d: %.1f ms\n", run, result->whole.wall);
        std::fflush(stdout);
        results.push_back(std::move(*result));
    }

    std::vector<Run> wholeRuns;
    std::vector<Run> switchRuns;
    std::vector<Reaction> idle;
    std::vector<Reaction> workers;
    std::vector<Reaction> afterward;
    std::vector<Reaction> switchReactions;
    std::vector<double> walls;
    std::vector<double> stepDelays;
    std::vector<double> workerDelays;
    std::vector<double> openingListens;
    std::vector<double> rediscoveryListens;
    std::vector<double> finalListens;
    std::vector<double> away;
    std::vector<double> backIntoListen;
    for (const RunResult& result : results) {
        wholeRuns.push_back(result.whole);
        switchRuns.push_back(result.switchCommands);
        idle.push_back(result.idle);
        workers.push_back(result.workers);
        afterward.push_back(result.afterward);
        switchReactions.push_back(result.switchCommands.reaction);
        walls.push_back(result.whole.wall);
        stepDelays.push_back(result.stepDelay);
        workerDelays.push_back(result.workerDelay);
        openingListens.push_back(result.openingListen);
        rediscoveryListens.push_back(result.rediscoveryListen);
        finalListens.push_back(result.finalListen);
        away.push_back(result.away);
        backIntoListen.push_back(result.backIntoListen);
    }

    std::printf("\n");
    printReactions(
        qPrintable(
            QStringLiteral("nothing running, %1 s before each run").arg(IdleMilliseconds / 1000)),
        idle);

    const Phase whole = wholeSwitchOver();
    const double pauses = whole.milliseconds(timing);
    bool goalsMet =
        printRuns("Easy Settings, the adapter found in the first attempt: Next click in the Access "
                  "Point Settings window to the filled Current Settings window at the new address",
                  wholeRuns, pausesOfPhase(whole, timing));
    const double belowWithReboot = pauses + rebootTime - median(walls);
    std::printf("pauses + the simulator's reboot time: %.0f + %.0f = %.0f ms; the median wall "
                "time is %.1f ms = %.2f %% below that:\nthe reboot runs within the reboot pause "
                "and the first listen (the adapter was away %s;\nback %s after the switch ended "
                "and the worker began that listen of %.0f ms), so it adds nothing to the wall "
                "time\n",
                pauses, rebootTime, pauses + rebootTime, belowWithReboot,
                belowWithReboot / (pauses + rebootTime) * 100.0, qPrintable(spreadOf(away)),
                qPrintable(spreadOf(backIntoListen)), listen);

    std::printf("\nthe phases, each from the moment the adapter saw that begins it (medians of the "
                "runs):\n");
    std::printf("%-42s %8s %9s %9s %8s  %s\n", "phase", "pauses", "wall ms", "above ms", "above %",
                "pauses made of");
    for (std::size_t phase = 0; phase < PhaseCount; ++phase) {
        std::vector<double> phaseWalls;
        for (const RunResult& result : results)
            phaseWalls.push_back(result.phaseWalls[phase]);
        const double fixed = Phases[phase].milliseconds(timing);
        const double wall = median(phaseWalls);
        std::printf("%-42s %8.0f %9.1f %9.1f %8.2f  %s\n", Phases[phase].title, fixed, wall,
                    wall - fixed, (wall - fixed) / fixed * 100.0,
                    qPrintable(Phases[phase].described(timing)));
    }
    std::printf("of which the steps' own delay, from the end of the serial window's read to the "
                "click of Set: %s\n",
                qPrintable(spreadOf(stepDelays)));
    std::printf("and the main window's own delay, from the end of the serial window to the start "
                "of its worker: %s\n",
                qPrintable(spreadOf(workerDelays)));

    std::printf("\nlistens for heartbeats, %.0f ms of pauses each:\n", listen);
    std::printf("  the main window's search at opening, from its task's start to its first "
                "connection: %s\n",
                qPrintable(spreadOf(openingListens)));
    std::printf("  the search for the moved adapter, from the end of the switch (the device list "
                "emptied) to the connection at the new address: %s\n",
                qPrintable(spreadOf(rediscoveryListens)));
    std::printf("  the final search, from the close of that connection to the next: %s\n",
                qPrintable(spreadOf(finalListens)));

    goalsMet = report("The switch commands: from the start of the main window's worker to the "
                      "device list emptied after the reboot pause",
                      switchRuns, pausesOfPhase(SwitchCommands, timing)) &&
               goalsMet;

    std::printf("\n");
    printReactions("while the workers of the two windows ran, from the Next click to the start of "
                   "the main window's worker",
                   workers);
    printReactions("while the switch commands ran, from the worker's start to the device list "
                   "emptied",
                   switchReactions);
    printReactions("while the worker searched after the switch and the report read, to the filled "
                   "window",
                   afterward);
    const bool lateMet =
        largest(lateOf(wholeRuns)) < LateTickGoalMilliseconds; // the worst of the three, per run
    std::printf("from the Next click to the filled window, goal under %.0f ms: %s\n",
                LateTickGoalMilliseconds, lateMet ? "met" : "NOT met");
    goalsMet = goalsMet && lateMet;
    std::printf("\n%s\n", goalsMet ? "all goals met" : "some goals NOT met");
    return 0;
}
