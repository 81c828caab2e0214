#pragma once

#include "discovery/devicelist.h"
#include "discovery/heartbeatlistener.h"
#include "link/moduleconnection.h"
#include "platform/neighbourtable.h"

#include <QStringList>
#include <optional>

// What kept a search from hearing or asking adapters.
struct SearchReport
{
    // Another program holds the heartbeat port: nothing could be heard.
    bool heartbeatPortTaken = false;
    // The adapters at these addresses could not be sent "$$$" to enter command mode.
    QStringList commandModeNotSent;
    // The listen ended at MaxHeardDevices senders, the most the device list holds: more adapters
    // may be on the network than were looked at.
    bool stoppedAtListSize = false;
};

// The adapters one search identified, in the order they were first heard.
struct SearchResult
{
    QList<DeviceEntry> devices;
    SearchReport report;
};

// An adapter looked for by its MAC text.
struct MacSearchResult
{
    std::optional<QString> address; // where it answered from; the last one when several did
    SearchReport report;
};

// The last octet of a hardware address as the neighbour table prints it.
QString macSuffix(const QString& hardwareAddress);

// The search for adapters: listens for their heartbeats, then identifies each sender over the
// command connection without ever asking the user for a password.
class DeviceSearch
{
public:
    DeviceSearch(ModuleConnection& connection, NeighbourTable& neighbours,
                 std::uint16_t heartbeatPort = DefaultHeartbeatPort);

    // Listens, then identifies every adapter heard, one after the other. Forgets the password of
    // the connection first.
    SearchResult search();
    // The search for the device list: empties the list, searches and fills it.
    SearchReport searchDevices(DeviceList& devices);
    // Finds the adapter whose "get mac" reply carries exactly this MAC text.
    MacSearchResult findDeviceByMac(const QString& mac);
    // Whether the last search or look-up could not listen because the heartbeat port is held by
    // another program. Whoever searches again at once can leave it, as nothing can be heard.
    bool heartbeatPortTaken() const { return portTaken; }
    std::uint16_t heartbeatPort() const { return port; }

    // The row of one heard adapter; nothing when it cannot be identified.
    std::optional<DeviceEntry> identify(const HeardDevice& device, SearchReport& report);
    // The name suffix of a password-protected adapter, from the PC's neighbour table.
    std::optional<QString> lookUpMacSuffix(const QString& address);
    // The hardware address the PC's neighbour table holds for the address.
    std::optional<QString> lookUpHardwareAddress(const QString& address);

private:
    // The senders heard; nothing when the port cannot be bound.
    std::optional<QList<HeardDevice>> listen(bool wantVersions);
    LinkResult open(const QString& address, SearchReport& report);
    std::optional<QString> readMac();
    AccessMode accessMode(const QString& version);

    ModuleConnection& connection;
    NeighbourTable& neighbours;
    std::uint16_t port;
    bool portTaken = false;
};
