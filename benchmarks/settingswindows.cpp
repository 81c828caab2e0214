// How close the settings windows come to their fixed pauses when driven as a person drives them,
// against one simulated adapter at the real timing, and how well the user-interface thread keeps
// reacting meanwhile:
//   - "See Settings": from the click of the main window's button to the Current Settings window
//     with every field and the Selected Device box filled and no task running; its pauses are
//     the opening of the command connection and the seven queries;
//   - Apply in the Serial Port Settings window opened from the main window: from the click to
//     the end of the window; its pauses are the opening, the two setting commands and the save;
//     beside it, for comparison, the window's opening: from the click of the main window's
//     button, through the opening of the command connection behind the main window's wait
//     window and the window's read over it ("get uart"), to the window read;
//   - Apply in the Wi-Fi Action Settings window opened from the custom settings menu: from the
//     click to the end of the window; the opening, the eight setting commands and the save;
//   - Apply in the Wi-Fi Connect Settings window opened from the menu, with DHCP on and a WPA
//     network: from the click to the end of the window; the opening, the five setting commands,
//     the save and the one look at DIP switch 1 ("show io") that finds it off;
//   - Research in the Wi-Fi Connect Settings window, pressed once the window is read: from the
//     click to the end of its task, the network list refilled; the opening and "get wlan";
//   - the menu's factory reset, its question answered Yes: from the click to the end of its
//     task; the opening, then "factory RESET" and the wait before its reply;
//   - during each of those runs, the longest delay of a 10 ms timer on the user-interface thread,
//     beside the same delay while nothing runs: the share of a machine busy with other work.
// Every action runs on a worker behind the main window's wait window; the click returns at once.
// The main window finds the adapter with its own search at opening. Messages are answered at
// once, questions with Yes. Every run checks what the adapter received against the pauses
// counted for it.
//
//   settings_benchmark [RUNS]

#include "discovery/devicesearch.h"
#include "resources/texttable.h"
#include "settings/settingvalues.h"
#include "shell/applicationcontext.h"
#include "shell/customnetworkdialog.h"
#include "shell/limitedlineedit.h"
#include "shell/prenetworkdialog.h"
#include "shell/serialdialog.h"
#include "shell/tcpsettingdialog.h"
#include "windowbenchmark.h"

#include <QComboBox>
#include <QRadioButton>
#include <cstdlib>

namespace {

const char* const AdapterAddress = "127.0.4.2";
// The network the adapter is set to join; the PC sees it, secured with WPA.
const char* const AdapterSsid = OfficeNetwork;

// "ver" and the six "get" queries of the Current Settings window.
constexpr PauseCount SeeSettingsPauses{1, 7, 0};
// "set uart baud" and "set uart flow", then "save".
constexpr PauseCount SerialApplyPauses{1, 2, 1};
// The serial window's opening from the main window: the opening of the command connection, then
// "get uart" as the window reads over it.
constexpr PauseCount SerialOpeningPauses{1, 1, 0};
// The access password, the lease and the six "set comm" settings, then "save".
constexpr PauseCount ActionApplyPauses{1, 8, 1};
// With DHCP on and a WPA network: join, channel, name, "set ip dhcp 1" and the passphrase, then
// "save" and one "show io" that finds DIP switch 1 off.
constexpr PauseCount ConnectApplyPauses{1, 6, 1};
// The opening and "get wlan".
constexpr PauseCount ResearchPauses{1, 1, 0};
// The opening, then "factory RESET" and the wait before its reply.
constexpr PauseCount FactoryResetPauses{1, 1, 0};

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

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    dropSizeHintNotes();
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
    ApplicationContext context(dialogs, selected, connection, search, wireless);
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
                           pausesFrom(SeeSettingsPauses, timing));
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
        QStringList openingSent;
        int chosenBaud = 0;
        // The main window opens the connection behind its wait window and opens the serial window
        // once that task has ended; the window reads over the connection.
        const bool applied = runDuring(
            [&] {
                auto* serial = openWindowOf<serialDialog>(main);
                if (!serial || !idle() || serial->selectedDeviceBox()->text().isEmpty())
                    return false;
                openingReaction = responsiveness.end();
                openingSent = receivedLines(adapter);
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
                adapter.clearHistory();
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
        if (applied && pausesOf(openingSent) != SerialOpeningPauses)
            return failed("serial window's opening", run, messages, openingSent);
        if (!saved || !processUntil(idle, 10000) ||
            !awaitRestart(adapter, reboots, responsiveness, serialRestarts))
            return failed("serial Apply", run, messages, sent);
        applyRuns.push_back({ended - applyClicked, reaction, sent});
        openings.push_back({applyClicked - serialClicked, openingReaction, openingSent});
    }
    goalsMet = report("Serial Port Settings from the main window: Apply click to the end of the "
                      "window",
                      applyRuns, pausesFrom(SerialApplyPauses, timing)) &&
               goalsMet;
    printReactions("nothing running, while the adapter restarted after each Apply", serialRestarts);

    // Not part of the Apply: the main window opens the command connection behind its wait window,
    // then the serial window, which reads over it.
    std::vector<double> openingWalls;
    std::vector<Reaction> openingReactions;
    for (const Run& run : openings) {
        openingWalls.push_back(run.wall);
        openingReactions.push_back(run.reaction);
    }
    std::printf("\nfor comparison, the opening of the Serial Port Settings window, from the click "
                "to the window read (%.0f ms of pauses: %s): median %.1f ms, spread %.1f to "
                "%.1f ms\n",
                SerialOpeningPauses.milliseconds(timing),
                qPrintable(SerialOpeningPauses.described(timing)), median(openingWalls),
                smallest(openingWalls), largest(openingWalls));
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
                      actionRuns, pausesFrom(ActionApplyPauses, timing)) &&
               goalsMet;
    printReactions("nothing running, while the adapter restarted after each Apply", actionRestarts);
    std::fflush(stdout);

    // Each run opens the Wi-Fi Connect Settings window, presses Research once the window is read
    // and, once its task has ended, checks the list it refilled, then turns DHCP on, types a
    // passphrase for the adapter's WPA network and applies.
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
        // Research ends with its task, the list refilled: noted as the task ends.
        const QMetaObject::Connection researchWatch =
            QObject::connect(&context.tasks, &TaskRunner::finished, &main, [&] {
                if (researchClicked == 0 || researchEnded > 0)
                    return;
                researchEnded = monotonicMilliseconds();
                research = {researchEnded - researchClicked, responsiveness.end(),
                            receivedLines(adapter)};
            });
        const auto researchOnceRead = [&] {
            auto* window = openWindowOf<customNetworkDialog>(main);
            if (!window || !idle() || window->selectedDeviceBox()->text().isEmpty())
                return false;
            adapter.clearHistory();
            researchClicked = monotonicMilliseconds();
            responsiveness.begin();
            window->researchButton()->click();
            return true;
        };
        const auto apply = [&] {
            auto* window = openWindowOf<customNetworkDialog>(main);
            if (researchEnded == 0 || !window || !idle())
                return false;
            researchListed = window->networkList()->count() == 2 &&
                             window->networkList()->currentText() == QLatin1String(AdapterSsid) &&
                             window->authenticationButton(SecurityClass::Wpa)->isChecked();
            window->dhcpButton(NetworkChoices::DhcpValid)->click();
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
        QObject::disconnect(researchWatch);
        const QStringList messages = dialogs.takeMessages();
        const QStringList sent = receivedLines(adapter);
        const simulator::ModuleSettings stored = adapter.storedSettings();
        if (researchEnded == 0 || !researchListed || pausesOf(research.sent) != ResearchPauses)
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
                      connectRuns, pausesFrom(ConnectApplyPauses, timing)) &&
               goalsMet;
    printReactions("nothing running, while the adapter restarted after each Apply",
                   connectRestarts);
    goalsMet =
        report("Research in the Wi-Fi Connect Settings window: click to the end of its task, "
               "the list refilled",
               researchRuns, pausesFrom(ResearchPauses, timing)) &&
        goalsMet;
    std::fflush(stdout);

    // Last, as it leaves the adapter with its factory settings. The menu asks its question on this
    // thread, answered at once, then runs the reset as a task.
    std::vector<Run> resetRuns;
    for (int run = 1; run <= runs; ++run) {
        double clicked = 0;
        double done = 0;
        Run reset;
        const QMetaObject::Connection resetWatch =
            QObject::connect(&context.tasks, &TaskRunner::finished, &main, [&] {
                if (clicked == 0 || done > 0)
                    return;
                done = monotonicMilliseconds();
                reset = {done - clicked, responsiveness.end(), receivedLines(adapter)};
            });
        preNetworkDialog menu(context, &main);
        const auto resetOnceShown = [&] {
            if (!menu.isVisible() || !idle())
                return false;
            adapter.clearHistory();
            clicked = monotonicMilliseconds();
            responsiveness.begin();
            menu.resetButton()->click();
            return true;
        };
        const bool answered = runDuring({resetOnceShown, closeMenu(menu)}, [&] { menu.exec(); });
        QObject::disconnect(resetWatch);
        const QStringList messages = dialogs.takeMessages();
        const bool resetDone = answered && done > 0 &&
                               messages == QStringList{text(TextId::ConfirmFactoryReset),
                                                       text(TextId::FactoryResetDone)} &&
                               reset.sent.contains(QStringLiteral("factory RESET")) &&
                               pausesOf(reset.sent) == FactoryResetPauses;
        if (!resetDone)
            return failed("factory reset", run, messages, reset.sent);
        resetRuns.push_back(reset);
    }

    goalsMet = report("Reset in the custom settings menu, confirmed: click to the end of its task",
                      resetRuns, pausesFrom(FactoryResetPauses, timing)) &&
               goalsMet;
    std::printf("\n%s\n", goalsMet ? "all goals met" : "some goals NOT met");
    return 0;
}
