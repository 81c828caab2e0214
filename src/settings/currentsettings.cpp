/*
 * Turns a configuration that was read into the texts of the current settings window. It also says
 * which fields each query fills and what label each field has. currentFieldTexts writes one array
 * slot per field, indexed by the enum value. fieldsOfQuery names the slots a query answers, and
 * currentFieldLabel names their labels. When the baud rate, flow control, receive size or flush
 * timer was not reported, its slot is left as an empty string.
 */
#include "settings/currentsettings.h"

#include "resources/texttable.h"
#include "settings/settingvalues.h"

CurrentFieldTexts currentFieldTexts(const AdapterConfiguration& c)
{
    CurrentFieldTexts texts;
    // The enum value cast to size_t is the slot. Count sizes the array, so every field before
    // Count has a slot.
    const auto set = [&texts](CurrentField field, const QString& shown) {
        texts[static_cast<std::size_t>(field)] = shown;
    };
    set(CurrentField::FirmwareVersion, c.firmwareVersion);
    set(CurrentField::Dhcp, c.dhcp ? QStringLiteral("ON") : QStringLiteral("OFF"));
    set(CurrentField::IpAddress, c.address);
    set(CurrentField::SubnetMask, c.netmask);
    set(CurrentField::DefaultGateway, c.gateway);
    set(CurrentField::Ssid, c.ssid);
    set(CurrentField::Baudrate, c.baudRate ? QString::number(*c.baudRate) : QString());
    // When no flow control was reported, the slot is never written and stays empty. Any reported
    // value other than hardware flow control shows as the None text.
    if (c.flowControl) {
        set(CurrentField::FlowControl,
            text(*c.flowControl == Serial::HardwareFlowControl ? TextId::Hardware : TextId::None));
    }
    // The password itself is never shown.
    set(CurrentField::Password, text(c.password ? TextId::Set : TextId::NotSet));
    set(CurrentField::UartConnectString, stringOrNotSet(c.connectString));
    set(CurrentField::UartDisconnectString, stringOrNotSet(c.disconnectString));
    set(CurrentField::ClientConnectString, stringOrNotSet(c.clientConnectString));
    set(CurrentField::ReceiveSize, c.receiveSize ? QString::number(*c.receiveSize) : QString());
    set(CurrentField::TerminateCharacter, terminateCharacterText(c.terminateCharacter));
    set(CurrentField::FlushTimer, c.flushTimer ? QString::number(*c.flushTimer) : QString());
    set(CurrentField::LeaseTime, leaseHoursText(c.leaseSeconds));
    return texts;
}

QList<CurrentField> fieldsOfQuery(SettingsQuery query)
{
    using F = CurrentField;
    // Each list keeps the enum order of the fields. For example, Addresses gives DHCP, then IP
    // address, subnet mask and gateway.
    switch (query) {
    case SettingsQuery::Version:
        return {F::FirmwareVersion};
    case SettingsQuery::Addresses:
        return {F::Dhcp, F::IpAddress, F::SubnetMask, F::DefaultGateway};
    case SettingsQuery::Network:
        return {F::Ssid};
    case SettingsQuery::SerialLine:
        return {F::Baudrate, F::FlowControl};
    case SettingsQuery::Options:
        return {F::Password};
    case SettingsQuery::Connections:
        return {F::UartConnectString, F::UartDisconnectString, F::ClientConnectString,
                F::ReceiveSize,       F::TerminateCharacter,   F::FlushTimer};
    case SettingsQuery::Lease:
        return {F::LeaseTime};
    // The MAC query fills no field of this window. It falls through to the empty list, as does any
    // value the switch does not name.
    case SettingsQuery::Mac:
        break;
    }
    return {};
}

std::optional<TextId> currentFieldLabel(CurrentField field)
{
    switch (field) {
    case CurrentField::FirmwareVersion:
        return TextId::FirmwareVersion;
    // DHCP is the only field without a label, so callers get nullopt for it.
    case CurrentField::Dhcp:
        return std::nullopt;
    case CurrentField::IpAddress:
        return TextId::IpAddress;
    case CurrentField::SubnetMask:
        return TextId::SubnetMask;
    case CurrentField::DefaultGateway:
        return TextId::DefaultGateway;
    case CurrentField::Ssid:
        return TextId::DestinationSsid;
    case CurrentField::Baudrate:
        return TextId::Baudrate;
    case CurrentField::FlowControl:
        return TextId::FlowControl;
    case CurrentField::Password:
        return TextId::Password;
    case CurrentField::UartConnectString:
        return TextId::UartSendOnTcpConnect;
    case CurrentField::UartDisconnectString:
        return TextId::UartSendOnTcpDisconnect;
    case CurrentField::ClientConnectString:
        return TextId::ClientSendOnTcpConnect;
    case CurrentField::ReceiveSize:
        return TextId::SerialDataReceiveSize;
    case CurrentField::TerminateCharacter:
        return TextId::SerialTerminateCharacter;
    case CurrentField::FlushTimer:
        return TextId::SerialBufferFlushTimer;
    case CurrentField::LeaseTime:
        return TextId::DhcpLeaseTime;
    // Count is not a field. It, and any value outside the enum, ends at nullopt below.
    case CurrentField::Count:
        break;
    }
    return std::nullopt;
}
