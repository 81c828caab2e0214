#pragma once

#include "link/moduleconnection.h"
#include "link/outcome.h"
#include "platform/wirelessservice.h"
#include "settings/adapterconfiguration.h"
#include "settings/settingplan.h"

#include <QString>
#include <array>

// The four parts of an IPv4 address.
using AddressParts = std::array<int, 4>;

// The parts of a reported address: the first four pieces between dots, each the number formed
// by its leading digits (0 when it has none, and for a missing piece), cut to its low eight bits.
AddressParts addressParts(const QString& value);
// "%d.%d.%d.%d" of the parts.
QString addressText(const AddressParts& parts);

// How the adapter joins a wireless network.
struct NetworkSettings
{
    bool dhcp = true;
    // Used when DHCP is off.
    AddressParts address{};
    AddressParts netmask{};
    AddressParts gateway{};
    QString ssid;
    SecurityClass authentication = SecurityClass::None;
    QString key; // the WEP key or the passphrase; never read back from the adapter

    friend bool operator==(const NetworkSettings&, const NetworkSettings&) = default;
};

// The network settings of a configuration, for a write that changes some of them; the key is the
// configuration's write-only one.
NetworkSettings networkSettingsOf(const AdapterConfiguration& configuration);

// The longest name a network can have, in characters of the manual SSID field.
inline constexpr int MaxSsidCharacters = 32;
// The WEP key or passphrase field takes at most this many characters.
inline constexpr int MaxKeyCharacters = 63;

// What the checks look at besides the settings: the fields as the user left them.
struct NetworkFields
{
    std::array<int, 3> filledParts{}; // of the address, subnet mask and gateway fields
    bool manualSsidEnabled = false;
    QString manualSsid;
    bool keyEnabled = false;
    QString key;
    int listedNetworks = 0;
};

enum class NetworkCheck
{
    Passed,
    Refused,        // the message says which field
    NothingToApply, // the network list is empty: the Apply ends silently
};

struct NetworkFieldCheck
{
    NetworkCheck check = NetworkCheck::Passed;
    QString message;
};

// The Apply's field checks in their order, stopping at the first refused field.
NetworkFieldCheck checkNetworkFields(const NetworkFields& fields);

// The write of the network, the addresses and the key, every one of them as given: the network
// name goes out as given; "ERR:" to the join, the channel, the name or the passphrase does not
// end the write, a refused join or channel leaves the name unsent; an empty key is not sent, the
// adapter keeps its own.
PlannedWrite networkWrite(const NetworkSettings& settings);
// Sends the network, the addresses and the key, saves them, makes sure DIP switch 1 is off and
// reboots the adapter. The network name goes out as given. When the adapter refuses to join by
// name, the channel and the name are not sent, and "ERR:" to the name or the passphrase does not
// end the Apply either: the outcome lists what was not stored.
Outcome writeNetworkSettings(ModuleConnection& connection, const QString& address,
                             const NetworkSettings& settings);

// The command that sends the network name.
QString ssidCommand(const QString& ssid);
