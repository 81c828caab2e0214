#include "easysetup/switchover.h"

#include "link/deviceprobes.h"
#include "link/replyparsing.h"
#include "settings/applysequence.h"
#include "settings/currentsettings.h"

namespace {

constexpr int RediscoveryAttempts = 10;

bool sendSwitchCommands(ModuleConnection& connection, EasySetupRecord& record)
{
    if (connection.query(QStringLiteral("get mac")) != Link::Success)
        return false;
    const std::optional<QByteArray> mac = matchMacReply(connection.replyBuffer());
    if (!mac)
        return false;
    record.mac = connection.charset().decode(*mac);
    if (!confirmDipSwitchOff(connection))
        return false;
    if (connection.sendCommandAwaitAok(QStringLiteral("set wlan join 1")) != Link::Success)
        return false;
    if (!saveSettings(connection))
        return false;
    if (connection.sendLine(QStringLiteral("reboot")) != Link::Success)
        return false;
    pauseFor(connection.timing().rebootPause);
    return true;
}

} // namespace

bool switchToInfrastructure(ModuleConnection& connection, EasySetupRecord& record)
{
    const bool switched = sendSwitchCommands(connection, record);
    connection.closeConnection();
    return switched;
}

bool rediscoverDevice(DeviceSearch& search, DeviceList& devices, EasySetupRecord& record,
                      const std::function<void(int progress)>& setProgress)
{
    for (int attempt = 1; attempt <= RediscoveryAttempts; ++attempt) {
        if (search.findDeviceByMac(record.mac, devices, record))
            return true;
        setProgress(10 * attempt);
        // Another program holds the heartbeat port: no attempt can hear anything, and the user
        // has been told once already.
        if (search.heartbeatPortTaken())
            return false;
    }
    return false;
}
