// The adapter's serial side: the line to the device, paced at the adapter's line rate, the two
// bounded buffers between it and the TCP client, the framing of what goes to the client, and
// the guard time of "$$$".

#include "adapternetwork.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace simulator {

namespace {

constexpr unsigned ParityOn = 0x20; // in "set uart flow"
constexpr int BitsPerByte = 10;     // start, eight data bits, stop
constexpr milliseconds Shortest{1};
constexpr milliseconds DeviceFullRetry{10}; // the device end takes in nothing more for now

Clock::duration byteTime(const ModuleSettings& settings)
{
    const int bits = BitsPerByte + ((settings.flow & ParityOn) != 0 ? 1 : 0);
    const double seconds = static_cast<double>(bits) / std::max(settings.baudrate, 1);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The data connection of the adapter: past the password, not in command mode, not closing.
Connection* dataClient(const std::vector<std::unique_ptr<Connection>>& connections)
{
    for (const auto& connection : connections) {
        if (connection->mode == ConnectionMode::Data && !connection->finishing)
            return connection.get();
    }
    return nullptr;
}

} // namespace

void AdapterNetwork::openSerialSide(SimulatedAdapter& adapter)
{
    SerialSide& serial = adapter.serial;
    if (adapter.config.serial == SerialMode::Loopback)
        log(adapter, "serial port: loopback plug");
    if (adapter.config.serial != SerialMode::Pty || serial.master)
        return;
    serial.master = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK));
    char path[128] = {};
    if (!serial.master || ::grantpt(serial.master.get()) != 0 ||
        ::unlockpt(serial.master.get()) != 0 ||
        ::ptsname_r(serial.master.get(), path, sizeof path) != 0)
        throw std::runtime_error("cannot open a pseudo-terminal for " + adapter.currentAddress);
    serial.deviceEnd = UniqueFd(::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK));
    termios raw{};
    if (!serial.deviceEnd || ::tcgetattr(serial.deviceEnd.get(), &raw) != 0)
        throw std::runtime_error(std::string("cannot open ") + path);
    // Bytes pass as they are: no echo, no line editing, no newline translation.
    ::cfmakeraw(&raw);
    ::tcsetattr(serial.deviceEnd.get(), TCSANOW, &raw);
    serial.devicePath = path;
    log(adapter, std::string("serial port: the device end is ") + path);
}

// One client at a time on the data connection, as the module has one serial port to give: while
// a client is connected in data mode (past the password, not in command mode), a further
// connection is accepted and closed at once, without a greeting. Connections in command mode or
// at the password prompt leave room for another, as they did before there was a serial side.
bool AdapterNetwork::refusedAsBusy(SimulatedAdapter& adapter)
{
    // A client that has just left and come back must not find its own old connection in the way.
    if (!adapter.injected.stopReading) {
        std::vector<int> open;
        for (const auto& connection : adapter.connections) {
            if (connection->mode == ConnectionMode::Data && !connection->finishing)
                open.push_back(connection->number);
        }
        for (const int number : open) {
            if (Connection* connection = find(adapter, number))
                receive(adapter, *connection);
        }
    }
    return dataClient(adapter.connections) != nullptr;
}

void AdapterNetwork::dataConnectionOpened(SimulatedAdapter& adapter, Connection& connection)
{
    if (adapter.config.serial == SerialMode::None)
        return;
    connection.dataOpened = true;
    const ModuleSettings& settings = adapter.memory.running;
    toLine(adapter, settings.openString);
    if (!settings.remoteString.empty())
        queueSend(adapter, connection, std::max(Clock::now(), connection.lastDue),
                  settings.remoteString, AfterReply::Nothing);
    wantPump(adapter, Clock::now());
}

void AdapterNetwork::dataConnectionClosed(SimulatedAdapter& adapter, Connection& connection)
{
    if (!connection.dataOpened || stopping || stopped)
        return;
    connection.dataOpened = false;
    toLine(adapter, adapter.memory.running.closeString);
    wantPump(adapter, Clock::now());
}

void AdapterNetwork::receiveData(SimulatedAdapter& adapter, Connection& connection, char byte,
                                 Clock::time_point when)
{
    if (connection.finishing || !connection.dataOpened)
        return;
    if (!connection.heldDollars.empty()) {
        if (byte == '$') {
            connection.heldDollars += byte;
            if (connection.heldDollars.size() < 3)
                return;
            connection.heldDollars.clear();
            adapter.lines.push_back({when, connection.number, "$$$"});
            logConnection(adapter, connection.number, "< $$$");
            if (adapter.injected.neverAnswer)
                return;
            connection.mode = ConnectionMode::Command;
            connection.afterDollars = true;
            reply(adapter, connection, "CMD\r\n", false, AfterReply::Nothing);
            return;
        }
        std::string held;
        held.swap(connection.heldDollars);
        takeData(adapter, connection, held, connection.heldSince);
    } else if (byte == '$' &&
               (!connection.hadData || when - connection.lastData >= CommandModeGuard)) {
        connection.heldDollars = "$";
        connection.heldSince = when;
        wantPump(adapter, when + CommandModeGuard);
        return;
    }
    takeData(adapter, connection, std::string(1, byte), when);
}

void AdapterNetwork::takeData(SimulatedAdapter& adapter, Connection& connection,
                              const std::string& bytes, Clock::time_point when)
{
    if (connection.finishing)
        return;
    const long limit = adapter.injected.dropDataAfterBytes;
    std::string taken = bytes;
    if (limit >= 0)
        taken.resize(std::min(
            taken.size(), static_cast<std::size_t>(std::max(0L, limit - connection.dataBytes))));
    connection.dataBytes += static_cast<long>(taken.size());
    connection.hadData = true;
    connection.lastData = when;
    toLine(adapter, taken);
    if (limit >= 0 && connection.dataBytes >= limit) {
        logConnection(adapter, connection.number,
                      "drops the data connection after " + std::to_string(limit) + " bytes");
        queueClose(adapter, connection);
    }
}

void AdapterNetwork::toLine(SimulatedAdapter& adapter, const std::string& bytes)
{
    if (bytes.empty())
        return;
    SerialSide& serial = adapter.serial;
    // An idle line starts on the first byte now, not when it last had something to send.
    if (serial.toDevice.empty())
        serial.txBusyUntil = std::max(serial.txBusyUntil, Clock::now());
    toBuffer(adapter, serial.toDevice, bytes);
    wantPump(adapter, Clock::now());
}

void AdapterNetwork::toBuffer(SimulatedAdapter& adapter, std::string& buffer,
                              const std::string& bytes)
{
    const std::size_t room = SerialBufferSize - std::min(buffer.size(), SerialBufferSize);
    buffer.append(bytes, 0, std::min(room, bytes.size()));
    if (bytes.size() <= room)
        return;
    const std::size_t lost = bytes.size() - room;
    adapter.serial.overruns += lost;
    log(adapter, "serial overrun: " + std::to_string(lost) + " bytes lost");
}

void AdapterNetwork::serialReadable(SimulatedAdapter& adapter)
{
    SerialSide& serial = adapter.serial;
    serial.rxPacing = true;
    serial.rxBusyUntil = std::max(serial.rxBusyUntil, Clock::now());
    wantPump(adapter, serial.rxBusyUntil + byteTime(adapter.memory.running));
}

void AdapterNetwork::reconcileSerial(SimulatedAdapter& adapter)
{
    SerialSide& serial = adapter.serial;
    if (adapter.config.serial == SerialMode::None || adapter.injected.stallData == serial.stalled)
        return;
    serial.stalled = adapter.injected.stallData;
    log(adapter, serial.stalled ? "serial data stalls" : "serial data moves again");
    if (serial.stalled)
        return;
    // The line takes up again from now, not with a burst for the time it stood still.
    const Clock::time_point now = Clock::now();
    serial.txBusyUntil = std::max(serial.txBusyUntil, now);
    serial.rxBusyUntil = std::max(serial.rxBusyUntil, now);
    serial.lastArrival = std::max(serial.lastArrival, now);
    wantPump(adapter, now);
}

// Only the pump due at pumpAt runs; one asked for earlier takes its place.
void AdapterNetwork::wantPump(SimulatedAdapter& adapter, Clock::time_point when)
{
    SerialSide& serial = adapter.serial;
    if (adapter.config.serial == SerialMode::None || when >= serial.pumpAt || stopping || stopped)
        return;
    serial.pumpAt = when;
    schedule(when, [this, &adapter, when] {
        if (adapter.serial.pumpAt != when)
            return;
        adapter.serial.pumpAt = Clock::time_point::max();
        pumpSerial(adapter);
    });
}

void AdapterNetwork::pumpSerial(SimulatedAdapter& adapter)
{
    SerialSide& serial = adapter.serial;
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();

    // "$" that no "$$$" followed within the guard time are data after all.
    for (const auto& connection : adapter.connections) {
        if (connection->heldDollars.empty())
            continue;
        if (now - connection->heldSince >= CommandModeGuard) {
            std::string held;
            held.swap(connection->heldDollars);
            takeData(adapter, *connection, held, connection->heldSince);
        } else {
            next = std::min(next, connection->heldSince + CommandModeGuard);
        }
    }
    if (serial.stalled) {
        if (next != Clock::time_point::max())
            wantPump(adapter, next);
        return;
    }
    const Clock::duration byte = byteTime(adapter.memory.running);

    // Out: the bytes the line has sent since the last look.
    std::size_t due = 0;
    Clock::time_point sentUntil = serial.txBusyUntil;
    while (due < serial.toDevice.size() && sentUntil + byte <= now) {
        sentUntil += byte;
        ++due;
    }
    bool deviceFull = false;
    if (due > 0 && adapter.config.serial == SerialMode::Loopback) {
        toBuffer(adapter, serial.fromDevice, serial.toDevice.substr(0, due));
        serial.toDevice.erase(0, due);
        serial.txBusyUntil = sentUntil;
        serial.lastArrival = sentUntil;
    } else if (due > 0) {
        const ssize_t written = ::write(serial.master.get(), serial.toDevice.data(), due);
        const std::size_t taken = written > 0 ? static_cast<std::size_t>(written) : 0;
        serial.toDevice.erase(0, taken);
        serial.txBusyUntil += static_cast<Clock::duration::rep>(taken) * byte;
        deviceFull = taken < due;
        if (deviceFull)
            serial.txBusyUntil = now; // waits as a line with flow control would
    }
    if (!serial.toDevice.empty())
        next = std::min(next, deviceFull ? now + DeviceFullRetry
                                         : std::max(serial.txBusyUntil + byte, now + Shortest));

    // In from the pty: the bytes the line has carried since the last look.
    if (serial.rxPacing) {
        const auto carried = static_cast<std::size_t>((now - serial.rxBusyUntil) / byte);
        const std::size_t wanted = std::min(carried, SerialBufferSize);
        std::size_t got = 0;
        if (wanted > 0) {
            std::string bytes(wanted, '\0');
            const ssize_t count = ::read(serial.master.get(), bytes.data(), bytes.size());
            got = count > 0 ? static_cast<std::size_t>(count) : 0;
            bytes.resize(got);
            serial.rxBusyUntil += static_cast<Clock::duration::rep>(got) * byte;
            if (got > 0) {
                toBuffer(adapter, serial.fromDevice, bytes);
                serial.lastArrival = serial.rxBusyUntil;
            }
        }
        if (wanted > 0 && got < wanted)
            serial.rxPacing = false; // the device has paused: its end is polled again
        else
            next = std::min(next, std::max(serial.rxBusyUntil + byte, now + Shortest));
    }

    next = std::min(next, flushToClient(adapter, now));
    if (next != Clock::time_point::max())
        wantPump(adapter, next);
}

// What waits off the line goes to the client at the first of: the match character, flushSize
// bytes, flushTimer ms without a new byte. Returns when the timer runs out, if it runs.
Clock::time_point AdapterNetwork::flushToClient(SimulatedAdapter& adapter, Clock::time_point now)
{
    SerialSide& serial = adapter.serial;
    Connection* client = dataClient(adapter.connections);
    if (client == nullptr || !client->dataOpened)
        return Clock::time_point::max(); // kept for the next client
    const ModuleSettings& settings = adapter.memory.running;
    const std::size_t size = std::clamp(static_cast<std::size_t>(std::max(settings.flushSize, 1)),
                                        std::size_t{1}, SerialBufferSize);
    const milliseconds timer{std::max(settings.flushTimer, 0)};
    const long limit = adapter.injected.dropDataAfterBytes;
    while (!serial.fromDevice.empty() && !client->finishing) {
        std::size_t count = 0;
        if (settings.matchChar > 0) {
            const std::size_t match = serial.fromDevice.find(static_cast<char>(settings.matchChar));
            if (match != std::string::npos)
                count = match + 1;
        }
        if (serial.fromDevice.size() >= size)
            count = count == 0 ? size : std::min(count, size);
        if (count == 0 && now - serial.lastArrival >= timer)
            count = serial.fromDevice.size();
        if (count == 0)
            return serial.lastArrival + timer;
        if (limit >= 0)
            count =
                std::min(count, static_cast<std::size_t>(std::max(0L, limit - client->dataBytes)));
        std::string part = serial.fromDevice.substr(0, count);
        serial.fromDevice.erase(0, count);
        client->dataBytes += static_cast<long>(count);
        if (!part.empty())
            queueSend(adapter, *client, std::max(now, client->lastDue), std::move(part),
                      AfterReply::Nothing);
        if (limit >= 0 && client->dataBytes >= limit) {
            logConnection(adapter, client->number,
                          "drops the data connection after " + std::to_string(limit) + " bytes");
            queueClose(adapter, *client);
        }
    }
    return Clock::time_point::max();
}

} // namespace simulator
