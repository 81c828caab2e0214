#pragma once

#include "link/moduleconnection.h"
#include "platform/wirelessservice.h"
#include "settings/applysequence.h"

#include <QString>
#include <array>

// The four parts of an IPv4 address field.
using AddressParts = std::array<int, 4>;

// The parts of a reported address: the first four pieces between dots, each the number formed
// by its leading digits (0 when it has none, and for a missing piece), cut to its low eight bits.
AddressParts addressParts(const QString& value);
// "%d.%d.%d.%d" of the parts.
QString addressText(const AddressParts& parts);

// How the adapter joins a wireless network, as the Wi-Fi connection window edits it.
struct NetworkSettings
{
    enum DhcpChoice
    {
        DhcpValid = 0,
        DhcpInvalid = 1
    };
    enum SsidSource
    {
        FoundAccessPoint = 0,
        TypedSsid = 1
    };

    int dhcpChoice = DhcpValid;
    AddressParts address{};
    AddressParts netmask{};
    AddressParts gateway{};
    int ssidSource = FoundAccessPoint;
    QString manualSsid;
    int authentication = static_cast<int>(SecurityClass::None);
    QString key;

    friend bool operator==(const NetworkSettings&, const NetworkSettings&) = default;
};

// The longest name a network can have, in characters of the manual SSID field.
inline constexpr int MaxSsidCharacters = 32;
// The WEP key or passphrase field takes at most this many characters.
inline constexpr int MaxKeyCharacters = 63;

// Reads the address settings with "get ip" into the settings (the DHCP choice and the three
// addresses). On failure "Failed to read the settings." is shown and the connection is closed.
bool readNetworkSettings(ModuleConnection& connection, const QString& address,
                         NetworkSettings& settings);

// What the Apply's checks look at besides the settings: the fields as the user left them.
struct NetworkFields
{
    std::array<int, 3> filledParts{}; // of the address, subnet mask and gateway fields
    bool manualSsidEnabled = false;
    bool keyEnabled = false;
    int listedNetworks = 0;
};

enum class NetworkCheck
{
    Passed,
    Refused,        // a field message was shown
    NothingToApply, // the network list is empty: the Apply ends silently
};

// The Apply's field checks in their order, stopping at the first refused field.
NetworkCheck checkNetworkFields(UserDialogs& dialogs, const NetworkSettings& settings,
                                const NetworkFields& fields);

// Sends the network, the addresses and the key, saves them, makes sure DIP switch 1 is off and
// reboots the adapter. The network name goes out as given; "ERR:" to the join, the channel, the
// name or the passphrase does not end the Apply.
ApplyResult writeNetworkSettings(ModuleConnection& connection, const QString& address,
                                 const NetworkSettings& settings, const QString& ssid);
