#include "discovery/heartbeatwatch.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// One step of a watch: a heartbeat from the address at the time, or without an address a look
// for the silent adapters; and the events the step gives, as the command line prints them.
struct Step
{
    int at; // milliseconds from the start
    const char* address;
    const char* version;
    std::vector<std::string> events;
};

struct WatchCase
{
    const char* name;
    std::vector<Step> steps;
};

constexpr milliseconds Fallback = 1000ms;
const char* const Look = nullptr;

std::string shown(const PresenceEvent& event)
{
    std::string text =
        presenceEventName(event.kind).toStdString() + ' ' + event.address.toStdString() + ' ';
    if (event.kind == PresenceEvent::Kind::VersionChanged)
        text += event.previousVersion.toStdString() + " -> ";
    return text + event.version.toStdString();
}

std::vector<std::string> shown(const QList<PresenceEvent>& events)
{
    std::vector<std::string> texts;
    for (const PresenceEvent& event : events)
        texts.push_back(shown(event));
    return texts;
}

} // namespace

TEST(HeartbeatWatchTest, adaptersAppearGoAndChangeVersionAsTheirHeartbeatsSay)
{
    const WatchCase cases[] = {
        {"goneOnlyAfterThreeIntervals",
         {{0, "127.0.0.2", "4.00", {"appeared 127.0.0.2 4.00"}},
          {100, "127.0.0.2", "4.00", {}},
          {200, "127.0.0.2", "4.00", {}},
          {499, Look, nullptr, {}},
          {500, Look, nullptr, {"gone 127.0.0.2 4.00"}},
          {900, Look, nullptr, {}}}},
        {"theFallbackStandsInUntilTheSecondHeartbeat",
         {{0, "127.0.0.2", "4.00", {"appeared 127.0.0.2 4.00"}},
          {2999, Look, nullptr, {}},
          {3000, Look, nullptr, {"gone 127.0.0.2 4.00"}}}},
        {"aGoneAdapterAppearsAgainAndItsIntervalIsLearntAnew",
         {{0, "127.0.0.2", "4.00", {"appeared 127.0.0.2 4.00"}},
          {100, "127.0.0.2", "4.00", {}},
          {400, Look, nullptr, {"gone 127.0.0.2 4.00"}},
          {450, "127.0.0.2", "4.00", {"appeared 127.0.0.2 4.00"}},
          {3449, Look, nullptr, {}},
          {3450, Look, nullptr, {"gone 127.0.0.2 4.00"}}}},
        {"aNewVersionGivesTheOldAndTheNewOnce",
         {{0, "127.0.0.2", "4.00", {"appeared 127.0.0.2 4.00"}},
          {100, "127.0.0.2", "4.41", {"version-changed 127.0.0.2 4.00 -> 4.41"}},
          {200, "127.0.0.2", "4.41", {}},
          {300, "127.0.0.2", "4.00", {"version-changed 127.0.0.2 4.41 -> 4.00"}},
          {600, Look, nullptr, {"gone 127.0.0.2 4.00"}}}},
        {"eachAdapterHasItsOwnInterval",
         {{0, "127.0.0.2", "4.00", {"appeared 127.0.0.2 4.00"}},
          {0, "127.0.0.3", "2.38", {"appeared 127.0.0.3 2.38"}},
          {100, "127.0.0.2", "4.00", {}},
          {200, "127.0.0.2", "4.00", {}},
          {500, Look, nullptr, {"gone 127.0.0.2 4.00"}},
          {2999, Look, nullptr, {}},
          {3000, Look, nullptr, {"gone 127.0.0.3 2.38"}}}},
        {"everySilentAdapterGoesInOneLook",
         {{0, "127.0.0.9", "", {"appeared 127.0.0.9 "}},
          {10, "127.0.0.10", "", {"appeared 127.0.0.10 "}},
          {5000, Look, nullptr, {"gone 127.0.0.10 ", "gone 127.0.0.9 "}}}},
        {"aHeartbeatHeardTwiceAtOnceIsNoInterval",
         {{0, "127.0.0.2", "4.00", {"appeared 127.0.0.2 4.00"}},
          {0, "127.0.0.2", "4.00", {}},
          {100, "127.0.0.2", "4.00", {}},
          {100, "127.0.0.2", "4.00", {}},
          {399, Look, nullptr, {}},
          {400, Look, nullptr, {"gone 127.0.0.2 4.00"}}}},
        {"heartbeatsLostOnTheWayDoNotStretchTheInterval",
         {{0, "127.0.0.2", "4.00", {"appeared 127.0.0.2 4.00"}},
          {100, "127.0.0.2", "4.00", {}},
          {200, "127.0.0.2", "4.00", {}},
          {300, "127.0.0.2", "4.00", {}},
          {900, "127.0.0.2", "4.00", {}},
          {1199, Look, nullptr, {}},
          {1200, Look, nullptr, {"gone 127.0.0.2 4.00"}}}},
        {"anAdapterThatSlowsDownIsFollowed",
         {{0, "127.0.0.2", "4.00", {"appeared 127.0.0.2 4.00"}},
          {100, "127.0.0.2", "4.00", {}},
          {200, "127.0.0.2", "4.00", {}},
          {300, "127.0.0.2", "4.00", {}},
          {1300, "127.0.0.2", "4.00", {}},
          {2300, "127.0.0.2", "4.00", {}},
          {3300, "127.0.0.2", "4.00", {}},
          {4300, "127.0.0.2", "4.00", {}},
          {7299, Look, nullptr, {}},
          {7300, Look, nullptr, {"gone 127.0.0.2 4.00"}}}},
    };
    const HeartbeatWatch::TimePoint start = HeartbeatWatch::TimePoint{} + 1h;
    for (const WatchCase& watchCase : cases) {
        SCOPED_TRACE(watchCase.name);
        HeartbeatWatch watch(Fallback);
        for (const Step& step : watchCase.steps) {
            SCOPED_TRACE("at " + std::to_string(step.at) + " ms");
            const HeartbeatWatch::TimePoint when = start + milliseconds(step.at);
            std::vector<std::string> events;
            if (step.address) {
                if (const std::optional<PresenceEvent> event =
                        watch.heard(QString::fromLatin1(step.address),
                                    QString::fromLatin1(step.version), when)) {
                    events.push_back(shown(*event));
                }
            } else {
                events = shown(watch.silentBy(when));
            }
            EXPECT_EQ(events, step.events);
        }
    }
}
