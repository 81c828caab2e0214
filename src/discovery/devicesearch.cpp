#include "discovery/devicesearch.h"

#include "discovery/devicegate.h"
#include "link/adaptername.h"
#include "link/deviceprobes.h"
#include "link/replyparsing.h"
#include "resources/texttable.h"

DeviceSearch::DeviceSearch(ModuleConnection& connection, NeighbourTable& neighbours,
                           std::uint16_t heartbeatPort)
    : connection(connection), neighbours(neighbours), heartbeatPort(heartbeatPort)
{}

void DeviceSearch::searchDevices(DeviceList& devices)
{
    devices.clear();
    SelectedDevice& selected = connection.selectedDevice();
    selected.name.clear();
    selected.password.clear();

    const std::optional<QList<HeardDevice>> heard = listen(true);
    if (!heard)
        return;
    QList<DeviceEntry> rows;
    for (const HeardDevice& device : *heard) {
        if (std::optional<DeviceEntry> row = identify(device))
            rows.append(std::move(*row));
        connection.closeConnection();
    }
    if (!rows.isEmpty())
        devices.setEntries(std::move(rows));
}

std::optional<QList<HeardDevice>> DeviceSearch::listen(bool wantVersions)
{
    std::optional<QList<HeardDevice>> heard =
        listenForHeartbeats(wantVersions, connection.charset(), connection.timing(), heartbeatPort);
    portTaken = !heard;
    if (portTaken) {
        // The text keeps the placeholder of a formatted string, filled in with the port.
        connection.dialogs().showMessage(
            text(TextId::HeartbeatPortTaken)
                .replace(QLatin1String("%d"), QString::number(heartbeatPort)),
            MessageStyle::Warning);
    }
    return heard;
}

std::optional<DeviceEntry> DeviceSearch::identify(const HeardDevice& device)
{
    const LinkResult opened = connection.openCommandMode(device.address, true);
    if (opened == Link::PasswordNotAllowed) {
        const std::optional<QString> suffix = lookUpMacSuffix(device.address);
        if (!suffix)
            return std::nullopt;
        return DeviceEntry{adapterNameWithSuffix(*suffix), device.address, text(TextId::PassLocked),
                           device.version};
    }
    if (opened != Link::Success)
        return std::nullopt;
    const std::optional<QString> mac = readMac();
    if (!mac)
        return std::nullopt;
    return DeviceEntry{adapterNameOfMac(*mac), device.address, accessMode(device.version),
                       device.version};
}

std::optional<QString> DeviceSearch::readMac()
{
    if (connection.query(QStringLiteral("get mac")) != Link::Success)
        return std::nullopt;
    const std::optional<QByteArray> mac = matchMacReply(connection.replyBuffer());
    if (!mac)
        return std::nullopt;
    return connection.charset().decode(*mac);
}

QString DeviceSearch::accessMode(const QString& version)
{
    const int switchState = probeDipSwitch(connection);
    if (switchState == Probe::DipSwitchOn) {
        return version == QLatin1String(RefusedFirmwareVersion) ? text(TextId::AdHoc)
                                                                : text(TextId::AccessPoint);
    }
    if (switchState != Probe::DipSwitchOff)
        return {};
    if (connection.query(QStringLiteral("get wlan")) != Link::Success)
        return {};
    const QString join = findReplyValue(connection.replyText(), QStringLiteral("Join"));
    if (join == u"4")
        return text(TextId::AdHoc);
    if (join == u"7")
        return text(TextId::AccessPoint);
    return text(TextId::Infrastructure);
}

bool DeviceSearch::findDeviceByMac(const QString& mac, DeviceList& devices, EasySetupRecord& record)
{
    devices.clear();
    const std::optional<QList<HeardDevice>> heard = listen(false);
    if (!heard)
        return false;
    bool found = false;
    for (const HeardDevice& device : *heard) {
        if (connection.openCommandMode(device.address, true) == Link::Success) {
            const std::optional<QString> reported = readMac();
            if (reported && *reported == mac) {
                record.newAddress = device.address;
                found = true;
            }
        }
        connection.closeConnection();
    }
    return found;
}

std::optional<QString> DeviceSearch::lookUpMacSuffix(const QString& address)
{
    neighbours.refresh(address, connection.timing().neighbourReplyWait);
    const std::optional<QString> hardware = neighbours.hardwareAddress(address);
    if (!hardware)
        return std::nullopt;
    // The last octet: the two digits after the last separator, as the table prints them.
    const qsizetype separator = hardware->lastIndexOf(u':');
    return hardware->mid(separator + 1, 2);
}
