// How close a device search comes to its fixed pauses, against simulated adapters at the real
// timing: twenty empty polls of 500 ms, and the opening of the command connection and three
// queries of one adapter, as the adapters are identified side by side while the listen goes on;
// with --one-at-a-time those of every adapter, one after the other. Reports the wall time above
// that floor, the CPU time of the searching thread, and the resident memory after each search.
// The search runs on a thread of its own, as behind the windows' wait window, while this thread
// runs an event loop with a 10 ms timer: the longest delay of its ticks is reported for the
// searches and, for comparison, for the idle loop before each (as long as the floor, at most 10 s).
//
//   search_benchmark ADAPTERS SEARCHES [--one-at-a-time]

#include "adaptersimulator.h"
#include "benchmarksupport.h"
#include "discovery/devicesearch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int adapters = argc > 1 ? std::atoi(argv[1]) : 1;
    const int searches = argc > 2 ? std::atoi(argv[2]) : 1;
    const bool oneAtATime = argc > 3 && std::string(argv[3]) == "--one-at-a-time";
    const std::uint16_t heartbeatPort = 55600;

    simulator::SimulatorOptions options;
    options.commandPort = 0;
    options.heartbeatPort = heartbeatPort;
    simulator::Simulator simulated(options);
    for (int host = 0; host < adapters; ++host) {
        simulator::AdapterConfig adapter;
        adapter.ownAddress = "127.0.2." + std::to_string(host + 2);
        simulated.addAdapter(adapter);
    }
    simulated.start();

    NoDialogs dialogs;
    SelectedDevice selected;
    NoNeighbours neighbours;
    const Timing timing;
    ModuleConnection connection(dialogs, selected, LocaleCharset("UTF-8"), timing,
                                simulated.commandPort());
    DeviceSearch search(connection, neighbours, heartbeatPort);
    search.setOneAtATime(oneAtATime);
    DeviceList devices;

    const auto perAdapter =
        timing.greetingPause + 2 * timing.commandModePause + 3 * timing.replyPause;
    const auto floor = 20 * timing.heartbeatPollPause +
                       (oneAtATime ? adapters : std::min(adapters, 1)) * perAdapter;
    std::printf("%d adapter(s), %s; floor %lld ms\n", adapters,
                oneAtATime ? "one at a time" : "identified while listening",
                static_cast<long long>(floor.count()));

    // The longest delay of the loop's ticks while the loop runs until the time or the search ends.
    double longestLate = 0;
    std::vector<double> lates; // of every tick of every loop, idle and searching apart
    LateTicks ticks([&](double late) {
        longestLate = std::max(longestLate, late);
        lates.push_back(late);
    });
    // The tick that 99 % of the ticks of the loops so far were no later than.
    const auto percentile99 = [&lates] {
        if (lates.empty())
            return 0.0;
        std::vector<double> sorted = lates;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() * 99 / 100];
    };
    std::vector<double> idleLates;
    const auto runLoop = [&](const std::function<void(QEventLoop&)>& begin) {
        QEventLoop loop;
        longestLate = 0;
        ticks.start();
        begin(loop);
        loop.exec();
        ticks.stop();
        return longestLate;
    };
    const auto idleTime =
        std::min(std::chrono::milliseconds(floor), std::chrono::milliseconds(10000));
    const auto idleLoop = [&] {
        return runLoop(
            [&](QEventLoop& loop) { QTimer::singleShot(idleTime, &loop, &QEventLoop::quit); });
    };
    double idleStall = 0;

    std::printf("%6s %6s %10s %9s %9s %9s %10s %9s\n", "search", "rows", "wall ms", "above %",
                "cpu ms", "cpu %", "rss kB", "stall ms");
    std::vector<double> walls;
    double searchStall = 0;
    for (int run = 1; run <= searches; ++run) {
        // The machine's own stall, measured just before each search, under the same load.
        lates.swap(idleLates);
        const double idle = idleLoop();
        lates.swap(idleLates);
        idleStall = std::max(idleStall, idle);
        std::printf("idle loop for %lld ms: longest late tick %.2f ms\n",
                    static_cast<long long>(idleTime.count()), idle);
        double wall = 0;
        double cpu = 0;
        std::thread searching;
        const double stall = runLoop([&](QEventLoop& loop) {
            searching = std::thread([&] {
                const auto started = std::chrono::steady_clock::now();
                const double cpuStarted = threadCpuMilliseconds();
                search.searchDevices(devices);
                wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                 started)
                           .count();
                cpu = threadCpuMilliseconds() - cpuStarted;
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            });
        });
        searching.join();
        searchStall = std::max(searchStall, stall);
        walls.push_back(wall);
        std::printf("%6d %6lld %10.1f %9.2f %9.2f %9.3f %10ld %9.2f\n", run,
                    static_cast<long long>(devices.rowCount()), wall,
                    (wall / static_cast<double>(floor.count()) - 1.0) * 100.0, cpu,
                    cpu / wall * 100.0, residentKilobytes(), stall);
        std::fflush(stdout);
        // The simulated adapters keep a transcript of everything; only the search is measured.
        for (simulator::Adapter* adapter : simulated.adapters())
            adapter->clearHistory();
    }
    std::printf("longest late tick: idle %.2f ms, during the searches %.2f ms\n", idleStall,
                searchStall);
    const double searching99 = percentile99();
    lates.swap(idleLates);
    std::printf("99th percentile of the late ticks: idle %.2f ms, during the searches %.2f ms\n",
                percentile99(), searching99);
    const std::string order = oneAtATime ? ", one at a time" : "";
    const std::string what =
        searches == 1 ? "Search, " + std::to_string(adapters) + " adapter(s)" + order
                      : std::to_string(searches) + " searches of " + std::to_string(adapters) +
                            " adapter(s) in one process" + order;
    printSummary(what.c_str(), static_cast<double>(floor.count()), median(walls), searchStall,
                 residentKilobytes());
    return 0;
}
