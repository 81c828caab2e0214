#include "support/simulatedadapters.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

Timing testTiming()
{
    return Timing{}.scaledBy(TestTimeScale);
}

simulator::AdapterConfig adapterAt(const std::string& address)
{
    simulator::AdapterConfig config;
    config.ownAddress = address;
    return config;
}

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

std::vector<std::string> receivedTexts(const simulator::Adapter& adapter)
{
    std::vector<std::string> texts;
    for (const simulator::ReceivedLine& line : adapter.receivedLines())
        texts.push_back(line.text);
    return texts;
}

std::vector<std::string> linesOfLastConnection(const simulator::Adapter& adapter)
{
    const std::vector<simulator::ReceivedLine> lines = adapter.receivedLines();
    std::vector<std::string> texts;
    for (const simulator::ReceivedLine& line : lines) {
        if (line.connection == lines.back().connection && line.text != "$$$")
            texts.push_back(line.text);
    }
    return texts;
}

std::optional<std::string> lastOf(const std::vector<std::string>& lines)
{
    return lines.empty() ? std::nullopt : std::optional<std::string>(lines.back());
}

std::optional<std::string> firstOf(const std::vector<std::string>& lines)
{
    return lines.empty() ? std::nullopt : std::optional<std::string>(lines.front());
}

simulator::Faults refusing(const std::string& command)
{
    simulator::Faults faults;
    faults.errorOnCommand = command;
    return faults;
}

simulator::Faults savingWithoutStoring()
{
    simulator::Faults faults;
    faults.saveWithoutStoring = true;
    return faults;
}

int connectionCount(const simulator::Adapter& adapter)
{
    int count = 0;
    for (const simulator::TranscriptEntry& entry : adapter.transcript())
        count += entry.direction == simulator::Direction::Connected ? 1 : 0;
    return count;
}

std::optional<simulator::TranscriptEntry> lastClose(const simulator::Adapter& adapter)
{
    const auto deadline = simulator::Clock::now() + std::chrono::seconds(2);
    do {
        const std::vector<simulator::TranscriptEntry> transcript = adapter.transcript();
        if (!transcript.empty() && transcript.back().direction == simulator::Direction::Closed)
            return transcript.back();
        std::this_thread::sleep_for(milliseconds(5));
    } while (simulator::Clock::now() < deadline);
    return std::nullopt;
}

bool rebootedAndBack(const simulator::Adapter& adapter, int reboots)
{
    const auto deadline = simulator::Clock::now() + std::chrono::seconds(5);
    while (adapter.rebootCount() < reboots && simulator::Clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(5));
    return adapter.rebootCount() == reboots && adapter.waitUntilOnline(std::chrono::seconds(5));
}

SimulatedAdapters::SimulatedAdapters()
{
    options.commandPort = 0;
    // Heartbeats are of no interest to these tests; keep them off the real heartbeat port.
    options.heartbeatPort = 9;
    options.heartbeatInterval = std::chrono::seconds(60);
    options.rebootTime = milliseconds(200);
}

SimulatedAdapters::~SimulatedAdapters()
{
    link.reset();
    if (simulated)
        simulated->stop();
}

simulator::Adapter& SimulatedAdapters::addAdapter(const simulator::AdapterConfig& config)
{
    if (!simulated)
        simulated = std::make_unique<simulator::Simulator>(options);
    return simulated->addAdapter(config);
}

simulator::Adapter& SimulatedAdapters::startAdapter(const simulator::AdapterConfig& config)
{
    simulator::Adapter& adapter = addAdapter(config);
    start();
    return adapter;
}

void SimulatedAdapters::sendHeartbeatsTo(std::uint16_t port)
{
    options.heartbeatPort = port;
    options.heartbeatInterval = milliseconds(20);
}

void SimulatedAdapters::start(Timing timing)
{
    if (!simulated)
        simulated = std::make_unique<simulator::Simulator>(options);
    simulated->start();
    link = std::make_unique<ModuleConnection>(dialogs, selected, LocaleCharset("UTF-8"), timing,
                                              simulated->commandPort());
}
