#include "easysetup/accesspointapply.h"

#include "resources/texttable.h"

#include <QStringList>

bool applyAccessPoint(ModuleConnection& connection, const QString& address, const QString& ssid,
                      SecurityClass security, const QString& password, EasySetupRecord& record)
{
    record.ssid = ssid;
    QStringList commands = {QStringLiteral("set wlan chan 0"),
                            QStringLiteral("set wlan ssid ") + ssid,
                            QStringLiteral("set ip dhcp 1")};
    if (security == SecurityClass::Wep)
        commands.append(QStringLiteral("set wlan key ") + password);
    else if (security == SecurityClass::Wpa)
        commands.append(QStringLiteral("set wlan phrase ") + password);
    commands.append(QStringLiteral("set opt password 0"));

    bool accepted = connection.openCommandMode(address, false) == Link::Success;
    for (const QString& command : commands) {
        if (!accepted)
            break;
        accepted = connection.sendCommandAwaitAok(command) == Link::Success;
    }
    if (!accepted) {
        connection.closeConnection();
        showWarning(connection.dialogs(), TextId::SaveFailed);
    }
    return accepted;
}
