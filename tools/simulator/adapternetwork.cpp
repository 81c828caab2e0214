/*
 * Simulated adapters are served by one thread. start binds a command listener per adapter on one
 * shared port, opens heartbeat senders and serial sides, then runs run(), which polls the wake
 * pipe, listeners, ptys and connections and runs a multimap of timed tasks. Bytes received become
 * lines that drive password, data and command modes; replies are shaped by the injected faults and
 * queued as tasks by due time, with lastDue keeping each connection's parts in order. Reboots and
 * vanishing close connections and bump heartbeatChain, and bringUp binds again after rebootTime.
 * Handles wait through catchUp, and log lines reach the callback with the mutex released.
 */
#include "adapternetwork.h"

#include "heartbeat.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace simulator {

namespace {

// The total size, in bytes, that paddedTo stretches a query reply to when the oversizedReply fault
// is set.
constexpr std::size_t OversizedReplySize = 3000;
// Serial data may come without any line end; no command needs more of one line than this.
constexpr std::size_t LineLimit = 4096;
// How many whole sets of listeners bindCommandPorts tries when the system picks the port; a fixed
// port gets one try.
constexpr int PortAttempts = 10;
// The pause before ensureListener or bringUp tries to bind an address again.
constexpr milliseconds BindRetry{50};
// The floor for repeating intervals. A task rescheduled at Clock::now() with zero delay would
// already be due when runDueTasks checks it again, so that loop would never return.
constexpr milliseconds ShortestInterval{1};
// Listener entries use 0, and connection numbers start at 1 because accepted is pre-incremented,
// so -1 cannot be mistaken for either.
constexpr int SerialPort = -1; // in place of a connection number

// Pads a reply with a line of filler before its prompt, so that its keys stay where they were.
// The reply without its lines that begin with one of the keys and "=".
std::string withoutKeys(const std::string& reply, const std::vector<std::string>& keys)
{
    std::string kept;
    std::size_t start = 0;
    while (start < reply.size()) {
        // Each line keeps its "\r\n", and a last line without one runs to the end. With keys
        // {"B"}, "A=1\r\nB=2\r\nCMD>" becomes "A=1\r\nCMD>".
        std::size_t end = reply.find("\r\n", start);
        end = end == std::string::npos ? reply.size() : end + 2;
        const std::string line = reply.substr(start, end - start);
        const bool omitted = std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
            // This is a prefix test at position 0, so "B=" matches "B=2" but not "AB=2".
            return line.rfind(key + "=", 0) == 0;
        });
        if (!omitted)
            kept += line;
        start = end;
    }
    return kept;
}

// Inserts one line of '-' filler plus "\r\n" so that the result is exactly size bytes. The filler
// goes before the trailing prompt when the reply ends in it, and at the end otherwise.
std::string paddedTo(std::size_t size, const std::string& reply, const std::string& prompt)
{
    const std::size_t lineEnd = 2;
    // The reply is never shortened: one already within two bytes of size comes back unchanged.
    if (reply.size() + lineEnd >= size)
        return reply;
    const bool endsInPrompt =
        reply.size() >= prompt.size() &&
        reply.compare(reply.size() - prompt.size(), prompt.size(), prompt) == 0;
    const std::size_t fillerAt = endsInPrompt ? reply.size() - prompt.size() : reply.size();
    // For size 3000 and a 200-byte reply ending in a 5-byte prompt, this gives 195 bytes, then
    // 2798 dashes and "\r\n", then the prompt: 3000 bytes in all.
    return reply.substr(0, fillerAt) + std::string(size - reply.size() - lineEnd, '-') + "\r\n" +
           reply.substr(fillerAt);
}

// Bytes of the same length that hold no text at all, zero bytes and 0xff among them.
std::string garbled(const std::string& reply)
{
    static constexpr unsigned char Noise[] = {0xff, 0x00, 0xfe, 0x80, 0x01, 0x9b, 0x00, 0xc3};
    std::string noise(reply.size(), '\0');
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>(Noise[i % sizeof Noise]);
    return noise;
}

// Inside "AOK" when the reply holds it, so that neither part holds the marker; else the middle.
std::size_t splitPoint(const std::string& reply)
{
    const std::size_t marker = reply.find("AOK");
    // marker + 2 cuts between "AO" and "K": "xAOK\r\n" splits at 3 into "xAO" and "K\r\n". Without
    // the marker, an 11-byte reply splits at 5.
    return marker != std::string::npos ? marker + 2 : reply.size() / 2;
}

// A line for the log: control and non-ASCII bytes become \xNN.
std::string readable(const std::string& bytes)
{
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            text += c;
        } else {
            char escaped[8];
            // Eight bytes hold "\xNN" (four characters) and the terminating zero.
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        }
    }
    return text;
}

} // namespace

// ---- Start and stop ----

SimulatedAdapter& AdapterNetwork::addAdapter(const AdapterConfig& config)
{
    std::lock_guard lock(mutex);
    // Adapters are refused once the network has started or stopped. The returned reference lives
    // as long as the network, since the vector holds each adapter by unique_ptr.
    if (started || stopped)
        throw std::logic_error("adapters are added before the simulator starts");
    adapters.push_back(std::make_unique<SimulatedAdapter>(*this, config));
    return *adapters.back();
}

void AdapterNetwork::start()
{
    std::unique_lock lock(mutex);
    if (started || stopped)
        throw std::logic_error("the simulator starts once");
    // Bound first, so that port is known before any heartbeat or reconcile uses it.
    bindCommandPorts();
    std::string error;
    for (auto& adapter : adapters) {
        adapter->heartbeatSocket =
            openDatagramSender(adapter->currentAddress, options.heartbeatPort, error);
        // On failure, every listener and heartbeat socket opened so far is released, and started
        // stays false.
        if (!adapter->heartbeatSocket) {
            for (auto& other : adapters) {
                other->listener.reset();
                other->heartbeatSocket.reset();
            }
            throw std::runtime_error(error);
        }
    }
    for (auto& adapter : adapters)
        openSerialSide(*adapter);
    // The pipe lets other threads interrupt the loop's poll through wake().
    if (!openWakePipe(wakeReadEnd, wakeWriteEnd))
        throw std::runtime_error("cannot create the wake-up pipe");

    const Clock::time_point now = Clock::now();
    for (auto& adapter : adapters) {
        // All adapters get the same cameUp. reconcile applies faults set before start, and the
        // first heartbeat is scheduled at once.
        adapter->isOnline = true;
        adapter->cameUp = now;
        reconcile(*adapter);
        startHeartbeats(*adapter);
    }
    started = true;
    // Set before the thread exists, so that a catchUp right after start waits for the loop.
    looping = true;
    loop = std::thread([this] { run(); });
    // catchUp compares against this to avoid waiting on itself when a log callback, run on the
    // loop thread, queries an adapter.
    loopId = loop.get_id();
    changed.notify_all();
}

void AdapterNetwork::bindCommandPorts()
{
    std::string error;
    // With commandPort 0, the first adapter's listener takes a free port and every other adapter
    // must bind that same port on its own address. If the first gets 40000 and 40000 is taken on
    // the second address, all listeners are closed and a fresh port is tried, up to PortAttempts
    // times.
    for (int attempt = 0; attempt < PortAttempts; ++attempt) {
        uint16_t chosen = options.commandPort;
        bool bound = true;
        for (auto& adapter : adapters) {
            // The address comes from stored settings, so a stored fixed loopback address is in use
            // from the first bind.
            adapter->currentAddress = addressAfterBoot(*adapter);
            adapter->listener = openTcpListener(adapter->currentAddress, chosen, error);
            if (!adapter->listener) {
                bound = false;
                break;
            }
            if (chosen == 0)
                chosen = localPort(adapter->listener.get());
        }
        if (bound) {
            port = chosen;
            return;
        }
        for (auto& adapter : adapters)
            adapter->listener.reset();
        // The free port of the first address may be taken on another one; a fixed port stays taken.
        if (options.commandPort != 0)
            break;
    }
    // The error from the last failed bind is the one reported.
    throw std::runtime_error(error);
}

void AdapterNetwork::stop()
{
    std::unique_lock lock(mutex);
    // Nothing is done before start or on a second call, so the destructor's call is harmless after
    // an explicit stop.
    if (!started || stopped)
        return;
    stopping = true;
    // The loop checks stopping only between polls, so the wake-up is needed. The lock is released
    // for join because run must take the mutex to finish its round.
    wake();
    lock.unlock();
    loop.join();
    lock.lock();
    looping = false;
    stopped = true;
    // Queued tasks hold references to adapters and connection numbers, so they are dropped rather
    // than run.
    tasks.clear();
    for (auto& adapter : adapters) {
        while (!adapter->connections.empty())
            closeConnection(*adapter, adapter->connections.front()->number, false);
        adapter->listener.reset();
        adapter->heartbeatSocket.reset();
        adapter->isOnline = false;
    }
    // Log lines not yet handed to the callback are discarded.
    pendingLog.clear();
    // Wakes catchUp waiters, whose predicate also accepts !looping.
    changed.notify_all();
}

uint16_t AdapterNetwork::commandPort() const
{
    std::lock_guard lock(mutex);
    // Before start this is the configured value, which may be 0.
    return started ? port : options.commandPort;
}

std::vector<Adapter*> AdapterNetwork::adapterHandles() const
{
    std::lock_guard lock(mutex);
    std::vector<Adapter*> handles;
    for (const auto& adapter : adapters)
        handles.push_back(adapter.get());
    return handles;
}

void AdapterNetwork::catchUp(std::unique_lock<std::mutex>& lock)
{
    if (!looping || std::this_thread::get_id() == loopId)
        return;
    // Requests are numbered upward. The loop snapshots catchUpsRequested at the top of a round and
    // copies that snapshot to catchUpsDone at its end. With request 4, a round that took its
    // snapshot at 3 only reaches 3, so the waiter holds out for the next round, which starts after
    // the request.
    const uint64_t request = ++catchUpsRequested;
    wake();
    // waiting on the condition variable releases the lock, which the loop needs to finish the
    // round.
    changed.wait(lock, [&] { return catchUpsDone >= request || !looping; });
}

void AdapterNetwork::wake()
{
    // There is no pipe before start, and none is needed, since there is no poll to interrupt.
    if (!wakeWriteEnd)
        return;
    const char byte = 1;
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(wakeWriteEnd.get(), &byte, 1);
}

// ---- The thread ----

void AdapterNetwork::run()
{
    std::unique_lock lock(mutex);
    struct Watched
    {
        SimulatedAdapter* adapter; // null: the wake-up pipe
        int connection;            // 0: the adapter's listener; SerialPort: its pty
    };
    std::vector<pollfd> polled;
    std::vector<Watched> watched;
    while (!stopping) {
        // A catch-up: faults first, then one pass over the sockets without waiting.
        const uint64_t catchUp = catchUpsRequested;
        if (catchUp != catchUpsDone) {
            for (auto& adapter : adapters)
                reconcile(*adapter);
        }
        runDueTasks();
        if (!pendingLog.empty()) {
            flushLog(lock);
            // The lock was released for the callback, so state may have moved; the round restarts
            // from the top.
            continue;
        }

        polled.clear();
        watched.clear();
        // The wake pipe is always entry 0, with a null adapter.
        polled.push_back({wakeReadEnd.get(), POLLIN, 0});
        watched.push_back({nullptr, 0});
        for (auto& adapter : adapters) {
            if (adapter->listener) {
                polled.push_back({adapter->listener.get(), POLLIN, 0});
                watched.push_back({adapter.get(), 0});
            }
            const SerialSide& serial = adapter->serial;
            // While rx pacing or stalled, the pty is not polled, so its bytes wait in the pty.
            if (serial.master && !serial.rxPacing && !serial.stalled) {
                polled.push_back({serial.master.get(), POLLIN, 0});
                watched.push_back({adapter.get(), SerialPort});
            }
            for (auto& connection : adapter->connections) {
                // With stopReading set, no connection of that adapter is polled, and its data
                // piles up in the kernel buffers.
                if (adapter->injected.stopReading)
                    continue;
                polled.push_back({connection->socket.get(), POLLIN, 0});
                watched.push_back({adapter.get(), connection->number});
            }
        }
        int timeout = -1;
        if (!tasks.empty()) {
            const Clock::duration left = tasks.begin()->first - Clock::now();
            // Rounded up, so 2.3 ms left gives a 3 ms timeout. Rounding down could wake just
            // before the task is due and repeat zero-timeout rounds until it is. -1 (no tasks)
            // waits only for a descriptor or a wake-up.
            timeout = left <= Clock::duration::zero()
                          ? 0
                          : static_cast<int>(std::chrono::ceil<milliseconds>(left).count());
        }
        if (catchUpsRequested != catchUpsDone)
            timeout = 0;

        // Handles take the mutex only during this window and during flushLog.
        lock.unlock();
        ::poll(polled.data(), polled.size(), timeout);
        lock.lock();

        for (std::size_t i = 0; i < polled.size() && !stopping; ++i) {
            if (polled[i].revents == 0)
                continue;
            if (watched[i].adapter == nullptr) {
                char drained[64];
                // Every byte is drained, so many wake() calls cost one pass.
                while (::read(wakeReadEnd.get(), drained, sizeof drained) > 0) {
                }
                continue;
            }
            SimulatedAdapter& adapter = *watched[i].adapter;
            if (watched[i].connection == SerialPort) {
                serialReadable(adapter);
            } else if (watched[i].connection == 0) {
                // A handler earlier in this pass may have closed or replaced the listener, and its
                // descriptor number may have been reused, so only the current listener is accepted
                // on.
                if (adapter.listener.get() == polled[i].fd)
                    acceptAll(adapter);
            } else if (Connection* connection = find(adapter, watched[i].connection)) {
                receive(adapter, *connection);
            }
        }
        if (catchUp != catchUpsDone) {
            // What the input just taken in set off at once (a reply, a reboot) belongs to it.
            runDueTasks();
            // Marked done only after replies that are due at once have been sent, so a woken
            // handle sees them in the transcript.
            catchUpsDone = catchUp;
            changed.notify_all();
        }
    }
}

void AdapterNetwork::runDueTasks()
{
    while (!tasks.empty() && !stopping) {
        const auto first = tasks.begin();
        if (first->first > Clock::now())
            return;
        // The task is moved out and erased before it runs, because it may schedule new tasks,
        // including its own next run.
        Task task = std::move(first->second);
        tasks.erase(first);
        task();
    }
}

void AdapterNetwork::log(const SimulatedAdapter& adapter, const std::string& text)
{
    // Only collected here; flushLog delivers them. The address is the one current at logging time.
    if (options.log)
        pendingLog.push_back(adapter.currentAddress + " " + text);
}

void AdapterNetwork::logConnection(const SimulatedAdapter& adapter, int number,
                                   const std::string& text)
{
    if (!options.log)
        return;
    std::string line = adapter.currentAddress;
    line.append(" #").append(std::to_string(number)).append(" ").append(text);
    pendingLog.push_back(std::move(line));
}

// The log callback may take its time or ask an adapter something, so it runs without the lock.
void AdapterNetwork::flushLog(std::unique_lock<std::mutex>& lock)
{
    std::vector<std::string> messages;
    // The swap empties pendingLog, so lines logged while the callback runs go into the next batch.
    messages.swap(pendingLog);
    lock.unlock();
    for (const std::string& message : messages)
        options.log(message);
    lock.lock();
}

// ---- Addresses and listeners ----

std::string AdapterNetwork::addressAfterBoot(const SimulatedAdapter& adapter) const
{
    const ModuleSettings& stored = adapter.memory.stored;
    // DIP switch 1 forces the configured address whatever the stored settings say.
    if (adapter.dipSwitch)
        return adapter.config.ownAddress;
    // A fixed address on the loopback network is taken as it is, wherever the adapter joins.
    if (!stored.dhcp && stored.ipAddress.rfind("127.", 0) == 0 && stored.ipAddress != "127.0.0.1")
        return stored.ipAddress;
    // Any join value other than 1 keeps the configured address.
    if (stored.join != 1)
        return adapter.config.ownAddress;
    for (const AccessPoint& accessPoint : options.accessPoints) {
        if (accessPoint.ssid != stored.ssid)
            continue;
        // Security 0 admits anyone, 1 compares stored.key and 2 compares stored.phrase, both
        // against accessPoint.key. The first matching access point for which this adapter has an
        // address wins.
        const bool admitted = accessPoint.security == 0 ||
                              (accessPoint.security == 1 && stored.key == accessPoint.key) ||
                              (accessPoint.security == 2 && stored.phrase == accessPoint.key);
        const auto there = adapter.config.addressOnAccessPoint.find(accessPoint.ssid);
        if (admitted && there != adapter.config.addressOnAccessPoint.end())
            return there->second;
    }
    return adapter.config.ownAddress;
}

// Brings sockets and timers in line with the adapter's faults.
void AdapterNetwork::reconcile(SimulatedAdapter& adapter)
{
    // Vanishing ends once the faults no longer set vanishAfterCommands, meaning a negative value.
    if (adapter.vanished && adapter.injected.vanishAfterCommands < 0) {
        adapter.vanished = false;
        log(adapter, "back on the network");
        // Heartbeats restart here only when online; a rebooting adapter gets them back from
        // bringUp.
        if (adapter.isOnline)
            startHeartbeats(adapter);
    }
    if (adapter.isOnline) {
        if (adapter.injected.refuseTcp || adapter.vanished)
            adapter.listener.reset();
        else
            ensureListener(adapter);
    }
    reconcileSerial(adapter);
    if (!adapter.injected.serialData.empty() && !adapter.serialDataRunning) {
        // The flag keeps repeated reconciles from starting a second chain, and serialData clears
        // it when the data is emptied.
        adapter.serialDataRunning = true;
        schedule(Clock::now() + std::max(adapter.injected.serialDataInterval, ShortestInterval),
                 [this, &adapter] { serialData(adapter); });
    }
}

void AdapterNetwork::ensureListener(SimulatedAdapter& adapter)
{
    // bindRetryPending keeps at most one retry queued.
    if (!adapter.isOnline || adapter.injected.refuseTcp || adapter.vanished || adapter.listener ||
        adapter.bindRetryPending)
        return;
    std::string error;
    adapter.listener = openTcpListener(adapter.currentAddress, port, error);
    if (adapter.listener)
        return;
    log(adapter, "cannot listen (" + error + "); trying again");
    adapter.bindRetryPending = true;
    // Retries every BindRetry until the bind succeeds or the adapter no longer wants a listener.
    schedule(Clock::now() + BindRetry, [this, &adapter] {
        adapter.bindRetryPending = false;
        ensureListener(adapter);
    });
}

// ---- Connections ----

Connection* AdapterNetwork::find(SimulatedAdapter& adapter, int number)
{
    for (auto& connection : adapter.connections) {
        if (connection->number == number)
            return connection.get();
    }
    return nullptr;
}

// A connection begins at the password prompt when there is a password, else in data mode, where
// what the client sends is data for the serial port until "$$$" enters command mode. With a
// serial side, "$$$" counts only after CommandModeGuard of quiet from the client, or as its first
// data; without one, a line "$$$" enters command mode at any time.
//
// One data connection at a time: while a client is connected in data mode (past the password and
// not in command mode), a further connection is accepted and closed at once without a greeting,
// as the module has one serial port to give; one that passes the password then is closed as
// well. A connection in command mode or at the password prompt leaves room for another.
void AdapterNetwork::acceptAll(SimulatedAdapter& adapter)
{
    for (;;) {
        // Keeps accepting until acceptConnection yields no socket, so one readiness takes every
        // pending connection.
        UniqueFd socket = acceptConnection(adapter.listener.get());
        if (!socket)
            return;
        if (refusedAsBusy(adapter)) {
            // A refused connection still takes a number and a Connected/Closed pair in the
            // transcript. Its socket closes when the UniqueFd goes out of scope at continue.
            const int number = ++adapter.accepted;
            adapter.entries.push_back({Clock::now(), number, Direction::Connected, std::string()});
            adapter.entries.push_back({Clock::now(), number, Direction::Closed, std::string()});
            logConnection(adapter, number,
                          "closed at once: another client has the data connection");
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->socket = std::move(socket);
        connection->number = ++adapter.accepted;
        // With no running password, the connection skips the prompt and starts in data mode.
        connection->mode = adapter.memory.running.password.empty() ? ConnectionMode::Data
                                                                   : ConnectionMode::Password;
        // Starts the connection's reply order at its acceptance.
        connection->lastDue = Clock::now();
        adapter.entries.push_back(
            {Clock::now(), connection->number, Direction::Connected, std::string()});
        logConnection(adapter, connection->number, "connected");
        // The Connection is on the heap, so this reference outlives the move into the vector and
        // any regrowth.
        Connection& added = *connection;
        adapter.connections.push_back(std::move(connection));
        if (!adapter.injected.noGreeting)
            reply(adapter, added, added.mode == ConnectionMode::Password ? "PASS?" : "*HELLO*",
                  false, AfterReply::Nothing);
        // Called after the greeting is queued.
        if (added.mode == ConnectionMode::Data)
            dataConnectionOpened(adapter, added);
    }
}

void AdapterNetwork::receive(SimulatedAdapter& adapter, Connection& connection)
{
    // Everything waiting is taken in at once, so that a catch-up leaves nothing behind.
    for (;;) {
        char buffer[4096];
        const ssize_t count = ::recv(connection.socket.get(), buffer, sizeof buffer, 0);
        const Clock::time_point now = Clock::now();
        // Would-block means the socket is drained. EINTR also ends this round; the next poll
        // reports the socket again.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        // Zero (orderly end) and every other error close the connection without draining.
        if (count <= 0) {
            closeConnection(adapter, connection.number, false);
            return;
        }
        const std::string bytes(buffer, static_cast<std::size_t>(count));
        adapter.entries.push_back({now, connection.number, Direction::Received, bytes});
        // Replies and closes are all queued, so the connection outlives this loop.
        for (const char byte : bytes) {
            // With a serial side, data-mode bytes go one by one to receiveData, with no line
            // splitting here.
            if (connection.mode == ConnectionMode::Data &&
                adapter.config.serial != SerialMode::None) {
                receiveData(adapter, connection, byte, now);
                continue;
            }
            // "$$$" entered command mode from data; its line end is no command.
            if (connection.afterDollars) {
                connection.afterDollars = false;
                // After "$$$\r\n", the '\r' is skipped here and sets afterCarriageReturn, so the
                // '\n' is skipped below too.
                if (byte == '\r' || byte == '\n') {
                    connection.afterCarriageReturn = byte == '\r';
                    continue;
                }
            }
            // "\r\n" ends one line, while "\n\n" or "\r\r" end two, the second empty.
            if (byte == '\n' && connection.afterCarriageReturn) {
                connection.afterCarriageReturn = false;
                continue;
            }
            connection.afterCarriageReturn = byte == '\r';
            if (byte == '\r' || byte == '\n') {
                std::string line;
                line.swap(connection.line);
                handleLine(adapter, connection, line, now);
            } else if (connection.line.size() < LineLimit) {
                connection.line += byte;
            }
        }
    }
}

void AdapterNetwork::handleLine(SimulatedAdapter& adapter, Connection& connection,
                                const std::string& text, Clock::time_point when)
{
    // Every line is recorded and logged, even when finishing or neverAnswer stops it from being
    // acted on.
    adapter.lines.push_back({when, connection.number, text});
    logConnection(adapter, connection.number, "< " + readable(text));
    if (connection.finishing || adapter.injected.neverAnswer)
        return;
    switch (connection.mode) {
    case ConnectionMode::Password:
        if (text == adapter.memory.running.password) {
            const bool busy = std::any_of(
                adapter.connections.begin(), adapter.connections.end(), [](const auto& other) {
                    return other->mode == ConnectionMode::Data && !other->finishing;
                });
            if (busy) {
                logConnection(adapter, connection.number,
                              "closed: another client has the data connection");
                queueClose(adapter, connection);
                break;
            }
            connection.mode = ConnectionMode::Data;
            reply(adapter, connection, "*HELLO*", false, AfterReply::Nothing);
            dataConnectionOpened(adapter, connection);
        } else {
            logConnection(adapter, connection.number, "wrong password");
            // The close is queued after anything already queued for this connection.
            queueClose(adapter, connection);
        }
        break;
    case ConnectionMode::Data:
        // Anything else is serial data for the device behind the adapter.
        if (text == "$$$") {
            connection.mode = ConnectionMode::Command;
            reply(adapter, connection, "CMD\r\n", false, AfterReply::Nothing);
        }
        break;
    case ConnectionMode::Command:
        handleCommand(adapter, connection, text, when);
        break;
    }
}

void AdapterNetwork::handleCommand(SimulatedAdapter& adapter, Connection& connection,
                                   const std::string& text, Clock::time_point when)
{
    const Faults& faults = adapter.injected;
    if (adapter.vanished)
        return;
    // The counter spans all connections since setFaults. With vanishAfterCommands 3, three
    // commands are executed and the fourth sets off vanishing with no reply; 0 vanishes on the
    // first.
    if (faults.vanishAfterCommands >= 0 &&
        adapter.commandsSinceFaults >= faults.vanishAfterCommands) {
        vanish(adapter);
        return;
    }
    ++adapter.commandsSinceFaults;
    // The same counting per connection: with closeAfterCommands 2, the third line closes the
    // connection.
    if (faults.closeAfterCommands >= 0 && connection.commandLines >= faults.closeAfterCommands) {
        queueClose(adapter, connection);
        return;
    }
    ++connection.commandLines;
    // Matched by prefix; a silenced command still counts toward both limits above.
    if (!faults.silentOnCommand.empty() && text.rfind(faults.silentOnCommand, 0) == 0)
        return;
    if (!faults.errorOnCommand.empty() && text.rfind(faults.errorOnCommand, 0) == 0) {
        reply(adapter, connection, refusedReply(text, adapter.version), false, AfterReply::Nothing);
        return;
    }
    const CommandOutcome outcome =
        executeCommand(text, adapter.memory, adapter.identity(), faults.saveWithoutStoring);
    if (outcome.led)
        adapter.leds.push_back({when, *outcome.led});
    reply(adapter, connection, outcome.reply, outcome.query,
          outcome.reboot ? AfterReply::Reboot : AfterReply::Nothing);
}

void AdapterNetwork::reply(SimulatedAdapter& adapter, Connection& connection, std::string bytes,
                           bool query, AfterReply after)
{
    const Faults& faults = adapter.injected;
    if (query && !faults.omittedKeys.empty())
        bytes = withoutKeys(bytes, faults.omittedKeys);
    if (query && faults.oversizedReply)
        bytes = paddedTo(OversizedReplySize, bytes, commandPrompt(adapter.version));
    // The split is found before garbling, since garbled bytes hold no "AOK" and keep the same
    // length.
    const std::size_t split = faults.splitReplies ? splitPoint(bytes) : 0;
    if (faults.garbage)
        bytes = garbled(bytes);
    if (faults.zeroInsideReplies)
        bytes.insert(bytes.size() / 2, std::string("\0\xff\x01", 3));
    // Never earlier than the last queued part. If a reply is due at t+100 and the delay then drops
    // to 0, a reply made at t+10 still goes out at t+100, after it.
    Clock::time_point due = std::max(Clock::now() + faults.replyDelay, connection.lastDue);
    if (split > 0 && split < bytes.size()) {
        // The first part goes out at due and the rest follows splitGap later.
        queueSend(adapter, connection, due, bytes.substr(0, split), AfterReply::Nothing);
        due += faults.splitGap;
        bytes.erase(0, split);
    }
    queueSend(adapter, connection, due, std::move(bytes), after);
    // finishing makes handleLine record later input without answering it.
    if (after != AfterReply::Nothing)
        connection.finishing = true;
}

void AdapterNetwork::queueSend(SimulatedAdapter& adapter, Connection& connection,
                               Clock::time_point due, std::string bytes, AfterReply after)
{
    connection.lastDue = due;
    // The number is captured rather than the Connection, because the connection may be gone when
    // the task runs; deliver looks it up again.
    schedule(due, [this, &adapter, number = connection.number, bytes = std::move(bytes), after] {
        deliver(adapter, number, bytes, after);
    });
}

// Closes once everything queued before has gone out.
void AdapterNetwork::queueClose(SimulatedAdapter& adapter, Connection& connection)
{
    connection.finishing = true;
    // Empty bytes send nothing, so this task only closes, after the connection's last queued part.
    queueSend(adapter, connection, std::max(Clock::now(), connection.lastDue), std::string(),
              AfterReply::Close);
}

void AdapterNetwork::deliver(SimulatedAdapter& adapter, int number, const std::string& bytes,
                             AfterReply after)
{
    Connection* connection = find(adapter, number);
    if (connection == nullptr) {
        // The module reboots on the command, whether or not its client waits for the reply.
        if (after == AfterReply::Reboot) {
            beginReboot(adapter);
            goOffNetwork(adapter);
        }
        return;
    }
    // Off the network before the last byte leaves, so that whoever reads "*Reboot*" finds the
    // adapter rebooting.
    if (after == AfterReply::Reboot)
        beginReboot(adapter);
    sendNow(adapter, *connection, bytes);
    if (after == AfterReply::Close)
        closeConnection(adapter, number, true);
    if (after == AfterReply::Reboot)
        goOffNetwork(adapter);
}

// A client that stops reading loses what does not fit into its socket's buffer, as it would
// with a module whose buffer overflows.
void AdapterNetwork::sendNow(SimulatedAdapter& adapter, Connection& connection,
                             const std::string& bytes)
{
    if (bytes.empty())
        return;
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and MSG_DONTWAIT keeps the loop from
    // blocking. Only the prefix that was actually sent is recorded, and a failed send records
    // nothing.
    const ssize_t sent =
        ::send(connection.socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0)
        adapter.entries.push_back({Clock::now(), connection.number, Direction::Sent,
                                   bytes.substr(0, static_cast<std::size_t>(sent))});
}

void AdapterNetwork::closeConnection(SimulatedAdapter& adapter, int number, bool drain)
{
    const auto it = std::find_if(adapter.connections.begin(), adapter.connections.end(),
                                 [number](const auto& c) { return c->number == number; });
    // Closing an unknown or already closed number does nothing.
    if (it == adapter.connections.end())
        return;
    Connection& connection = **it;
    // Unread bytes would make the close a reset, which can cost the client the last reply.
    if (drain) {
        char buffer[4096];
        ssize_t count = 0;
        // MSG_DONTWAIT stops the drain once nothing more is waiting.
        while ((count = ::recv(connection.socket.get(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            adapter.entries.push_back({Clock::now(), number, Direction::Received,
                                       std::string(buffer, static_cast<std::size_t>(count))});
    }
    adapter.entries.push_back({Clock::now(), number, Direction::Closed, std::string()});
    logConnection(adapter, number, "closed");
    // Called before the erase, while the reference is still valid.
    dataConnectionClosed(adapter, connection);
    adapter.connections.erase(it);
}

// ---- Going off the network ----

// Queued like every close: the line that set it off is still being taken in.
void AdapterNetwork::vanish(SimulatedAdapter& adapter)
{
    adapter.vanished = true;
    // Marking every connection finishing stops further replies at once, while the connections
    // themselves stay open until the task below.
    for (auto& connection : adapter.connections)
        connection->finishing = true;
    adapter.listener.reset();
    // The increment makes every queued heartbeat of the current chain stop.
    ++adapter.heartbeatChain;
    log(adapter, "goes off the network");
    // Deferred because receive may still be walking bytes of one of these connections, and closing
    // now would destroy it under that loop.
    schedule(Clock::now(), [this, &adapter] {
        while (!adapter.connections.empty())
            closeConnection(adapter, adapter.connections.front()->number, false);
    });
}

// ---- Reboot ----

void AdapterNetwork::beginReboot(SimulatedAdapter& adapter)
{
    adapter.isOnline = false;
    // The count also feeds the heartbeat's bootCount, cut to 8 bits, so 256 reboots show as 0.
    ++adapter.reboots;
    // changed is what waiters on online states use.
    changed.notify_all();
    log(adapter,
        "reboots: off the network for " + std::to_string(options.rebootTime.count()) + " ms");
}

void AdapterNetwork::goOffNetwork(SimulatedAdapter& adapter)
{
    // Each client's unread input is drained before its close, as in any close with drain.
    while (!adapter.connections.empty())
        closeConnection(adapter, adapter.connections.front()->number, true);
    adapter.listener.reset();
    adapter.heartbeatSocket.reset();
    ++adapter.heartbeatChain;
    schedule(Clock::now() + options.rebootTime, [this, &adapter] {
        // After rebootTime, the running settings are reloaded from stored ones and the address is
        // worked out again before binding.
        adapter.memory.running = adapter.memory.stored;
        const std::string before = adapter.currentAddress;
        adapter.currentAddress = addressAfterBoot(adapter);
        if (adapter.currentAddress != before)
            log(adapter, "moves here from " + before);
        bringUp(adapter);
        if (adapter.injected.downAfterReboot)
            vanish(adapter);
    });
}

// Online again only once both sockets are bound; an address still taken is tried again shortly.
void AdapterNetwork::bringUp(SimulatedAdapter& adapter)
{
    std::string error;
    UniqueFd heartbeatSocket =
        openDatagramSender(adapter.currentAddress, options.heartbeatPort, error);
    UniqueFd listener;
    // With refuseTcp set, no listener is wanted, and coming up needs only the heartbeat socket.
    if (heartbeatSocket && !adapter.injected.refuseTcp)
        listener = openTcpListener(adapter.currentAddress, port, error);
    if (!heartbeatSocket || (!listener && !adapter.injected.refuseTcp)) {
        // Only the first failure in a run of retries is logged.
        if (!adapter.bindRetryPending)
            log(adapter, "cannot come back (" + error + "); trying again");
        adapter.bindRetryPending = true;
        schedule(Clock::now() + BindRetry, [this, &adapter] { bringUp(adapter); });
        return;
    }
    adapter.bindRetryPending = false;
    adapter.heartbeatSocket = std::move(heartbeatSocket);
    adapter.listener = std::move(listener);
    // Only now, with both sockets bound, does the adapter count as online.
    adapter.isOnline = true;
    adapter.cameUp = Clock::now();
    changed.notify_all();
    log(adapter, "back on the network");
    startHeartbeats(adapter);
}

// ---- Timed output ----

void AdapterNetwork::startHeartbeats(SimulatedAdapter& adapter)
{
    // A new chain number: if chain 3 is running, this makes 4, and the next task carrying 3
    // returns without rescheduling.
    const uint64_t chain = ++adapter.heartbeatChain;
    schedule(Clock::now(), [this, &adapter, chain] { heartbeat(adapter, chain); });
}

void AdapterNetwork::heartbeat(SimulatedAdapter& adapter, uint64_t chain)
{
    // The chain also stops while offline or vanished; bringUp and reconcile start a new one.
    if (chain != adapter.heartbeatChain || !adapter.isOnline || adapter.vanished)
        return;
    // With noHeartbeats set, nothing is sent, but the chain keeps running, so clearing the fault
    // resumes sending without a restart.
    if (!adapter.injected.noHeartbeats && adapter.heartbeatSocket) {
        HeartbeatFields fields;
        fields.address = adapter.currentAddress;
        fields.commandPort = port;
        fields.bootCount = static_cast<uint8_t>(adapter.reboots);
        fields.pinReport = pinReport(adapter.dipSwitch);
        fields.upTime =
            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - adapter.cameUp);
        fields.firmwareVersion = adapter.version;
        fields.buildDate = adapter.config.buildDate;
        // The sequence is 16 bits and wraps to 0 after 65535.
        fields.sequence = adapter.heartbeatSequence++;
        sendDatagram(adapter.heartbeatSocket.get(), options.heartbeatTarget, options.heartbeatPort,
                     heartbeatDatagram(fields));
    }
    schedule(Clock::now() + std::max(options.heartbeatInterval, ShortestInterval),
             [this, &adapter, chain] { heartbeat(adapter, chain); });
}

void AdapterNetwork::serialData(SimulatedAdapter& adapter)
{
    const Faults& faults = adapter.injected;
    if (faults.serialData.empty()) {
        // Clearing the flag lets reconcile start a new chain once data is set again.
        adapter.serialDataRunning = false;
        return;
    }
    for (auto& connection : adapter.connections) {
        // Sent straight away to every connection that is not finishing, whatever its mode.
        if (!connection->finishing)
            sendNow(adapter, *connection, faults.serialData);
    }
    schedule(Clock::now() + std::max(faults.serialDataInterval, ShortestInterval),
             [this, &adapter] { serialData(adapter); });
}

} // namespace simulator
