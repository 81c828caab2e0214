/*
 * Gives callers a locked view of one simulated adapter. Every accessor takes the network's mutex,
 * and most of them first call catchUp so that pending events are taken in before state is read.
 * Setters write under the same lock. setFaults also resets the command count and catches up once
 * the new faults are in place.
 */
#include "adapternetwork.h"

namespace simulator {

// Both the running and the stored settings start from the configured settings, and the current
// address starts as the configured own address.
SimulatedAdapter::SimulatedAdapter(AdapterNetwork& network, const AdapterConfig& config)
    : network(network), config(config), memory{config.settings, config.settings},
      dipSwitch(config.dipSwitch1), version(config.firmwareVersion),
      currentAddress(config.ownAddress)
{}

ModuleIdentity SimulatedAdapter::identity() const
{
    return {currentAddress, config.mac, version, config.buildDate, dipSwitch};
}

// Returns the lock still held, so the caller reads state that catchUp has just brought up to date,
// and no other thread changes it until the returned lock goes out of scope.
std::unique_lock<std::mutex> SimulatedAdapter::caughtUp() const
{
    std::unique_lock lock(network.mutex);
    network.catchUp(lock);
    return lock;
}

std::string SimulatedAdapter::address() const
{
    const auto lock = caughtUp();
    return currentAddress;
}

// Reads only config, so it takes no lock and does not catch up.
std::string SimulatedAdapter::mac() const
{
    return config.mac;
}

bool SimulatedAdapter::online() const
{
    const auto lock = caughtUp();
    return isOnline;
}

bool SimulatedAdapter::waitUntilOnline(milliseconds timeout) const
{
    // A reboot line that has arrived but is not yet taken in would otherwise pass for online.
    std::unique_lock lock = caughtUp();
    // wait_for releases the lock while waiting and checks isOnline again under it after each
    // wake-up on changed. It returns false if the timeout passes while the adapter is still
    // offline.
    return network.changed.wait_for(lock, timeout, [this] { return isOnline; });
}

int SimulatedAdapter::rebootCount() const
{
    const auto lock = caughtUp();
    return reboots;
}

ModuleSettings SimulatedAdapter::runningSettings() const
{
    const auto lock = caughtUp();
    return memory.running;
}

ModuleSettings SimulatedAdapter::storedSettings() const
{
    const auto lock = caughtUp();
    return memory.stored;
}

// Running and stored settings are overwritten together, without catching up first.
void SimulatedAdapter::setSettings(const ModuleSettings& settings)
{
    std::lock_guard lock(network.mutex);
    memory.running = settings;
    memory.stored = settings;
}

void SimulatedAdapter::setPassword(const std::string& password)
{
    std::lock_guard lock(network.mutex);
    memory.running.password = password;
    memory.stored.password = password;
}

void SimulatedAdapter::setDipSwitch1(bool on)
{
    std::lock_guard lock(network.mutex);
    dipSwitch = on;
}

bool SimulatedAdapter::dipSwitch1() const
{
    std::lock_guard lock(network.mutex);
    return dipSwitch;
}

void SimulatedAdapter::setFirmwareVersion(const std::string& firmwareVersion)
{
    std::lock_guard lock(network.mutex);
    version = firmwareVersion;
}

// catchUp runs only after the faults are replaced and the command count is zeroed, so any pending
// work meets the new faults.
void SimulatedAdapter::setFaults(const Faults& faults)
{
    std::unique_lock lock(network.mutex);
    injected = faults;
    commandsSinceFaults = 0;
    network.catchUp(lock);
}

Faults SimulatedAdapter::faults() const
{
    std::lock_guard lock(network.mutex);
    return injected;
}

std::vector<TranscriptEntry> SimulatedAdapter::transcript() const
{
    const auto lock = caughtUp();
    return entries;
}

std::vector<ReceivedLine> SimulatedAdapter::receivedLines() const
{
    const auto lock = caughtUp();
    return lines;
}

std::vector<LedEvent> SimulatedAdapter::ledHistory() const
{
    const auto lock = caughtUp();
    return leds;
}

// Stays empty unless openSerialSide has opened a pseudo-terminal's device end.
std::string SimulatedAdapter::serialDevicePath() const
{
    std::lock_guard lock(network.mutex);
    return serial.devicePath;
}

uint64_t SimulatedAdapter::serialOverruns() const
{
    const auto lock = caughtUp();
    return serial.overruns;
}

// Catching up first means events that were pending are cleared as well, instead of turning up in
// the history afterwards.
void SimulatedAdapter::clearHistory()
{
    const auto lock = caughtUp();
    entries.clear();
    lines.clear();
    leds.clear();
}

} // namespace simulator
