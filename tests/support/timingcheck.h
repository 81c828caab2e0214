#pragma once

#include <chrono>
#include <gtest/gtest.h>

// Timing checks shared by the tests. A measured duration is never shorter than the one asked
// for: every pause and wait of the program and the simulator is a lower bound. It may be longer
// by the slack: 150 ms by default, what a loaded two-core machine running a sanitizer build
// needs for a thread to be woken and scheduled; the environment variable
// KOV_TEST_TIMING_SLACK_MS widens it (a value below the default, or one that is not a whole
// number of milliseconds, leaves the default).
std::chrono::milliseconds timingSlack();

// At least `asked`, and at most `asked` plus the slack.
testing::AssertionResult tookAsLongAs(std::chrono::steady_clock::duration measured,
                                      std::chrono::milliseconds asked);
// At most `asked` plus the slack, for a duration between two notes that may each be taken late,
// so that it can come out shorter than what lay between the events.
testing::AssertionResult tookNoLongerThan(std::chrono::steady_clock::duration measured,
                                          std::chrono::milliseconds asked);
