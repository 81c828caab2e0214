#pragma once

#include "link/moduleconnection.h"
#include "link/outcome.h"
#include "platform/wirelessservice.h"
#include "settings/settingvalues.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// Every setting the adapter's queries report, as values. A setting is absent when its query was
// not made or its reply did not hold it.
struct AdapterConfiguration
{
    // "ver": the firmware version; empty when the reply does not carry one.
    QString firmwareVersion;
    // "get mac": the MAC text, as the module prints it.
    QString mac;

    // "get ip"
    bool dhcp = true; // off only when the adapter reports "OFF"
    QString address;  // dotted, without the command port the adapter reports with it
    QString netmask;
    QString gateway;

    // "get wlan"
    QString ssid;
    std::optional<int> joinMode; // 1 joins the network by name, 4 ad hoc, 7 access point
    std::optional<int> channel;  // 0: the channel of the network found
    std::optional<SecurityClass> authentication;

    // "get uart"; absent where the reply stopped fitting its layout: the flags follow the rate.
    std::optional<int> baudRate;
    std::optional<Serial::Parity> parity;
    std::optional<Serial::FlowControl> flowControl;

    // "get opt": the access password; absent when none is set.
    std::optional<QString> password;

    // "get comm"
    std::optional<int> terminateCharacter; // 0 to 255, 0 for none
    std::optional<int> receiveSize;        // bytes
    std::optional<int> flushTimer;         // milliseconds
    QString connectString;                 // sent to the serial side on a TCP connect; empty: none
    QString disconnectString;              // likewise on a disconnect
    QString clientConnectString;           // sent to the TCP client on its connect

    // "get dns"
    std::optional<int> leaseSeconds;

    // Write-only: the WEP key or WPA passphrase of the network, which no query reports. Set only
    // on a configuration that is to be written.
    std::optional<QString> wifiKey;

    friend bool operator==(const AdapterConfiguration&, const AdapterConfiguration&) = default;
};

// The queries, each filling its part of the configuration.
enum class SettingsQuery
{
    Version,     // "ver"
    Addresses,   // "get ip"
    Network,     // "get wlan"
    SerialLine,  // "get uart"
    Options,     // "get opt"
    Connections, // "get comm"
    Lease,       // "get dns"
    Mac,         // "get mac"
};

// The seven queries of a whole read, in their order.
const QList<SettingsQuery>& allSettingsQueries();
// The command text of a query.
QString queryCommand(SettingsQuery query);

// The values read, and how the read ended. On failure the configuration holds what the queries
// before the failed one reported.
struct ConfigurationRead
{
    Outcome outcome;
    AdapterConfiguration configuration;
    // The queries answered without the values they are for (an "ERR:" reply, an older firmware's
    // reply without the line, bytes that are no reply): their settings are absent or empty.
    QList<SettingsQuery> unreported;
};

// Told after each query what the configuration holds so far, for a front end that shows the values
// as they come.
using QueryRead = std::function<void(SettingsQuery query, const AdapterConfiguration& sofar)>;

// Opens the connection to the adapter at the address, makes the queries in the order given, each
// with its reply pause, and closes the connection. Nothing is ever written to the adapter.
ConfigurationRead readConfiguration(ModuleConnection& connection, const QString& address,
                                    const QList<SettingsQuery>& queries = allSettingsQueries(),
                                    const QueryRead& onQueryRead = {});
// The same over a connection already in command mode; it is closed afterwards.
ConfigurationRead readOverOpenConnection(ModuleConnection& connection,
                                         const QList<SettingsQuery>& queries,
                                         const QueryRead& onQueryRead = {});

// Whether the reply carries every value the query is for.
bool replyReports(SettingsQuery query, const ReplyBuffer& reply, const LocaleCharset& charset);

// Fills the part of the configuration that the query reports from its reply.
void takeReply(SettingsQuery query, const ReplyBuffer& reply, const LocaleCharset& charset,
               AdapterConfiguration& configuration);
