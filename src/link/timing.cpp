#include "link/timing.h"

#include <iterator>
#include <thread>

Timing Timing::scaledBy(double factor) const
{
    // Every field is listed here; a field added to Timing but not here stops the build.
    static constexpr milliseconds Timing::*fields[] = {
        &Timing::connectWait,        &Timing::replyWait,           &Timing::greetingPause,
        &Timing::commandModePause,   &Timing::replyPause,          &Timing::savePause,
        &Timing::rebootPause,        &Timing::dipSwitchRetryPause, &Timing::ledOnTime,
        &Timing::ledOffTime,         &Timing::ledLastOffTime,      &Timing::heartbeatPollPause,
        &Timing::neighbourReplyWait, &Timing::returnWait,          &Timing::returnPollPause,
        &Timing::returnLookPause,    &Timing::dataGreetingQuiet,
    };
    static_assert(sizeof(Timing) == std::size(fields) * sizeof(milliseconds),
                  "scaledBy must scale every field of Timing");
    Timing scaled;
    for (const auto field : fields) {
        scaled.*field = milliseconds(
            static_cast<milliseconds::rep>(static_cast<double>((this->*field).count()) * factor));
    }
    return scaled;
}

void pauseFor(milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}
