#include "discovery/devicesearch.h"

#include "discovery/devicegate.h"
#include "link/adaptername.h"
#include "link/deviceprobes.h"
#include "link/replyparsing.h"

DeviceSearch::DeviceSearch(ModuleConnection& connection, NeighbourTable& neighbours,
                           std::uint16_t heartbeatPort)
    : connection(connection), neighbours(neighbours), port(heartbeatPort)
{}

SearchResult DeviceSearch::search()
{
    connection.forgetPassword();
    SearchResult result;
    const std::optional<QList<HeardDevice>> heard = listen(true);
    if (!heard) {
        result.report.heartbeatPortTaken = true;
        return result;
    }
    result.report.stoppedAtListSize = heard->size() >= MaxHeardDevices;
    for (const HeardDevice& device : *heard) {
        if (std::optional<DeviceEntry> row = identify(device, result.report))
            result.devices.append(std::move(*row));
        connection.closeConnection();
    }
    return result;
}

SearchReport DeviceSearch::searchDevices(DeviceList& devices)
{
    devices.clear();
    SearchResult result = search();
    if (!result.devices.isEmpty())
        devices.setEntries(std::move(result.devices));
    return result.report;
}

std::optional<QList<HeardDevice>> DeviceSearch::listen(bool wantVersions)
{
    std::optional<QList<HeardDevice>> heard =
        listenForHeartbeats(wantVersions, connection.charset(), connection.timing(), port);
    portTaken = !heard;
    return heard;
}

LinkResult DeviceSearch::open(const QString& address, SearchReport& report)
{
    const LinkResult opened = connection.openCommandMode(address, true);
    if (connection.lastOpenFailure() == OpenFailure::CommandModeNotSent)
        report.commandModeNotSent.append(address);
    return opened;
}

std::optional<DeviceEntry> DeviceSearch::identify(const HeardDevice& device, SearchReport& report)
{
    const LinkResult opened = open(device.address, report);
    if (opened == Link::PasswordNotAllowed) {
        const std::optional<QString> hardware = lookUpHardwareAddress(device.address);
        if (!hardware)
            return std::nullopt;
        return DeviceEntry{adapterNameWithSuffix(macSuffix(*hardware)), device.address,
                           AccessMode::PassLocked, device.version, *hardware};
    }
    if (opened != Link::Success)
        return std::nullopt;
    const std::optional<QString> mac = readMac();
    if (!mac)
        return std::nullopt;
    return DeviceEntry{adapterNameOfMac(*mac), device.address, accessMode(device.version),
                       device.version, *mac};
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

AccessMode DeviceSearch::accessMode(const QString& version)
{
    const int switchState = probeDipSwitch(connection);
    if (switchState == Probe::DipSwitchOn) {
        return version == QLatin1String(RefusedFirmwareVersion) ? AccessMode::AdHoc
                                                                : AccessMode::AccessPoint;
    }
    if (switchState != Probe::DipSwitchOff)
        return AccessMode::Unknown;
    if (connection.query(QStringLiteral("get wlan")) != Link::Success)
        return AccessMode::Unknown;
    const QString join = findReplyValue(connection.replyText(), QStringLiteral("Join"));
    if (join == u"4")
        return AccessMode::AdHoc;
    if (join == u"7")
        return AccessMode::AccessPoint;
    return AccessMode::Infrastructure;
}

MacSearchResult DeviceSearch::findDeviceByMac(const QString& mac)
{
    MacSearchResult result;
    const std::optional<QList<HeardDevice>> heard = listen(false);
    if (!heard) {
        result.report.heartbeatPortTaken = true;
        return result;
    }
    for (const HeardDevice& device : *heard) {
        if (open(device.address, result.report) == Link::Success) {
            const std::optional<QString> reported = readMac();
            if (reported && *reported == mac)
                result.address = device.address;
        }
        connection.closeConnection();
    }
    return result;
}

std::optional<QString> DeviceSearch::lookUpHardwareAddress(const QString& address)
{
    neighbours.refresh(address, connection.timing().neighbourReplyWait);
    return neighbours.hardwareAddress(address);
}

std::optional<QString> DeviceSearch::lookUpMacSuffix(const QString& address)
{
    const std::optional<QString> hardware = lookUpHardwareAddress(address);
    if (!hardware)
        return std::nullopt;
    return macSuffix(*hardware);
}

QString macSuffix(const QString& hardwareAddress)
{
    // The last octet: the two digits after the last separator, as the table prints them.
    const qsizetype separator = hardwareAddress.lastIndexOf(u':');
    return hardwareAddress.mid(separator + 1, 2);
}
