#pragma once

#include "link/timing.h"
#include "platform/localecharset.h"

#include <QString>
#include <cstdint>
#include <optional>

// One heartbeat datagram as it arrived.
struct ReceivedHeartbeat
{
    QString address; // its sender, dotted decimal
    QString version; // heartbeatVersion of the datagram; empty when none was found or not wanted
};

// The heartbeat port, bound on every address for as long as the object lives. Any datagram of
// at least one byte counts as a heartbeat; only its sender and its version are looked at.
class HeartbeatReceiver
{
public:
    HeartbeatReceiver(std::uint16_t port, LocaleCharset charset, bool wantVersions = true);
    ~HeartbeatReceiver();
    HeartbeatReceiver(const HeartbeatReceiver&) = delete;
    HeartbeatReceiver& operator=(const HeartbeatReceiver&) = delete;

    // Whether the port is bound. When it is not, portTaken() tells a port that could not be
    // bound, as when another program holds it, from a socket that could not even be made.
    bool listening() const { return descriptor >= 0; }
    bool portTaken() const { return taken; }

    // The next datagram that arrives within the wait; with no wait, one that is there already.
    // Nothing when none came, when it was empty, or when a signal cut the wait short. A datagram
    // longer than the buffer is cut to it; what is beyond is never read.
    std::optional<ReceivedHeartbeat> next(milliseconds wait);

    // Ends a wait of next() in another thread at once, and makes every later one return at once
    // with nothing. The port stays bound until the object ends.
    void interrupt();

private:
    LocaleCharset charset;
    bool wantVersions;
    int descriptor = -1;
    bool taken = false;
};
