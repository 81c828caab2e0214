// kovsl47-cli as a person or a script runs it, against 32 simulated adapters at the real timing:
// the listing that ends as soon as all are heard and identifies them all at once, the listing
// with the defaults, the reading of one adapter's settings, and the start of the program. Each
// run is a process of its own; its wall time and peak resident memory are those of the process.
//
//   cli_benchmark RUNS

#include "adaptersimulator.h"
#include "benchmarksupport.h"
#include "link/timing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

constexpr int Adapters = 32;
constexpr std::uint16_t HeartbeatPort = 55601;

struct Run
{
    double started = 0; // monotonic ms
    double wall = 0;    // ms
    long peakKilobytes = 0;
    int exitCode = -1;
};

// Runs the program with its output thrown away and waits for it.
Run run(const std::vector<std::string>& arguments, std::uint16_t commandPort)
{
    std::vector<std::string> environment = {
        "PATH=/usr/bin:/bin",
        "LC_ALL=C.UTF-8",
        "KOVSL47_COMMAND_PORT=" + std::to_string(commandPort),
        "KOVSL47_HEARTBEAT_PORT=" + std::to_string(HeartbeatPort),
        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/bus",
    };
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {KOVSL47_CLI_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    Run measured;
    measured.started = monotonicMilliseconds();
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    measured.wall = monotonicMilliseconds() - measured.started;
    measured.peakKilobytes = usage.ru_maxrss;
    measured.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    posix_spawn_file_actions_destroy(&actions);
    return measured;
}

double toMilliseconds(simulator::Clock::time_point when)
{
    // The simulator's clock is the steady clock, which is CLOCK_MONOTONIC on Linux.
    return std::chrono::duration<double, std::milli>(when.time_since_epoch()).count();
}

// When the first adapter was connected to after the start: the listen had heard all it
// expected by then.
double firstConnection(const simulator::Simulator& simulated, double after)
{
    double first = 0;
    for (const simulator::Adapter* adapter : simulated.adapters()) {
        for (const simulator::TranscriptEntry& entry : adapter->transcript()) {
            const double when = toMilliseconds(entry.when);
            if (entry.direction == simulator::Direction::Connected && when >= after) {
                first = first == 0 ? when : std::min(first, when);
                break;
            }
        }
    }
    return first;
}

void clearHistories(simulator::Simulator& simulated)
{
    for (simulator::Adapter* adapter : simulated.adapters())
        adapter->clearHistory();
}

void check(const Run& measured, const char* what)
{
    if (measured.exitCode != 0) {
        std::fprintf(stderr, "%s ended with exit code %d\n", what, measured.exitCode);
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    simulator::SimulatorOptions options;
    options.commandPort = 0;
    options.heartbeatPort = HeartbeatPort;
    simulator::Simulator simulated(options);
    for (int host = 0; host < Adapters; ++host) {
        simulator::AdapterConfig adapter;
        adapter.ownAddress = "127.0.2." + std::to_string(host + 2);
        char mac[32];
        std::snprintf(mac, sizeof mac, "02:4b:4f:00:20:%02x", host + 2);
        adapter.mac = mac;
        simulated.addAdapter(adapter);
    }
    simulated.start();
    const std::uint16_t port = simulated.commandPort();
    const Timing timing;
    const auto identification =
        timing.greetingPause + 2 * timing.commandModePause + 3 * timing.replyPause;

    // Every adapter found and identified at once: the listen ends with the 32nd heartbeat, the
    // identifications overlap. The floor is the wait for the first round of heartbeats, as it
    // fell in the run, and one adapter's identification pauses.
    std::printf("list --expect %d --jobs %d; identification pauses %lld ms\n", Adapters, Adapters,
                static_cast<long long>(identification.count()));
    std::printf("%4s %12s %10s %10s %9s %8s\n", "run", "heard (ms)", "floor", "wall ms", "above %",
                "rss kB");
    std::vector<double> walls;
    std::vector<double> floors;
    long peak = 0;
    for (int index = 1; index <= runs; ++index) {
        clearHistories(simulated);
        const Run listed = run({"list", "--expect", "32", "--jobs", "32", "--json"}, port);
        check(listed, "list --expect");
        const double heard = firstConnection(simulated, listed.started) - listed.started;
        const double floor = heard + static_cast<double>(identification.count());
        walls.push_back(listed.wall);
        floors.push_back(floor);
        peak = std::max(peak, listed.peakKilobytes);
        std::printf("%4d %12.1f %10.1f %10.1f %9.2f %8ld\n", index, heard, floor, listed.wall,
                    (listed.wall / floor - 1.0) * 100.0, listed.peakKilobytes);
        std::fflush(stdout);
    }
    printSummary("kovsl47-cli list --expect 32 --jobs 32, 32 adapters", median(floors),
                 median(walls), -1, peak);

    // The defaults: the listen ends after twenty empty polls, eight identifications at a time.
    clearHistories(simulated);
    const Run defaults = run({"list", "--json"}, port);
    check(defaults, "list");
    const auto defaultFloor = 20 * timing.heartbeatPollPause + 4 * identification;
    std::printf("list with the defaults: %.1f ms (listen floor and four rounds of eight: %lld ms),"
                " rss %ld kB\n",
                defaults.wall, static_cast<long long>(defaultFloor.count()),
                defaults.peakKilobytes);
    printSummary("kovsl47-cli list (defaults), 32 adapters",
                 static_cast<double>(defaultFloor.count()), defaults.wall, -1,
                 defaults.peakKilobytes);

    // One adapter by its address: the seven queries of the settings window and "get mac".
    const auto windowRead =
        timing.greetingPause + 2 * timing.commandModePause + 7 * timing.replyPause;
    const auto showRead = windowRead + timing.replyPause;
    std::vector<double> shows;
    long showPeak = 0;
    for (int index = 0; index < runs + 2; ++index) {
        clearHistories(simulated);
        const Run shown = run({"show", "127.0.2.2", "--json"}, port);
        check(shown, "show");
        shows.push_back(shown.wall);
        showPeak = std::max(showPeak, shown.peakKilobytes);
    }
    std::printf("show: median %.1f ms; the window's read %lld ms, with get mac %lld ms\n",
                median(shows), static_cast<long long>(windowRead.count()),
                static_cast<long long>(showRead.count()));
    printSummary("kovsl47-cli show, one adapter by address", static_cast<double>(showRead.count()),
                 median(shows), -1, showPeak);

    std::vector<double> starts;
    long helpPeak = 0;
    for (int index = 0; index < 10; ++index) {
        const Run help = run({"--help"}, port);
        check(help, "--help");
        starts.push_back(help.wall);
        helpPeak = std::max(helpPeak, help.peakKilobytes);
    }
    std::printf("--help: median %.1f ms over 10 starts\n", median(starts));
    printSummary("kovsl47-cli --help, start to end", 0, median(starts), -1, helpPeak);
    return 0;
}
