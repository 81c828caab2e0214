#pragma once

#include <chrono>

using std::chrono::milliseconds;

// Every fixed pause and timeout of the program. The defaults are the values the adapters are
// known to work with; tests may scale them down, the program never does.
struct Timing
{
    milliseconds connectWait{20000};        // longest wait for a TCP connect
    milliseconds replyWait{20000};          // longest wait for any reply
    milliseconds greetingPause{1000};       // for the module's greeting after connecting
    milliseconds commandModePause{250};     // before and after "$$$"
    milliseconds replyPause{300};           // between a command and the wait for its reply
    milliseconds savePause{1500};           // between "save" and the wait for its reply
    milliseconds rebootPause{1500};         // after "reboot" of the switch-over, before closing
    milliseconds dipSwitchRetryPause{2000}; // after the DIP switch window, before the next probe
    milliseconds ledOnTime{1000};
    milliseconds ledOffTime{1000};
    milliseconds ledLastOffTime{300};
    milliseconds heartbeatPollPause{500};  // after a poll of the heartbeat socket found nothing
    milliseconds neighbourReplyWait{1000}; // for the echo reply before the neighbour table is read
    milliseconds returnWait{120000};       // longest wait for an adapter to return from a reboot
    milliseconds returnPollPause{250};     // after a verifying read cut short, before looking again
    // Between two looks for a restarting adapter; ours, not the adapter's. A look is only a
    // connect, which an adapter that is away refuses or leaves unanswered without any pause of
    // ours: looking often costs little and finds the adapter within this pause of its return.
    milliseconds returnLookPause{25};
    // On the data connection, how long the module must stay quiet after its first bytes before
    // the opening takes all it said (greeting, client string) as said. Ours: the command
    // connection waits the whole greeting pause, the data connection only until the module is
    // done, so that data flows again soon after an adapter's return.
    milliseconds dataGreetingQuiet{250};

    Timing scaledBy(double factor) const;
};

void pauseFor(milliseconds duration);

// The module's guard time on the data connection: "$$$" sent after this much quiet, with no more
// than this between its bytes, puts the module into command mode. It is the module's own and so
// is never scaled, not even by tests.
inline constexpr milliseconds DataModeGuard{250};
// How far apart, from the first of them, the console sends the "$" of a "$$$" it keeps from
// entering command mode: the guard time and room for the network to delay the first. Ours.
inline constexpr milliseconds DollarSpacing{350};
