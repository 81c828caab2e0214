#pragma once

#include "link/moduleconnection.h"
#include "settings/applysequence.h"
#include "settings/settingvalues.h"

// The serial line of an adapter as the serial port window edits it.
struct SerialSettings
{
    Serial::Parity parity = Serial::NoParity;
    Serial::FlowControl flowControl = Serial::NoFlowControl;
    int baudIndex = -1; // into baudRateItems(); -1 while nothing is selected

    friend bool operator==(const SerialSettings&, const SerialSettings&) = default;
};

// Who opened the serial port window: the main window, or Easy Settings, which goes on with the
// still open connection after the settings were saved.
enum class SerialMode
{
    MainWindow,
    EasySetup
};

// How the serial port window ends.
namespace SerialWindowResult {
inline constexpr int Done = 1; // applied from the main window, or the read failed
inline constexpr int Cancelled = 2;
inline constexpr int EasySetupSaved = 101; // saved, not rebooted, the connection left open
} // namespace SerialWindowResult

// Reads the serial line over the connection the opener left open, and closes it. On failure
// "Failed to read the settings." is shown. A reply that does not fit its layout reads as 9600
// baud without parity and flow control.
bool readSerialSettings(ModuleConnection& connection, SerialSettings& settings);

// Writes the baud rate and the flags, saves them and, from the main window, reboots the adapter
// and says so. Settings the adapter accepted before a failure are not undone; nothing is sent
// after a command that failed.
ApplyResult writeSerialSettings(ModuleConnection& connection, const QString& address,
                                const SerialSettings& settings, SerialMode mode);

// Cancel during Easy Settings: the adapter is rebooted so that it forgets the unsaved settings
// of the access point window.
void rebootAfterCancel(ModuleConnection& connection, const QString& address);
