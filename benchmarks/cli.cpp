// kovsl47-cli as a person or a script runs it, against 32 simulated adapters at the real timing:
// the listing that ends as soon as all are heard and identifies them all at once, the listing
// with the defaults, the reading of one adapter's settings, a profile applied to all 32 at once
// and one at a time, their drift from it, and the start of the program. Each run is a process of
// its own; its wall time and peak resident memory are those of the process.
//
//   cli_benchmark RUNS [--no-serial-apply]

#include "adaptersimulator.h"
#include "benchmarksupport.h"
#include "link/timing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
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
    // The one-at-a-time apply takes nine minutes; a quick look leaves it out.
    const bool oneAtATime = !(argc > 2 && std::strcmp(argv[2], "--no-serial-apply") == 0);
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

    // A profile that changes one setting of every adapter: read, the group written with its
    // pauses, save, the restart, and the verifying read. All at once, the whole is one adapter's.
    const std::string profile = "/tmp/kovsl47-benchmark-profile.json";
    int size = 100;
    const auto writeProfile = [&profile](int receiveSize) {
        std::ofstream file(profile, std::ios::trunc);
        file << R"({"format": "kovsl47-profile/1", "size": )" << receiveSize << "}\n";
    };
    std::vector<std::string> addresses;
    for (int host = 0; host < Adapters; ++host)
        addresses.push_back("127.0.2." + std::to_string(host + 2));
    const auto applyArguments = [&](int jobs) {
        std::vector<std::string> arguments = {"apply", profile};
        arguments.insert(arguments.end(), addresses.begin(), addresses.end());
        arguments.insert(arguments.end(), {"--jobs", std::to_string(jobs), "--json"});
        return arguments;
    };
    const auto actionWrite = timing.greetingPause + 2 * timing.commandModePause +
                             8 * timing.replyPause + timing.savePause;
    const auto applyFloor = showRead + actionWrite + options.rebootTime + showRead;
    std::printf("apply of a changed receive size to %d adapters, --jobs %d; one adapter's read "
                "%lld + write %lld + restart %lld + verifying read %lld = %lld ms\n",
                Adapters, Adapters, static_cast<long long>(showRead.count()),
                static_cast<long long>(actionWrite.count()),
                static_cast<long long>(options.rebootTime.count()),
                static_cast<long long>(showRead.count()),
                static_cast<long long>(applyFloor.count()));
    std::vector<double> applies;
    long applyPeak = 0;
    for (int index = 1; index <= runs; ++index) {
        size = size == 100 ? 200 : 100;
        writeProfile(size);
        clearHistories(simulated);
        const Run applied = run(applyArguments(Adapters), port);
        check(applied, "apply --jobs 32");
        applies.push_back(applied.wall);
        applyPeak = std::max(applyPeak, applied.peakKilobytes);
        std::printf("%4d %10.1f ms %9.2f %% above, rss %ld kB\n", index, applied.wall,
                    (applied.wall / static_cast<double>(applyFloor.count()) - 1.0) * 100.0,
                    applied.peakKilobytes);
        std::fflush(stdout);
    }
    printSummary("kovsl47-cli apply, 32 adapters, --jobs 32",
                 static_cast<double>(applyFloor.count()), median(applies), -1, applyPeak);

    if (oneAtATime) {
        size = size == 100 ? 200 : 100;
        writeProfile(size);
        const Run serial = run(applyArguments(1), port);
        check(serial, "apply --jobs 1");
        std::printf("apply --jobs 1: %.1f ms (%d times one adapter's %lld ms), rss %ld kB\n",
                    serial.wall, Adapters, static_cast<long long>(applyFloor.count()),
                    serial.peakKilobytes);
        printSummary("kovsl47-cli apply, 32 adapters, --jobs 1",
                     static_cast<double>(Adapters * applyFloor.count()), serial.wall, -1,
                     serial.peakKilobytes);
    }

    // The drift of the 32 from the profile: eight read at a time, as by default, and all at once.
    for (const int jobs : {8, Adapters}) {
        std::vector<double> diffs;
        long diffPeak = 0;
        for (int index = 0; index < runs; ++index) {
            std::vector<std::string> arguments = {"diff", profile};
            arguments.insert(arguments.end(), addresses.begin(), addresses.end());
            arguments.insert(arguments.end(), {"--jobs", std::to_string(jobs), "--json"});
            const Run compared = run(arguments, port);
            // Each adapter holds what the last apply wrote: no drift.
            check(compared, "diff");
            diffs.push_back(compared.wall);
            diffPeak = std::max(diffPeak, compared.peakKilobytes);
        }
        const double rounds = (Adapters + jobs - 1) / jobs;
        const double floor = rounds * static_cast<double>(showRead.count());
        std::printf("diff --jobs %d: median %.1f ms (%g rounds of one read: %.0f ms)\n", jobs,
                    median(diffs), rounds, floor);
        const std::string what = "kovsl47-cli diff, 32 adapters, --jobs " + std::to_string(jobs);
        printSummary(what.c_str(), floor, median(diffs), -1, diffPeak);
    }
    std::remove(profile.c_str());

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
