#pragma once

#include "discovery/devicelist.h"
#include "discovery/heartbeatlistener.h"
#include "link/moduleconnection.h"
#include "platform/neighbourtable.h"

#include <QStringList>
#include <algorithm>
#include <atomic>
#include <functional>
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
    QStringList unidentified; // heard but not identified, in the order heard
    SearchReport report;
};

// How far a search has come.
struct SearchProgress
{
    qsizetype identified = 0; // senders whose identification has ended, identified or not
    qsizetype heard = 0;
    bool listening = true; // the listen goes on: more senders may come
};

// An adapter looked for by its MAC text.
struct MacSearchResult
{
    std::optional<QString> address; // where it answered from; the last one when several did
    SearchReport report;
};

// The last octet of a hardware address as the neighbour table prints it.
QString macSuffix(const QString& hardwareAddress);

// The search for adapters: listens for their heartbeats and identifies each sender without ever
// asking the user for a password. By default each sender is identified as soon as it is first
// heard, while the listen goes on, up to jobs at once, each over a command connection of its own
// with the port, pauses and charset of the search's connection. One at a time, the search
// listens first and then identifies the senders one after the other over its connection.
class DeviceSearch
{
public:
    static constexpr int DefaultJobs = 8;
    // Called from the listening thread and from the identifying ones, never two calls at once.
    using ProgressCallback = std::function<void(const SearchProgress&)>;

    DeviceSearch(ModuleConnection& connection, NeighbourTable& neighbours,
                 std::uint16_t heartbeatPort = DefaultHeartbeatPort);

    // May be set while another thread searches: it takes effect from the next search.
    void setOneAtATime(bool on) { serial = on; }
    bool oneAtATime() const { return serial; }
    // At least 1; only while the search identifies as it listens.
    void setJobs(int count) { jobs = std::max(count, 1); }
    void setProgress(ProgressCallback callback) { progress = std::move(callback); }

    // Listens and identifies every adapter heard. Forgets the password of the connection first.
    SearchResult search();
    // The same with the listen ending by the limits. The list size limit of the report is that
    // of the limits' maxSenders.
    SearchResult search(const ListenLimits& limits);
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
    std::optional<QList<HeardDevice>> listen(bool wantVersions, const ListenLimits& limits = {});
    SearchResult searchOneAtATime(const ListenLimits& limits);
    SearchResult searchWhileListening(const ListenLimits& limits);
    MacSearchResult findOneAtATime(const QString& mac);
    MacSearchResult findWhileListening(const QString& mac);
    void tell(const SearchProgress& state) const;
    LinkResult open(const QString& address, SearchReport& report);
    std::optional<QString> readMac();
    AccessMode accessMode(const QString& version);

    ModuleConnection& connection;
    NeighbourTable& neighbours;
    std::uint16_t port;
    bool portTaken = false;
    std::atomic<bool> serial = false;
    int jobs = DefaultJobs;
    ProgressCallback progress;
};
