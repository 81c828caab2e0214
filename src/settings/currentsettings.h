#pragma once

#include "resources/textid.h"
#include "settings/adapterconfiguration.h"

#include <QList>
#include <array>
#include <optional>

// The sixteen values the current settings window shows.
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

using CurrentFieldTexts = std::array<QString, static_cast<std::size_t>(CurrentField::Count)>;

// What the window shows of a configuration read: the values as reported, the password only as
// set or not set, the lease in whole hours.
CurrentFieldTexts currentFieldTexts(const AdapterConfiguration& configuration);
// The fields a query fills.
QList<CurrentField> fieldsOfQuery(SettingsQuery query);
// The label of a field, as the current settings window shows it; "DHCP" has none in the table.
std::optional<TextId> currentFieldLabel(CurrentField field);
