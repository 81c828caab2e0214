/*
 * Decides whether a measured steady-clock duration fits an asked duration, allowing extra time by
 * a slack that is read from the environment once and then cached. tookAsLongAs first fails
 * anything shorter than asked. Both public checks then send the upper bound through withinSlack,
 * whose failure message reports the measured and asked times and the slack.
 */
#include "support/timingcheck.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

using std::chrono::milliseconds;

namespace {

constexpr milliseconds DefaultSlack{150};

milliseconds slackFromEnvironment()
{
    const char* text = std::getenv("KOV_TEST_TIMING_SLACK_MS");
    if (text == nullptr)
        return DefaultSlack;
    long value = 0;
    const char* end = text + std::strlen(text);
    // Only a fully consumed whole number counts. For example, "200ms" stops parsing before the
    // end, so it falls back to the default just as an absent variable does.
    const auto [last, error] = std::from_chars(text, end, value);
    if (error != std::errc() || last != end)
        return DefaultSlack;
    // The variable can only widen the slack. A value of 50 still gives 150 ms, and 400 gives 400
    // ms.
    return std::max(DefaultSlack, milliseconds(value));
}

double inMilliseconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

testing::AssertionResult withinSlack(std::chrono::steady_clock::duration measured,
                                     milliseconds asked)
{
    if (measured <= asked + timingSlack())
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "took " << inMilliseconds(measured) << " ms, more than the " << asked.count()
           << " ms asked for plus the slack of " << timingSlack().count()
           << " ms (KOV_TEST_TIMING_SLACK_MS widens it)";
}

} // namespace

milliseconds timingSlack()
{
    // The function-local static reads the environment on the first call only, so later changes to
    // the variable have no effect within a run.
    static const milliseconds slack = slackFromEnvironment();
    return slack;
}

testing::AssertionResult tookAsLongAs(std::chrono::steady_clock::duration measured,
                                      milliseconds asked)
{
    if (measured < asked) {
        return testing::AssertionFailure()
               << "took " << inMilliseconds(measured) << " ms, less than the " << asked.count()
               << " ms asked for";
    }
    return withinSlack(measured, asked);
}

testing::AssertionResult tookNoLongerThan(std::chrono::steady_clock::duration measured,
                                          milliseconds asked)
{
    return withinSlack(measured, asked);
}
