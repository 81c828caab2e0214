#pragma once

// What kovsl47-cli tells its caller. The numbers are documented in the manual page; scripts rely
// on them, so they never change.
enum ExitCode : int
{
    ExitDone = 0,
    ExitAdapterFailed = 1, // the adapter refused or failed a step
    ExitUsage = 2,         // a bad command line or value; nothing was sent
    ExitNotFound = 3,      // the adapter was not found or could not be reached
    ExitPassword = 4,      // the password was refused or none could be had
    ExitPortHeld = 5,      // another program holds the heartbeat port
    ExitDipSwitchOn = 6,   // DIP switch 1 stayed on
    ExitBusy = 7,          // another client holds the adapter's data connection
    ExitInterrupted = 130, // SIGINT (Ctrl-C) stopped a write: 128 + the signal, as shells say
    ExitTerminated = 143,  // SIGTERM stopped a write
};
