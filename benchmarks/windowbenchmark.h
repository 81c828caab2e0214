#pragma once

// What the benchmarks of the windows share: messages answered at once, the networks the PC sees,
// the event loop run until a condition holds, the steps that act inside the modal loops, the
// user-interface thread's reaction measured with a timer, the fixed pauses counted from the
// lines an adapter received, and the tables of the runs.

#include "adaptersimulator.h"
#include "benchmarksupport.h"
#include "link/timing.h"
#include "platform/wirelessservice.h"
#include "shell/ckovsl47dlg.h"
#include "shell/currentsettingdialog.h"
#include "shell/windowdialogs.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

inline constexpr double PauseGoalPercent = 1.0;
inline constexpr double LateTickGoalMilliseconds = 50.0;

// The fixed pauses a procedure makes, counted by the lines the adapter receives: each opening of
// the command connection ("$$$") waits for the greeting and before and after "$$$"; each
// command and query waits before its reply is read, "factory RESET" as well, "save" longer;
// "reboot" is sent without a wait (the switch-over's pause after it is counted on its own).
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
            terms.append(QStringLiteral("%1save %2")
                             .arg(saves > 1 ? QStringLiteral("%1 x ").arg(saves) : QString())
                             .arg(timing.savePause.count()));
        return terms.join(QStringLiteral(", "));
    }

    friend bool operator==(const PauseCount&, const PauseCount&) = default;
};

inline PauseCount pausesOf(const QStringList& lines)
{
    PauseCount count;
    for (const QString& line : lines) {
        if (line == QLatin1String("$$$"))
            ++count.openings;
        else if (line == QLatin1String("save"))
            ++count.saves;
        else if (line == QLatin1String("ver") || line.startsWith(QLatin1String("get ")) ||
                 line.startsWith(QLatin1String("set ")) || line == QLatin1String("show io") ||
                 line == QLatin1String("factory RESET"))
            ++count.replies;
    }
    return count;
}

// Every line the adapter received since its history was last cleared.
inline QStringList receivedLines(const simulator::Adapter& adapter)
{
    QStringList lines;
    for (const simulator::ReceivedLine& line : adapter.receivedLines())
        lines.append(QString::fromStdString(line.text));
    return lines;
}

// A moment of the simulator on the clock of monotonicMilliseconds(): both are the monotonic
// clock.
inline double millisecondsAt(simulator::Clock::time_point when)
{
    return std::chrono::duration<double, std::milli>(when.time_since_epoch()).count();
}

// Answers every message at once, questions with Yes and everything else with OK, and keeps its
// text, to tell what the windows said.
class AnsweringDialogs : public WindowDialogs
{
public:
    std::optional<QString> askPassword() override { return std::nullopt; }
    void showDipSwitchWindow() override {}
    void closeMainWindow(int) override {}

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

// The network of the office the PC is in, secured with WPA; an adapter can join it.
inline constexpr char OfficeNetwork[] = "Office Net";

// The PC sees two networks an adapter can join: the office's, with WPA, and an open one.
class TwoNetworks : public WirelessService
{
public:
    WirelessReport visibleNetworks() override
    {
        WirelessReport report;
        report.interfaces.append({false,
                                  {{QByteArray(OfficeNetwork), true, SecurityClass::Wpa},
                                   {QByteArrayLiteral("Guest"), true, SecurityClass::None}},
                                  {}});
        return report;
    }
};

// The offscreen platform says for every window shown that it cannot pass on size hints; that
// says nothing about the windows measured and would bury the report.
inline void dropSizeHintNotes()
{
    static QtMessageHandler otherMessages = nullptr;
    otherMessages = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (!message.contains(QLatin1String("propagateSizeHints")))
                otherMessages(type, context, message);
        });
}

// A UDP port nobody listens on now, for the heartbeats of this process.
inline std::uint16_t freeUdpPort()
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
inline bool processUntil(const std::function<bool()>& condition, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    QTimer wake;
    wake.start(5);
    while (!condition() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return condition();
}

// Runs the steps in order from inside the modal loops that the action opens, every 20 ms, each
// until it returns true once, and after the action has returned, for the windows a worker's
// report opens later. A step must not itself open a modal window: the step timer would wait for
// it. A step that has not succeeded within a minute closes the modal windows so that the action
// returns, one a tick, as a window may refuse to close while its task runs; false then. The
// moments measured are taken where they happen, not by the steps.
inline bool runDuring(const std::vector<std::function<bool()>>& steps,
                      const std::function<void()>& action)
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
    while (next < steps.size() && !stuck)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return next == steps.size();
}

inline bool runDuring(const std::function<bool()>& step, const std::function<void()>& action)
{
    return runDuring(std::vector{step}, action);
}

// A step that clicks the button once control is back in the event loop: the window the click
// opens runs a modal loop of its own.
inline std::function<bool()> clickLater(QPushButton* button)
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

inline bool allFilled(currentSettingDialog& window)
{
    if (window.selectedDeviceBox()->text().isEmpty())
        return false;
    for (int field = 0; field < static_cast<int>(CurrentField::Count); ++field) {
        if (window.field(static_cast<CurrentField>(field))->text().isEmpty())
            return false;
    }
    return true;
}

// How long the calling thread has run on a processor, and been ready to run but waited for one,
// as the scheduler counts it.
struct SchedulerTimes
{
    double running = 0;
    double waiting = 0;
};

inline SchedulerTimes schedulerTimes()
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

inline double largest(const std::vector<double>& values)
{
    return *std::max_element(values.begin(), values.end());
}

inline double smallest(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

inline void printReactions(const char* title, const std::vector<Reaction>& reactions)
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

// The fixed pauses of a measurement: their sum and how it is made up.
struct Pauses
{
    double milliseconds = 0;
    QString described;
};

inline Pauses pausesFrom(const PauseCount& count, const Timing& timing)
{
    return {count.milliseconds(timing), count.described(timing)};
}

inline std::vector<double> lateOf(const std::vector<Run>& runs)
{
    std::vector<double> late;
    for (const Run& run : runs)
        late.push_back(run.reaction.late);
    return late;
}

// Prints the runs of one measurement, the fixed pauses they make and the lines the first run
// sent, their wall time and their time above the pauses; true when the median above the pauses
// is within the goal.
inline bool printRuns(const char* title, const std::vector<Run>& runs, const Pauses& pauses)
{
    const double fixed = pauses.milliseconds;
    std::printf("\n%s; fixed pauses %.0f ms: %s\n", title, fixed, qPrintable(pauses.described));
    std::printf("sent: %s\n", qPrintable(runs.front().sent.join(QStringLiteral(", "))));
    std::printf("%4s %9s %9s %8s | %9s %7s %7s %8s\n", "run", "wall ms", "above ms", "above %",
                "late ms", "at ms", "ran", "waiting");
    std::vector<double> walls;
    std::vector<double> above;
    for (std::size_t index = 0; index < runs.size(); ++index) {
        const Run& run = runs[index];
        const Reaction& reaction = run.reaction;
        walls.push_back(run.wall);
        above.push_back(run.wall - fixed);
        std::printf("%4zu %9.1f %9.1f %8.2f | %9.2f %7.0f %7.2f %8.2f\n", index + 1, run.wall,
                    run.wall - fixed, (run.wall - fixed) / fixed * 100.0, reaction.late,
                    reaction.at, reaction.ran, reaction.waiting);
    }
    const double medianAbove = median(above);
    const bool met = medianAbove / fixed * 100.0 <= PauseGoalPercent;
    std::printf("wall time: median %.1f ms, spread %.1f to %.1f ms\n", median(walls),
                smallest(walls), largest(walls));
    std::printf("above the pauses: median %.1f ms = %.2f %%, spread %.1f to %.1f ms = %.2f to "
                "%.2f %%; goal within %.0f %%: %s\n",
                medianAbove, medianAbove / fixed * 100.0, smallest(above), largest(above),
                smallest(above) / fixed * 100.0, largest(above) / fixed * 100.0, PauseGoalPercent,
                met ? "met" : "NOT met");
    // The summary names the measurement by the words before the colon of its title.
    const std::string what(title, std::strcspn(title, ":"));
    printSummary(what.c_str(), fixed, median(walls), largest(lateOf(runs)));
    return met;
}

// Prints a measurement of work on a worker thread and its summary; true when both goals are met.
inline bool report(const char* title, const std::vector<Run>& runs, const Pauses& pauses)
{
    const bool pausesMet = printRuns(title, runs, pauses);
    const std::vector<double> late = lateOf(runs);
    const bool lateMet = largest(late) < LateTickGoalMilliseconds;
    std::printf("user-interface thread: longest timer delay median %.2f ms, worst %.2f ms; goal "
                "under %.0f ms: %s\n",
                median(late), largest(late), LateTickGoalMilliseconds, lateMet ? "met" : "NOT met");
    return pausesMet && lateMet;
}
