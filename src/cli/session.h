#pragma once

#include "cli/clidialogs.h"
#include "discovery/devicelist.h"
#include "discovery/devicesearch.h"
#include "discovery/heartbeatlistener.h"
#include "link/adaptername.h"
#include "link/moduleconnection.h"
#include "link/selecteddevice.h"
#include "link/timing.h"
#include "platform/localecharset.h"
#include "platform/neighbourtable.h"
#include "settings/pendingrestarts.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// Where kovsl47-cli finds the adapters. The defaults are the adapters' own ports and pauses; the
// environment may move the ports and shorten the pauses, for the simulator and the tests.
struct CliEnvironment
{
    Timing timing;
    std::uint16_t commandPort = ModuleConnection::DefaultPort;
    std::uint16_t heartbeatPort = DefaultHeartbeatPort;
    QString neighbourTable = QStringLiteral("/proc/net/arp");

    // KOVSL47_TIMING_SCALE (a factor above 0 and at most 1), KOVSL47_COMMAND_PORT and
    // KOVSL47_HEARTBEAT_PORT; a value that is not one of those is an error. KOVSL47_NEIGHBOUR_TABLE
    // names a listing laid out like /proc/net/arp to read instead of it.
    static std::optional<CliEnvironment> fromProcess(QString* error);
};

// What one search heard and identified.
struct Discovery
{
    bool heartbeatPortTaken = false;
    QList<DeviceEntry> devices; // in the order heard
    QStringList unidentified;   // heard, but not identified
};

// The adapter a command names, once found.
struct ResolvedAdapter
{
    int exitCode = 0; // non-zero: not found, and the message has been told
    QString address;
    QString name; // when a search found it
};

// The adapters a command names, once found.
struct ResolvedAdapters
{
    int exitCode = 0; // non-zero: one was not found, and every such one has been told
    QList<ResolvedAdapter> adapters; // in the order named; empty unless all were found
};

// One run of kovsl47-cli: its connection to the adapters and what it needs to find them.
class Session
{
public:
    explicit Session(const CliEnvironment& environment);

    ModuleConnection& connection() { return link; }
    CliDialogs& dialogs() { return questions; }
    const CliEnvironment& environment() const { return settings; }
    DeviceSearch& search() { return searcher; }
    NeighbourTable& neighbourTable() { return neighbours; }
    // The adapters whose saved settings wait for a restart, in the user's state folder.
    PendingRestarts& pendingRestarts() { return pending; }

    // Listens for heartbeats and identifies each sender as soon as it is heard, up to jobs at
    // once, each over a connection of its own with the pauses and commands of the window's
    // search. Never asks for a password: a locked adapter is named from the PC's neighbour table.
    // Unlike the windows' list, the listen takes any number of senders.
    Discovery discover(const ListenLimits& limits, int jobs);

    // The adapter named on the command line: an IPv4 address is taken as it is; a name
    // "DaVad-UZA-xx" or a MAC address is looked for by a search. Tells the user when it is not
    // found, when a name matches more than one adapter, or when the heartbeat port is held.
    ResolvedAdapter resolve(const QString& adapter, int jobs = DefaultJobs);
    // The adapters named, each as resolve() finds it, by one search for all the names and MAC
    // addresses, identifying up to jobs at once; no search when all are addresses. A text that
    // names no adapter is told before anything is heard. Every name that fails is told; the exit
    // code is the first one's.
    ResolvedAdapters resolve(const QStringList& named, int jobs);

    static constexpr int DefaultJobs = 8;

private:
    CliEnvironment settings;
    LocaleCharset charset;
    CliDialogs questions;
    SelectedDevice cache;
    LinuxNeighbourTable neighbours;
    PendingRestarts pending;
    ModuleConnection link;
    DeviceSearch searcher;
};

// Whether the text is a dotted IPv4 address of four decimal parts 0 to 255.
bool isIpv4Address(const QString& text);
// The access mode in the JSON documents: "pass-locked", "ad-hoc", "access-point",
// "infrastructure" or "unknown".
QString accessModeKey(AccessMode mode);
// The access mode in the command line's words, for its tables.
QString accessModeWords(AccessMode mode);
