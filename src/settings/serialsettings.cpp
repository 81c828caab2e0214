#include "settings/serialsettings.h"

#include "link/replyparsing.h"
#include "settings/applysequence.h"
#include "settings/currentsettings.h"

bool readSerialSettings(ModuleConnection& connection, SerialSettings& settings)
{
    const bool received = connection.query(QStringLiteral("get uart")) == Link::Success;
    connection.closeConnection();
    if (!received) {
        showWarning(connection.dialogs(), TextId::ReadFailed);
        return false;
    }
    const UartReply uart = matchUartReply(connection.replyBuffer());
    const unsigned flags = uart.baudrate && uart.flow ? *uart.flow : 0;
    settings.baudIndex =
        uart.baudrate && uart.flow ? baudIndexFor(*uart.baudrate) : Serial::DefaultBaudIndex;
    settings.parity = parityFromFlags(flags);
    settings.flowControl = flowControlFromFlags(flags);
    return true;
}

ApplyResult writeSerialSettings(ModuleConnection& connection, const QString& address,
                                const SerialSettings& settings, SerialMode mode)
{
    const QString flags = serialFlagsText(settings.parity, settings.flowControl);
    const QString baudrate =
        baudRateItems().value(settings.baudIndex, baudRateItems()[Serial::DefaultBaudIndex]);
    if (connection.openCommandMode(address, false) != Link::Success)
        return ApplyResult::NotOpened;

    const bool saved =
        connection.sendCommandAwaitAok(QStringLiteral("set uart baud ") + baudrate) ==
            Link::Success &&
        connection.sendCommandAwaitAok(QStringLiteral("set uart flow ") + flags) == Link::Success &&
        saveSettings(connection);
    if (saved && mode == SerialMode::EasySetup)
        return ApplyResult::Saved;
    return rebootAndReport(connection, saved);
}

void rebootAfterCancel(ModuleConnection& connection, const QString& address)
{
    if (connection.openCommandMode(address, false) != Link::Success)
        return;
    connection.sendLine(QStringLiteral("reboot"));
    connection.closeConnection();
}
