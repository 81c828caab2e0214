#pragma once

#include "link/moduleconnection.h"
#include "link/outcome.h"
#include "settings/adapterconfiguration.h"
#include "settings/settingvalues.h"

#include <QList>
#include <optional>

// The adapter's serial line.
struct SerialLine
{
    int baudRate = 9600;
    Serial::Parity parity = Serial::NoParity;
    Serial::FlowControl flowControl = Serial::NoFlowControl;

    friend bool operator==(const SerialLine&, const SerialLine&) = default;
};

// What the serial port window shows of a configuration read: the rate and flags reported, or
// 9600 baud without parity and flow control when the reply did not fit its layout.
SerialLine serialLineOf(const AdapterConfiguration& configuration);

// The rates of the serial port window's list for a rate read: the offered rates, then the rate
// read when it is none of them, so that it can stay as it is.
QList<int> baudRateChoices(int rateRead);

// Who writes the serial line: the serial port window from the main window saves and reboots;
// Easy Settings saves and goes on with the still open connection.
enum class SerialMode
{
    MainWindow,
    EasySetup
};

// Reads the serial line over a connection already in command mode, and closes it.
ConfigurationRead readSerialLine(ModuleConnection& connection);

// Writes the baud rate and the flags, saves them and, from the main window, reboots the adapter.
// A rate the adapter does not offer is refused before anything is sent, unless it is the rate
// read from the adapter (rateRead), which goes back as it is. Settings the adapter accepted
// before a failure are not undone; nothing is sent after a command that failed. Saved in Easy
// Settings mode, the connection stays open in command mode; otherwise it is closed.
Outcome writeSerialLine(ModuleConnection& connection, const QString& address,
                        const SerialLine& line, SerialMode mode,
                        std::optional<int> rateRead = std::nullopt);

// The serial line's commands over a connection in command mode, stopping at the first that is not
// acknowledged.
bool sendSerialLine(ModuleConnection& connection, const SerialLine& line, Outcome& outcome);

// Cancel during Easy Settings: the adapter is rebooted so that it forgets the unsaved settings of
// the access point step.
Outcome rebootAfterCancel(ModuleConnection& connection, const QString& address);
