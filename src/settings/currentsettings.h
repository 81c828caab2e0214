#pragma once

#include "link/moduleconnection.h"

#include <QString>
#include <functional>

// The sixteen values the current settings window shows, in the order the read works them out.
enum class CurrentField
{
    FirmwareVersion,
    Dhcp,
    IpAddress,
    SubnetMask,
    DefaultGateway,
    Ssid,
    Baudrate,
    FlowControl,
    Password,
    UartConnectString,
    UartDisconnectString,
    ClientConnectString,
    ReceiveSize,
    TerminateCharacter,
    FlushTimer,
    LeaseTime,
    Count
};

// Receives each display text as soon as the read has worked it out.
using ShowCurrentField = std::function<void(CurrentField field, const QString& text)>;

// Reads every setting of the adapter at the address over one command connection, with the
// queries "ver", "get ip", "get wlan", "get uart", "get opt", "get comm" and "get dns". On any
// failure the connection is closed and "Failed to read the settings." is shown; fields handed
// over before then keep their texts. Nothing is ever written to the adapter.
bool readCurrentSettings(ModuleConnection& connection, const QString& address,
                         const ShowCurrentField& show);
