#pragma once

// What the benchmarks share: windows that answer nothing, a PC without neighbours, the clocks,
// the resident memory of the process, the late ticks of a timer and the median of a series.

#include "link/userdialogs.h"
#include "platform/neighbourtable.h"

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <utility>
#include <vector>

class NoDialogs : public UserDialogs
{
public:
    std::optional<QString> askPassword() override { return std::nullopt; }
    void showDipSwitchWindow() override {}
};

// Simulated adapters sit on loopback, where the neighbour table has nothing to say.
class NoNeighbours : public NeighbourTable
{
public:
    void refresh(const QString&, std::chrono::milliseconds) override {}
    std::optional<QString> hardwareAddress(const QString&) const override { return std::nullopt; }
};

inline double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The same clock in every process, so that a parent can compare its readings with a child's.
inline double monotonicMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

inline long residentKilobytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A 10 ms timer on the calling thread that tells, at each tick, how much later than its interval
// the tick came: how long the thread's event loop did not come round, and a window on that
// thread could not react. The first tick after start() reports 0.
class LateTicks : public QObject
{
public:
    static constexpr int IntervalMilliseconds = 10;

    explicit LateTicks(std::function<void(double lateMilliseconds)> onTick)
        : onTick(std::move(onTick))
    {
        ticker.setInterval(IntervalMilliseconds);
        ticker.setTimerType(Qt::PreciseTimer);
        connect(&ticker, &QTimer::timeout, this, [this] {
            const double now = monotonicMilliseconds();
            const double late = lastTick > 0 ? now - lastTick - IntervalMilliseconds : 0;
            lastTick = now;
            this->onTick(late);
        });
    }

    void start()
    {
        lastTick = 0;
        ticker.start();
    }
    void stop() { ticker.stop(); }

private:
    std::function<void(double)> onTick;
    QTimer ticker;
    double lastTick = 0;
};

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One line for each measurement, which scripts/performance.sh gathers into its table: what was
// measured, its fixed pauses in ms (0: none), the median wall time in ms, the longest delay of a
// 10 ms timer on the user-interface thread in ms (negative: not measured) and the resident
// memory in kB (0: not measured). Fields are separated by tabs.
inline void printSummary(const char* what, double pauses, double wall, double stall = -1,
                         long residentKilobytes = 0)
{
    std::printf("summary\t%s\t%.0f\t%.1f\t%.2f\t%ld\n", what, pauses, wall, stall,
                residentKilobytes);
}
