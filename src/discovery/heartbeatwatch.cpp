#include "discovery/heartbeatwatch.h"

#include <algorithm>
#include <vector>

namespace {

// One heartbeat that reaches the PC twice, over two interfaces, is no interval.
constexpr milliseconds ShortestGap{1};

} // namespace

QString presenceEventName(PresenceEvent::Kind kind)
{
    switch (kind) {
    case PresenceEvent::Kind::Appeared:
        break;
    case PresenceEvent::Kind::Gone:
        return QStringLiteral("gone");
    case PresenceEvent::Kind::VersionChanged:
        return QStringLiteral("version-changed");
    }
    return QStringLiteral("appeared");
}

std::optional<PresenceEvent> HeartbeatWatch::heard(const QString& address, const QString& version,
                                                   TimePoint when)
{
    const auto found = present.find(address);
    if (found == present.end()) {
        present.emplace(address, Presence{version, when, {}});
        return PresenceEvent{PresenceEvent::Kind::Appeared, address, version, {}};
    }
    Presence& presence = found->second;
    if (const auto gap = when - presence.last; gap >= ShortestGap) {
        presence.gaps.push_back(gap);
        if (presence.gaps.size() > RememberedGaps)
            presence.gaps.pop_front();
    }
    presence.last = std::max(presence.last, when);
    if (presence.version == version)
        return std::nullopt;
    PresenceEvent changed{PresenceEvent::Kind::VersionChanged, address, version, presence.version};
    presence.version = version;
    return changed;
}

QList<PresenceEvent> HeartbeatWatch::silentBy(TimePoint now)
{
    QList<PresenceEvent> gone;
    for (auto entry = present.begin(); entry != present.end();) {
        const Presence& presence = entry->second;
        if (now - presence.last < SilentIntervals * intervalOf(presence)) {
            ++entry;
            continue;
        }
        gone.append({PresenceEvent::Kind::Gone, entry->first, presence.version, {}});
        entry = present.erase(entry);
    }
    return gone;
}

// The median of the recent gaps, the longer of the middle two: once a few gaps are known, a
// heartbeat lost on the way does not stretch the interval, nor does a late one's early successor
// shrink it.
std::chrono::steady_clock::duration HeartbeatWatch::intervalOf(const Presence& presence) const
{
    if (presence.gaps.empty())
        return fallback;
    std::vector<std::chrono::steady_clock::duration> sorted(presence.gaps.cbegin(),
                                                            presence.gaps.cend());
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    return *middle;
}
