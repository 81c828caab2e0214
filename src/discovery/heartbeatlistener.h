#pragma once

#include "link/timing.h"
#include "platform/localecharset.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

// One adapter heard during a search.
struct HeardDevice
{
    QString address; // the sender of its heartbeats, dotted decimal
    QString version; // from its first heartbeat; empty when none was found or not wanted

    friend bool operator==(const HeardDevice&, const HeardDevice&) = default;
};

inline constexpr std::uint16_t DefaultHeartbeatPort = 55555;
// The senders a listen for the windows' device list hears at most: the list holds no more.
inline constexpr int MaxHeardDevices = 128;

// When a listen ends. By default it ends once 20 polls found nothing, each followed by the poll
// pause. With a duration it lasts that long instead; with an expected count it ends as soon as
// that many senders were heard. A listen with either waits for the next datagram instead of
// pausing, so that it ends the moment it may. Whatever else is set, it ends at once when the
// most senders it takes have been heard.
struct ListenLimits
{
    std::optional<milliseconds> duration;
    int expected = 0;                 // 0: any number
    int maxSenders = MaxHeardDevices; // 0: any number
    // Told the number of senders heard so far, each time another one is heard.
    std::function<void(qsizetype heard)> heard;
    // Told each sender the moment it is first heard, before the listen goes on.
    std::function<void(const HeardDevice& sender)> newSender;

    bool waitsForData() const { return duration || expected > 0; }
};

// Listens for heartbeats on the port until the limits end the listen, and returns the senders
// in the order first heard. Nothing when the port cannot be bound, as when another program
// holds it: then no heartbeat can be heard at all.
std::optional<QList<HeardDevice>>
listenForHeartbeats(bool wantVersions, const LocaleCharset& charset, const Timing& timing,
                    std::uint16_t port = DefaultHeartbeatPort, const ListenLimits& limits = {});

// The firmware version a heartbeat carries: the token after "Ver" when a comma ends it.
QString heartbeatVersion(QByteArrayView datagram, const LocaleCharset& charset);
