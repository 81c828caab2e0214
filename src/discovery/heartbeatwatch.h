#pragma once

#include "link/timing.h"

#include <QList>
#include <QString>
#include <chrono>
#include <deque>
#include <map>
#include <optional>

// What a watch of the heartbeats tells about one adapter.
struct PresenceEvent
{
    enum class Kind
    {
        Appeared,       // its first heartbeat, or its first after it was gone
        Gone,           // no heartbeat for three of its usual intervals
        VersionChanged, // its heartbeat carries another version than the one before
    };

    Kind kind = Kind::Appeared;
    QString address;
    QString version;         // the version now; for Gone the last one heard
    QString previousVersion; // for VersionChanged only

    friend bool operator==(const PresenceEvent&, const PresenceEvent&) = default;
};

// The event as scripts read it: "appeared", "gone" or "version-changed", in every language.
QString presenceEventName(PresenceEvent::Kind kind);

// Which adapters send heartbeats, from the heartbeats alone. An adapter's usual interval is
// learnt from the gaps between its own heartbeats; until it has sent two, the fallback stands in.
// The caller gives every time, so the bookkeeping runs on any clock, a test's included.
class HeartbeatWatch
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr int SilentIntervals = 3;
    static constexpr int RememberedGaps = 8;

    explicit HeartbeatWatch(milliseconds fallbackInterval) : fallback(fallbackInterval) {}

    // A heartbeat from the address at the time: Appeared for an adapter not present,
    // VersionChanged for one whose version differs from its last heartbeat's, nothing otherwise.
    std::optional<PresenceEvent> heard(const QString& address, const QString& version,
                                       TimePoint when);
    // Gone for each adapter silent for SilentIntervals of its intervals by now, ordered by the
    // text of their addresses. They are forgotten: their next heartbeat makes them appear again.
    QList<PresenceEvent> silentBy(TimePoint now);

private:
    struct Presence
    {
        QString version;
        TimePoint last;
        std::deque<std::chrono::steady_clock::duration> gaps; // the newest last
    };

    std::chrono::steady_clock::duration intervalOf(const Presence& presence) const;

    milliseconds fallback;
    std::map<QString, Presence> present;
};
