#include "settings/currentsettings.h"

#include "link/replyparsing.h"
#include "resources/texttable.h"
#include "settings/settingvalues.h"

namespace {

using Field = CurrentField;

void showVersion(const QString& reply, const ShowCurrentField& show)
{
    show(Field::FirmwareVersion, versionFromVerReply(reply));
}

void showAddresses(const QString& reply, const ShowCurrentField& show)
{
    show(Field::Dhcp, findReplyValue(reply, QStringLiteral("DHCP")));
    show(Field::IpAddress, addressWithoutPort(findReplyValue(reply, QStringLiteral("IP"))));
    show(Field::SubnetMask, findReplyValue(reply, QStringLiteral("NM")));
    show(Field::DefaultGateway, findReplyValue(reply, QStringLiteral("GW")));
}

void showNetwork(const QString& reply, const ShowCurrentField& show)
{
    show(Field::Ssid, findReplyValue(reply, QStringLiteral("SSID")));
}

void showSerialLine(const ReplyBuffer& reply, const ShowCurrentField& show)
{
    // A reply that does not fit its layout leaves both fields empty.
    const UartReply uart = matchUartReply(reply);
    show(Field::Baudrate, uart.baudrate ? QString::number(*uart.baudrate) : QString());
    QString flow;
    if (uart.flow)
        flow =
            text(flowControlFromFlags(*uart.flow) == Serial::HardwareFlowControl ? TextId::Hardware
                                                                                 : TextId::None);
    show(Field::FlowControl, flow);
}

void showPassword(const QString& reply, const ShowCurrentField& show)
{
    // The password itself is never shown.
    const bool set = !findReplyValue(reply, QStringLiteral("Password")).isEmpty();
    show(Field::Password, text(set ? TextId::Set : TextId::NotSet));
}

void showConnectionStrings(const QString& reply, const ShowCurrentField& show)
{
    show(Field::UartConnectString, stringOrNotSet(findReplyValue(reply, QStringLiteral("OPEN"))));
    show(Field::UartDisconnectString,
         stringOrNotSet(findReplyValue(reply, QStringLiteral("CLOSE"))));
    show(Field::ClientConnectString,
         stringOrNotSet(findReplyValue(reply, QStringLiteral("REMOTE"))));
    show(Field::ReceiveSize, findReplyValue(reply, QStringLiteral("FlushSize")));
    show(Field::TerminateCharacter,
         terminateCharacterText(findReplyValue(reply, QStringLiteral("MatchChar"))));
    show(Field::FlushTimer, findReplyValue(reply, QStringLiteral("FlushTimer")));
}

void showLease(const QString& reply, const ShowCurrentField& show)
{
    show(Field::LeaseTime, leaseHoursText(findReplyValue(reply, QStringLiteral("Lease"))));
}

} // namespace

bool readCurrentSettings(ModuleConnection& connection, const QString& address,
                         const ShowCurrentField& show)
{
    if (connection.openCommandMode(address, false) != Link::Success) {
        showWarning(connection.dialogs(), TextId::ReadFailed);
        return false;
    }
    const auto fromText = [&](void (*fill)(const QString&, const ShowCurrentField&)) {
        return [&connection, &show, fill] { fill(connection.replyText(), show); };
    };
    const std::pair<const char*, std::function<void()>> queries[] = {
        {"ver", fromText(showVersion)},
        {"get ip", fromText(showAddresses)},
        {"get wlan", fromText(showNetwork)},
        {"get uart", [&] { showSerialLine(connection.replyBuffer(), show); }},
        {"get opt", fromText(showPassword)},
        {"get comm", fromText(showConnectionStrings)},
        {"get dns", fromText(showLease)},
    };
    for (const auto& [query, fill] : queries) {
        if (connection.query(QLatin1String(query)) != Link::Success) {
            connection.closeConnection();
            showWarning(connection.dialogs(), TextId::ReadFailed);
            return false;
        }
        fill();
    }
    connection.closeConnection();
    return true;
}
