#pragma once

#include "link/moduleconnection.h"
#include "link/outcome.h"

#include <optional>

// Results of probeDipSwitch besides the failure results of the connection.
namespace Probe {
inline constexpr int DipSwitchOn = 20;
inline constexpr int DipSwitchOff = 21;
} // namespace Probe

// Reads DIP switch 1 from the module's pin report; needs the connection in command mode.
int probeDipSwitch(ModuleConnection& connection);
// DIP switch 1 (true: on) from a "show io" reply; nothing when the reply holds no pin report.
std::optional<bool> readDipSwitch1(const ReplyBuffer& reply);

// Probes until DIP switch 1 reads off, asking the user to turn it off after each other reading;
// false after ten readings without that.
bool confirmDipSwitchOff(ModuleConnection& connection);

// Blinks the green LED of the adapter at the address three times. Opens and closes the
// connection. Only the opening can fail: the blinks are not acknowledged.
Outcome blinkLed(ModuleConnection& connection, const QString& address);
