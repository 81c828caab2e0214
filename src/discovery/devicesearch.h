#pragma once

#include "discovery/devicelist.h"
#include "discovery/easysetuprecord.h"
#include "discovery/heartbeatlistener.h"
#include "link/moduleconnection.h"
#include "platform/neighbourtable.h"

#include <optional>

// The search for adapters: listens for their heartbeats, then identifies each sender over the
// command connection without ever asking the user for a password.
class DeviceSearch
{
public:
    DeviceSearch(ModuleConnection& connection, NeighbourTable& neighbours,
                 std::uint16_t heartbeatPort = DefaultHeartbeatPort);

    // Empties the list and refills it with the adapters identified. Clears the name and the
    // password of the selected device first. When the heartbeat port is held by another
    // program, says so and leaves the list empty.
    void searchDevices(DeviceList& devices);
    // Finds the adapter whose "get mac" reply carries exactly this MAC text; its address goes to
    // the record (the last one, when several match). Leaves the list empty. Says so, too, when
    // the heartbeat port is held by another program.
    bool findDeviceByMac(const QString& mac, DeviceList& devices, EasySetupRecord& record);
    // Whether the last search or look-up could not listen because the heartbeat port is held by
    // another program. Whoever searches again at once can leave it, as nothing can be heard.
    bool heartbeatPortTaken() const { return portTaken; }

    // The row of one heard adapter; nothing when it cannot be identified.
    std::optional<DeviceEntry> identify(const HeardDevice& device);
    // The name suffix of a password-protected adapter, from the PC's neighbour table.
    std::optional<QString> lookUpMacSuffix(const QString& address);

private:
    // The senders heard; nothing, after the user has been told, when the port cannot be bound.
    std::optional<QList<HeardDevice>> listen(bool wantVersions);
    std::optional<QString> readMac();
    QString accessMode(const QString& version);

    ModuleConnection& connection;
    NeighbourTable& neighbours;
    std::uint16_t heartbeatPort;
    bool portTaken = false;
};
