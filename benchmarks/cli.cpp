// kovsl47-cli as a person or a script runs it, against 32 simulated adapters at the real timing:
// the listing that ends as soon as all are heard and identifies them all at once, the listing
// with the defaults, the reading of one adapter's settings, a profile applied to all 32 at once,
// to one, to a first one before the rest, to the 32 named by MAC and found with --all, and one at
// a time, their drift from it, the start of the program, and last the listing of a fleet of 256.
// Each run is a process of its own; its wall time and peak resident memory are those of the
// process.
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
Run run(const std::vector<std::string>& arguments, std::uint16_t commandPort,
        std::uint16_t heartbeatPort = HeartbeatPort)
{
    std::vector<std::string> environment = {
        "PATH=/usr/bin:/bin",
        "LC_ALL=C.UTF-8",
        "KOVSL47_COMMAND_PORT=" + std::to_string(commandPort),
        "KOVSL47_HEARTBEAT_PORT=" + std::to_string(heartbeatPort),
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

// Where one adapter's time went in a run, from the start of the process: the connections it
// accepted, "reboot" received, and the end of the process.
std::string phases(const simulator::Adapter& adapter, const Run& measured)
{
    std::string text = adapter.address();
    char part[48];
    int last = 0;
    for (const simulator::TranscriptEntry& entry : adapter.transcript()) {
        if (entry.direction == simulator::Direction::Connected && entry.connection != last) {
            last = entry.connection;
            std::snprintf(part, sizeof part, " %.0f",
                          toMilliseconds(entry.when) - measured.started);
            text.append(part);
        }
    }
    for (const simulator::ReceivedLine& line : adapter.receivedLines()) {
        if (line.text == "reboot") {
            std::snprintf(part, sizeof part, " | reboot %.0f",
                          toMilliseconds(line.when) - measured.started);
            text.append(part);
        }
    }
    std::snprintf(part, sizeof part, " | end %.0f", measured.wall);
    return text.append(part);
}

void clearHistories(simulator::Simulator& simulated)
{
    for (simulator::Adapter* adapter : simulated.adapters())
        adapter->clearHistory();
}

// The runs of one measurement: their wall times and the highest peak of memory.
struct Series
{
    std::vector<double> walls;
    long peak = 0;

    void add(const Run& measured)
    {
        walls.push_back(measured.wall);
        peak = std::max(peak, measured.peakKilobytes);
    }
    double median() const { return ::median(walls); }
};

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

    // A profile that changes the receive size of every adapter. One adapter's share: the read,
    // the write of that one setting with its save, the restart, and the verifying read.
    const std::string profile = "/tmp/kovsl47-benchmark-profile.json";
    // A new value each time, so that every apply changes every adapter.
    int size = 100;
    const auto nextProfile = [&profile, &size] {
        ++size;
        std::ofstream file(profile, std::ios::trunc);
        file << R"({"format": "kovsl47-profile/1", "size": )" << size << "}\n";
    };
    std::vector<std::string> addresses;
    std::vector<std::string> macs;
    for (const simulator::Adapter* adapter : simulated.adapters()) {
        addresses.push_back(adapter->address());
        macs.push_back(adapter->mac());
    }
    // PROFILE, then the adapters, then the options.
    const auto profileArguments = [&profile](const char* command,
                                             const std::vector<std::string>& adapters,
                                             std::vector<std::string> options) {
        std::vector<std::string> arguments = {command, profile};
        arguments.insert(arguments.end(), adapters.begin(), adapters.end());
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back("--json");
        return arguments;
    };
    const auto jobsOption = [](int jobs) {
        return std::vector<std::string>{"--jobs", std::to_string(jobs)};
    };
    const auto opening = timing.greetingPause + 2 * timing.commandModePause;
    const auto actionWrite = opening + timing.replyPause + timing.savePause;
    const auto oneApply = showRead + actionWrite + options.rebootTime + showRead;
    const auto listen = 20 * timing.heartbeatPollPause;
    std::printf(
        "apply of a changed receive size; one adapter's read %lld + write %lld (opening "
        "%lld, \"set comm size\" %lld, save %lld) + restart %lld + verifying read %lld = "
        "%lld ms\n",
        static_cast<long long>(showRead.count()), static_cast<long long>(actionWrite.count()),
        static_cast<long long>(opening.count()), static_cast<long long>(timing.replyPause.count()),
        static_cast<long long>(timing.savePause.count()),
        static_cast<long long>(options.rebootTime.count()),
        static_cast<long long>(showRead.count()), static_cast<long long>(oneApply.count()));

    // Applies the next profile runs times; each run writes every adapter named.
    const auto applies = [&](const char* what, const std::vector<std::string>& adapters,
                             const std::vector<std::string>& extra, double floor) {
        Series series;
        for (int index = 1; index <= runs; ++index) {
            nextProfile();
            clearHistories(simulated);
            const Run applied = run(profileArguments("apply", adapters, extra), port);
            check(applied, what);
            series.add(applied);
            std::printf("%4d %10.1f ms %9.2f %% above, rss %ld kB\n", index, applied.wall,
                        (applied.wall / floor - 1.0) * 100.0, applied.peakKilobytes);
            std::printf("     %s\n     %s\n",
                        phases(*simulated.adapters().front(), applied).c_str(),
                        phases(*simulated.adapters().back(), applied).c_str());
            std::fflush(stdout);
        }
        printSummary(what, floor, series.median(), -1, series.peak);
        return series;
    };
    // The drift of the adapters from the last profile written: none.
    const auto diffs = [&](const char* what, const std::vector<std::string>& adapters,
                           const std::vector<std::string>& extra, double floor) {
        Series series;
        for (int index = 0; index < runs; ++index) {
            const Run compared = run(profileArguments("diff", adapters, extra), port);
            check(compared, what);
            series.add(compared);
        }
        std::printf("%s: median %.1f ms (%.0f ms of pauses)\n", what, series.median(), floor);
        printSummary(what, floor, series.median(), -1, series.peak);
        return series;
    };

    std::printf("all %d at once, --jobs %d: %lld ms\n", Adapters, Adapters,
                static_cast<long long>(oneApply.count()));
    applies("kovsl47-cli apply, 32 adapters, --jobs 32", addresses, jobsOption(Adapters),
            static_cast<double>(oneApply.count()));

    // One adapter by its address, the others kept from sending heartbeats: the share that the
    // canary's first round and the rest's each take.
    std::printf("one adapter, %s, the only one heard; connections, \"reboot\" and the end, from "
                "the start of the process\n",
                addresses.front().c_str());
    const auto silenceOthers = [&simulated](bool silent) {
        for (simulator::Adapter* adapter : simulated.adapters()) {
            if (adapter == simulated.adapters().front())
                continue;
            simulator::Faults faults = adapter->faults();
            faults.noHeartbeats = silent;
            adapter->setFaults(faults);
        }
    };
    silenceOthers(true);
    pauseFor(std::chrono::milliseconds(1500)); // the last heartbeats of the others have passed
    Series single;
    for (int index = 1; index <= runs; ++index) {
        nextProfile();
        clearHistories(simulated);
        const Run applied = run(profileArguments("apply", {addresses.front()}, {}), port);
        check(applied, "apply, 1 adapter");
        single.add(applied);
        std::printf("%4d %10.1f ms %9.2f %% above | %s\n", index, applied.wall,
                    (applied.wall / static_cast<double>(oneApply.count()) - 1.0) * 100.0,
                    phases(*simulated.adapters().front(), applied).c_str());
        std::fflush(stdout);
    }
    silenceOthers(false);
    printSummary("kovsl47-cli apply, 1 adapter, the only one heard",
                 static_cast<double>(oneApply.count()), single.median(), -1, single.peak);

    // The same adapter while the other 31 send their heartbeats: they were heard before its
    // restart, so none of them may be it and none is connected to. Once.
    {
        nextProfile();
        clearHistories(simulated);
        const Run applied = run(profileArguments("apply", {addresses.front()}, {}), port);
        check(applied, "apply, 1 adapter of 32");
        std::printf("one adapter while 31 others are heard: %.1f ms, %.2f %% above | %s\n",
                    applied.wall,
                    (applied.wall / static_cast<double>(oneApply.count()) - 1.0) * 100.0,
                    phases(*simulated.adapters().front(), applied).c_str());
        int probed = 0;
        for (const simulator::Adapter* adapter : simulated.adapters()) {
            if (adapter != simulated.adapters().front() && !adapter->transcript().empty())
                ++probed;
        }
        std::printf("  other adapters connected to during it: %d\n", probed);
        printSummary("kovsl47-cli apply, 1 adapter while 31 others are heard (1 run)",
                     static_cast<double>(oneApply.count()), applied.wall, -1,
                     applied.peakKilobytes);
    }

    // The first adapter alone, then the other 31 at once when it came through.
    std::printf("--canary 1 --jobs %d: two rounds of one adapter's %lld ms; goal within 2.1 x "
                "one adapter's apply\n",
                Adapters, static_cast<long long>(oneApply.count()));
    std::vector<std::string> canaryOptions = jobsOption(Adapters);
    canaryOptions.insert(canaryOptions.begin(), {"--canary", "1"});
    const Series canary = applies("kovsl47-cli apply --canary 1, 32 adapters, --jobs 32", addresses,
                                  canaryOptions, 2.0 * static_cast<double>(oneApply.count()));
    std::printf("--canary 1: %.3f x one adapter's apply (goal within 2.1): %s\n",
                canary.median() / single.median(),
                canary.median() <= 2.1 * single.median() ? "met" : "missed");

    // Named by MAC, the adapters are found by one search: the listen as with --all (twenty
    // empty polls), all identified at once, then one adapter's apply.
    const double searched =
        static_cast<double>((listen + identification).count()); // one search, all identified
    std::printf("by MAC and with --all, --jobs %d: listen %lld + identification %lld + one "
                "adapter's apply %lld ms; goal: by MAC within 1.1 x --all\n",
                Adapters, static_cast<long long>(listen.count()),
                static_cast<long long>(identification.count()),
                static_cast<long long>(oneApply.count()));
    std::vector<std::string> allOptions = jobsOption(Adapters);
    allOptions.insert(allOptions.begin(), "--all");
    const Series byMac =
        applies("kovsl47-cli apply, 32 adapters by MAC, --jobs 32", macs, jobsOption(Adapters),
                searched + static_cast<double>(oneApply.count()));
    const Series byAll = applies("kovsl47-cli apply --all, 32 adapters, --jobs 32", {}, allOptions,
                                 searched + static_cast<double>(oneApply.count()));
    std::printf("apply by MAC: %.3f x --all (goal within 1.1): %s\n",
                byMac.median() / byAll.median(),
                byMac.median() <= 1.1 * byAll.median() ? "met" : "missed");

    if (oneAtATime) {
        nextProfile();
        const Run serial = run(profileArguments("apply", addresses, jobsOption(1)), port);
        check(serial, "apply --jobs 1");
        std::printf("apply --jobs 1: %.1f ms (%d times one adapter's %lld ms), rss %ld kB\n",
                    serial.wall, Adapters, static_cast<long long>(oneApply.count()),
                    serial.peakKilobytes);
        printSummary("kovsl47-cli apply, 32 adapters, --jobs 1",
                     static_cast<double>(Adapters * oneApply.count()), serial.wall, -1,
                     serial.peakKilobytes);
    }

    // The drift of the 32: eight read at a time, as by default, and all at once.
    for (const int jobs : {8, Adapters}) {
        const double rounds = (Adapters + jobs - 1) / jobs;
        std::printf("diff --jobs %d: %g rounds of one read\n", jobs, rounds);
        const std::string what = "kovsl47-cli diff, 32 adapters, --jobs " + std::to_string(jobs);
        diffs(what.c_str(), addresses, jobsOption(jobs),
              rounds * static_cast<double>(showRead.count()));
    }
    std::printf("diff by MAC and with --all, --jobs %d: listen %lld + identification %lld + one "
                "read %lld ms; goal: by MAC within 1.1 x --all\n",
                Adapters, static_cast<long long>(listen.count()),
                static_cast<long long>(identification.count()),
                static_cast<long long>(showRead.count()));
    const Series diffByMac =
        diffs("kovsl47-cli diff, 32 adapters by MAC, --jobs 32", macs, jobsOption(Adapters),
              searched + static_cast<double>(showRead.count()));
    const Series diffByAll = diffs("kovsl47-cli diff --all, 32 adapters, --jobs 32", {}, allOptions,
                                   searched + static_cast<double>(showRead.count()));
    std::printf("diff by MAC: %.3f x --all (goal within 1.1): %s\n",
                diffByMac.median() / diffByAll.median(),
                diffByMac.median() <= 1.1 * diffByAll.median() ? "met" : "missed");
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
    simulated.stop();

    // A fleet beyond the windows' 128: 256 adapters on two subnets of loopback, heard whole and
    // identified 128 at a time. Its own heartbeat port, so that the 32 above are not heard.
    constexpr int Fleet = 256;
    constexpr int FleetJobs = 128;
    constexpr std::uint16_t FleetHeartbeatPort = HeartbeatPort + 1;
    simulator::SimulatorOptions fleetOptions;
    fleetOptions.commandPort = 0;
    fleetOptions.heartbeatPort = FleetHeartbeatPort;
    simulator::Simulator fleet(fleetOptions);
    for (int host = 0; host < Fleet; ++host) {
        simulator::AdapterConfig adapter;
        adapter.ownAddress =
            "127.0." + std::to_string(host / 128) + "." + std::to_string(host % 128 + 2);
        char mac[32];
        std::snprintf(mac, sizeof mac, "02:4b:4f:01:%02x:%02x", host / 128, host % 128 + 2);
        adapter.mac = mac;
        fleet.addAdapter(adapter);
    }
    fleet.start();
    const double fleetIdentifications =
        static_cast<double>(((Fleet + FleetJobs - 1) / FleetJobs * identification).count());
    std::printf("list --expect %d --jobs %d; %.0f ms of identification pauses (two rounds); goal "
                "within 1.10 x the first round of heartbeats + those\n",
                Fleet, FleetJobs, fleetIdentifications);
    std::printf("%4s %12s %10s %10s %9s %8s\n", "run", "heard (ms)", "floor", "wall ms", "above %",
                "rss kB");
    const std::string expected = std::to_string(Fleet);
    const std::string fleetJobs = std::to_string(FleetJobs);
    std::vector<double> fleetWalls;
    std::vector<double> fleetFloors;
    long fleetPeak = 0;
    for (int index = 1; index <= runs; ++index) {
        clearHistories(fleet);
        const Run listed = run({"list", "--expect", expected, "--jobs", fleetJobs, "--json"},
                               fleet.commandPort(), FleetHeartbeatPort);
        check(listed, "list --expect 256");
        const double heard = firstConnection(fleet, listed.started) - listed.started;
        const double floor = heard + fleetIdentifications;
        fleetWalls.push_back(listed.wall);
        fleetFloors.push_back(floor);
        fleetPeak = std::max(fleetPeak, listed.peakKilobytes);
        std::printf("%4d %12.1f %10.1f %10.1f %9.2f %8ld\n", index, heard, floor, listed.wall,
                    (listed.wall / floor - 1.0) * 100.0, listed.peakKilobytes);
        std::fflush(stdout);
    }
    const double fleetRatio = median(fleetWalls) / median(fleetFloors);
    std::printf("list --expect %d: %.4f x its pauses (goal within 1.10): %s\n", Fleet, fleetRatio,
                fleetRatio <= 1.10 ? "met" : "missed");
    printSummary("kovsl47-cli list --expect 256 --jobs 128, 256 adapters", median(fleetFloors),
                 median(fleetWalls), -1, fleetPeak);
    return 0;
}
