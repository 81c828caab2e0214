// kov-simulator: simulated KOV-SL47 adapters on loopback addresses, for trying the utility
// without hardware. Runs until SIGINT or SIGTERM and logs what the adapters receive and each
// switch of their LED.

#include "adaptersimulator.h"
#include "simulatorconfig.h"
#include "sockets.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <pthread.h>
#include <set>
#include <string>
#include <vector>

namespace {

// Printed to stdout by --help and to stderr after every usage error. The "default: 1" of
// --adapters comes from buildSetup, which asks quickSetup for at least one adapter when no count
// was given.
const char* const Usage =
    "usage: kov-simulator [--config FILE | --adapters N] [options]\n"
    "\n"
    "  --config FILE             the network described in FILE (see tools/simulator/example.ini)\n"
    "  --adapters N              N plain adapters on 127.0.0.2 upwards (default: 1)\n"
    "  --password-on K           adapter K (from 1) asks for a password (see --password)\n"
    "  --password TEXT           the password of --password-on (default: secret)\n"
    "  --dip-on K                adapter K has DIP switch 1 on\n"
    "  --loopback-on K           adapter K has a loopback plug on its serial port\n"
    "  --pty-on K                adapter K has a pseudo-terminal on its serial port, whose device\n"
    "                            end the log names\n"
    "  --leave-out A             the network without the adapter at address A\n"
    "  --command-port P          the TCP command port (0: any free one)\n"
    "  --heartbeat-target A      where heartbeats go (default 127.0.0.1)\n"
    "  --heartbeat-port P        (default 55555)\n"
    "  --heartbeat-interval MS   (default 1000)\n"
    "  --reboot-time MS          how long a reboot keeps an adapter away (default 3000)\n";

// Exits with status 2, which keeps usage errors apart from status 1, returned by main when setup
// or start throws, and from 0, returned by --help and by a normal stop.
[[noreturn]] void usageError(const std::string& message)
{
    std::fprintf(stderr, "kov-simulator: %s\n\n%s", message.c_str(), Usage);
    std::exit(2);
}

// Accepts only a whole decimal number within [lowest, highest]: "12x" stops strtol at 'x', so *end
// is not '\0' and it is refused; "" is refused by the first test. The option name is only used to
// build the error message.
long numberArgument(const std::string& option, const char* text, long lowest, long highest)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value < lowest || value > highest)
        usageError(option + " wants a number from " + std::to_string(lowest) + " to " +
                   std::to_string(highest));
    return value;
}

// Local wall-clock time as HH:MM:SS.mmm for log lines. The milliseconds are the epoch count modulo
// 1000, e.g. 1712345678912 ms gives 912. localtime_r is used because the log callback runs on the
// simulator's thread.
std::string timeOfDay()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(millis));
    return text;
}

// Holds the command line as given, before any setup exists. Adapter numbers go into sets, so
// repeating "--dip-on 2" has no further effect. The heartbeat and port options stay text in their
// given order and are only checked in buildSetup. An adapterCount of 0 means --adapters was not
// given.
struct Arguments
{
    std::string configPath;
    int adapterCount = 0;
    std::set<int> passwordOn;
    std::set<int> dipOn;
    std::set<int> loopbackOn;
    std::set<int> ptyOn;
    std::string password = "secret";
    std::vector<std::string> leftOut;
    std::vector<std::pair<std::string, std::string>> overrides;
};

Arguments parseArguments(int argc, char** argv)
{
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(Usage, stdout);
            std::exit(0);
        }
        // Every option except --help takes a value, so a flag in last place fails here, whether it
        // is known or not.
        if (i + 1 >= argc)
            usageError("unknown option or missing value: " + option);
        const char* value = argv[++i];
        if (option == "--config")
            arguments.configPath = value;
        else if (option == "--adapters")
            arguments.adapterCount = static_cast<int>(numberArgument(option, value, 1, 1000));
        else if (option == "--password-on")
            arguments.passwordOn.insert(static_cast<int>(numberArgument(option, value, 1, 1000)));
        else if (option == "--dip-on")
            arguments.dipOn.insert(static_cast<int>(numberArgument(option, value, 1, 1000)));
        else if (option == "--loopback-on")
            arguments.loopbackOn.insert(static_cast<int>(numberArgument(option, value, 1, 1000)));
        else if (option == "--pty-on")
            arguments.ptyOn.insert(static_cast<int>(numberArgument(option, value, 1, 1000)));
        else if (option == "--password")
            arguments.password = value;
        else if (option == "--leave-out")
            arguments.leftOut.emplace_back(value);
        else if (option == "--command-port" || option == "--heartbeat-target" ||
                 option == "--heartbeat-port" || option == "--heartbeat-interval" ||
                 option == "--reboot-time")
            arguments.overrides.emplace_back(option, value);
        else
            usageError("unknown option " + option);
    }
    // Checked after the loop, so the order of --config and --adapters on the line does not matter.
    if (!arguments.configPath.empty() && arguments.adapterCount > 0)
        usageError("--config and --adapters exclude each other");
    return arguments;
}

// Starts from the file, or from quickSetup when no file was given. It then applies the numbered
// options by 1-based position, then the --leave-out addresses, and last the overrides. Because the
// overrides come last, command-line values beat the file's options.
simulator::SimulatorSetup buildSetup(const Arguments& arguments)
{
    simulator::SimulatorSetup setup =
        arguments.configPath.empty() ? simulator::quickSetup(std::max(arguments.adapterCount, 1))
                                     : simulator::readSimulatorConfig(arguments.configPath);
    // k is already at least 1 through numberArgument, so only the upper bound is checked: with 3
    // adapters, "--dip-on 4" ends with a usage error.
    const auto adapterNumber = [&](int k, const char* option) -> simulator::AdapterSetup& {
        if (k > static_cast<int>(setup.adapters.size()))
            usageError(std::string(option) + " " + std::to_string(k) + ": there are only " +
                       std::to_string(setup.adapters.size()) + " adapters");
        return setup.adapters[static_cast<std::size_t>(k - 1)];
    };
    for (int k : arguments.passwordOn)
        adapterNumber(k, "--password-on").config.settings.password = arguments.password;
    for (int k : arguments.dipOn)
        adapterNumber(k, "--dip-on").config.dipSwitch1 = true;
    for (int k : arguments.loopbackOn)
        adapterNumber(k, "--loopback-on").config.serial = simulator::SerialMode::Loopback;
    // Pty is applied after Loopback, so an adapter named by both --loopback-on and --pty-on ends
    // up with a pty.
    for (int k : arguments.ptyOn)
        adapterNumber(k, "--pty-on").config.serial = simulator::SerialMode::Pty;
    // After the numbered options, which count the adapters as they were.
    for (const std::string& address : arguments.leftOut) {
        if (!simulator::leaveOutAdapter(setup, address))
            usageError("--leave-out " + address + ": no adapter has that address");
    }

    simulator::SimulatorOptions& options = setup.options;
    // Overrides are applied in order, so a repeated option keeps its last value. The command port
    // may be 0 (any free port), but the heartbeat port may not. The heartbeat interval must be at
    // least 1 ms, while the reboot time may be 0.
    for (const auto& [option, value] : arguments.overrides) {
        if (option == "--command-port")
            options.commandPort =
                static_cast<uint16_t>(numberArgument(option, value.c_str(), 0, 65535));
        else if (option == "--heartbeat-target") {
            if (!simulator::isIpv4Address(value))
                usageError(option + " wants an IPv4 address");
            options.heartbeatTarget = value;
        } else if (option == "--heartbeat-port")
            options.heartbeatPort =
                static_cast<uint16_t>(numberArgument(option, value.c_str(), 1, 65535));
        else if (option == "--heartbeat-interval")
            options.heartbeatInterval =
                std::chrono::milliseconds(numberArgument(option, value.c_str(), 1, 3600000));
        else if (option == "--reboot-time")
            options.rebootTime =
                std::chrono::milliseconds(numberArgument(option, value.c_str(), 0, 3600000));
    }
    return setup;
}

// The port passed in is the one actually bound, so with "--command-port 0" the listing shows the
// real port. All adapters share that port, each on its own address.
void printNetwork(const simulator::SimulatorSetup& setup, uint16_t port)
{
    const simulator::SimulatorOptions& options = setup.options;
    std::printf("kov-simulator: %zu adapter(s); heartbeats to %s:%u every %lld ms; "
                "a reboot takes %lld ms\n",
                setup.adapters.size(), options.heartbeatTarget.c_str(), options.heartbeatPort,
                static_cast<long long>(options.heartbeatInterval.count()),
                static_cast<long long>(options.rebootTime.count()));
    for (const simulator::AccessPoint& accessPoint : options.accessPoints) {
        static const char* const Security[] = {"open", "WEP", "WPA"};
        // A security value outside 0..2 is shown as "open", which keeps the index inside Security.
        const int security =
            accessPoint.security >= 0 && accessPoint.security <= 2 ? accessPoint.security : 0;
        std::printf("  access point \"%s\" (%s)\n", accessPoint.ssid.c_str(), Security[security]);
    }
    for (const simulator::AdapterSetup& adapter : setup.adapters) {
        const simulator::AdapterConfig& config = adapter.config;
        std::printf("  adapter %s:%u  mac %s  version %s  %s  DIP switch 1 %s\n",
                    config.ownAddress.c_str(), port, config.mac.c_str(),
                    config.firmwareVersion.c_str(),
                    config.settings.password.empty()
                        ? "no password"
                        : ("password \"" + config.settings.password + "\"").c_str(),
                    config.dipSwitch1 ? "on" : "off");
        for (const auto& [ssid, address] : config.addressOnAccessPoint)
            std::printf("    on \"%s\" at %s\n", ssid.c_str(), address.c_str());
    }
    // The hint uses the first adapter and is left out when --leave-out removed every adapter.
    if (!setup.adapters.empty())
        std::printf("Try: nc %s %u, then type $$$ and get ip. Ctrl-C ends.\n",
                    setup.adapters.front().config.ownAddress.c_str(), port);
    // Flushed so the listing appears at once even when stdout is a pipe or a file.
    std::fflush(stdout);
}

// Writes a log line for each LED switch that the adapters recorded since the last call, e.g.
// "10:42:07.512 127.0.0.2 LED on". A switch comes with the command line that made it, so looking
// after each line of the log finds it.
class LedLog
{
public:
    // reported starts at 0, so the first report prints every switch recorded so far.
    void watch(simulator::Adapter& adapter) { watched.push_back({&adapter, 0}); }

    // Fetches each adapter's whole LED history and prints only the entries past the count already
    // reported, then moves that count forward.
    void reportNewSwitches()
    {
        for (Watched& entry : watched) {
            const std::vector<simulator::LedEvent> history = entry.adapter->ledHistory();
            for (; entry.reported < history.size(); ++entry.reported)
                std::printf("%s %s LED %s\n", timeOfDay().c_str(), entry.adapter->address().c_str(),
                            history[entry.reported].on ? "on" : "off");
        }
    }

private:
    // The adapter is owned by the Simulator. reported is the number of history entries already
    // printed.
    struct Watched
    {
        simulator::Adapter* adapter;
        std::size_t reported;
    };
    std::vector<Watched> watched;
};

} // namespace

// Order matters: the signals are blocked before the simulator starts any thread, faults are set
// before start(), and the main thread then just waits for a stop signal.
int main(int argc, char** argv)
{
    const Arguments arguments = parseArguments(argc, argv);

    // The signals are taken by sigwait below; every thread started from here on blocks them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads inherit the mask, so SIGINT and SIGTERM stay pending for the sigwait below instead
    // of stopping the process in some other thread.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // With SIGPIPE ignored, a send to a client that has gone away fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        simulator::SimulatorSetup setup = buildSetup(arguments);
        // Filled before start(); from then on only the simulator's thread uses it.
        LedLog leds;
        // Each log line is followed by the LED switches recorded since the last one, so a switch
        // is printed right after the command line that caused it.
        setup.options.log = [&leds](const std::string& line) {
            std::printf("%s %s\n", timeOfDay().c_str(), line.c_str());
            leds.reportNewSwitches();
            std::fflush(stdout);
        };
        simulator::Simulator simulated(setup.options);
        for (const simulator::AdapterSetup& adapter : setup.adapters) {
            simulator::Adapter& added = simulated.addAdapter(adapter.config);
            // Faults from the config file are in place before start(), so they affect the very
            // first connection.
            added.setFaults(adapter.faults);
            leds.watch(added);
        }
        simulated.start();
        printNetwork(setup, simulated.commandPort());

        int received = 0;
        // Blocks until SIGINT or SIGTERM arrives; which of the two it was is not used.
        sigwait(&stopSignals, &received);
        std::printf("kov-simulator: stopping\n");
        simulated.stop();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kov-simulator: %s\n", error.what());
        return 1;
    }
    return 0;
}
