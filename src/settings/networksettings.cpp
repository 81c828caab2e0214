#include "settings/networksettings.h"

#include "link/deviceprobes.h"
#include "link/replyparsing.h"
#include "resources/texttable.h"
#include "settings/currentsettings.h"
#include "settings/inputchecks.h"
#include "settings/settingvalues.h"

AddressParts addressParts(const QString& value)
{
    const QStringList pieces = value.split(u'.');
    AddressParts parts{};
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const int number = index < static_cast<std::size_t>(pieces.size())
                               ? leadingNumber(pieces[static_cast<qsizetype>(index)])
                               : 0;
        parts[index] = static_cast<int>(static_cast<unsigned>(number) & 0xffu);
    }
    return parts;
}

QString addressText(const AddressParts& parts)
{
    return QStringLiteral("%1.%2.%3.%4").arg(parts[0]).arg(parts[1]).arg(parts[2]).arg(parts[3]);
}

bool readNetworkSettings(ModuleConnection& connection, const QString& address,
                         NetworkSettings& settings)
{
    if (connection.openCommandMode(address, false) != Link::Success ||
        connection.query(QStringLiteral("get ip")) != Link::Success) {
        connection.closeConnection();
        showWarning(connection.dialogs(), TextId::ReadFailed);
        return false;
    }
    const QString reply = connection.replyText();
    connection.closeConnection();
    settings.address =
        addressParts(addressWithoutPort(findReplyValue(reply, QStringLiteral("IP"))));
    settings.netmask = addressParts(findReplyValue(reply, QStringLiteral("NM")));
    settings.gateway = addressParts(findReplyValue(reply, QStringLiteral("GW")));
    settings.dhcpChoice = findReplyValue(reply, QStringLiteral("DHCP")) == QLatin1String("OFF")
                              ? NetworkSettings::DhcpInvalid
                              : NetworkSettings::DhcpValid;
    return true;
}

NetworkCheck checkNetworkFields(UserDialogs& dialogs, const NetworkSettings& settings,
                                const NetworkFields& fields)
{
    // The address fields must be whole whatever the DHCP choice.
    const TextId addressLabels[] = {TextId::IpAddress, TextId::SubnetMask, TextId::DefaultGateway};
    for (std::size_t field = 0; field < fields.filledParts.size(); ++field) {
        if (fields.filledParts[field] != 4) {
            dialogs.showMessage(text(addressLabels[field]) + text(TextId::SuffixEmpty),
                                MessageStyle::Plain);
            return NetworkCheck::Refused;
        }
    }
    if (checkTextInput(dialogs, TextId::Ssid, fields.manualSsidEnabled, settings.manualSsid) !=
        InputCheck::Accepted)
        return NetworkCheck::Refused;
    if (fields.listedNetworks == 0)
        return NetworkCheck::NothingToApply;
    if (checkTextInput(dialogs, TextId::KeyOrPassphrase, fields.keyEnabled, settings.key) !=
        InputCheck::Accepted)
        return NetworkCheck::Refused;
    return NetworkCheck::Passed;
}

ApplyResult writeNetworkSettings(ModuleConnection& connection, const QString& address,
                                 const NetworkSettings& settings, const QString& ssid)
{
    if (connection.openCommandMode(address, false) != Link::Success)
        return ApplyResult::NotOpened;
    const auto accepted = [&connection](const QString& command) {
        return connection.sendCommandAwaitAok(command) == Link::Success;
    };

    // The module's refusal of the network name or the passphrase does not end the Apply; a line
    // that could not even be sent (a name or key the locale's character set cannot carry, or
    // too long for a command line) does, so that the user is never told of a success without it.
    const auto sentAnyway = [&connection](const QString& command) {
        return connection.sendCommandAwaitAok(command) != Link::SendFailed;
    };

    // A network that cannot be joined or tuned leaves the name unsent, and the rest goes on.
    bool sent = true;
    if (accepted(QStringLiteral("set wlan join 1")) && accepted(QStringLiteral("set wlan chan 0")))
        sent = sentAnyway(QStringLiteral("set wlan ssid ") + ssid);

    if (sent && settings.dhcpChoice == NetworkSettings::DhcpValid) {
        sent = accepted(QStringLiteral("set ip dhcp 1"));
    } else if (sent) {
        sent = accepted(QStringLiteral("set ip dhcp 0")) &&
               accepted(QStringLiteral("set ip address ") + addressText(settings.address)) &&
               accepted(QStringLiteral("set ip netmask ") + addressText(settings.netmask)) &&
               accepted(QStringLiteral("set ip gateway ") + addressText(settings.gateway));
    }
    if (sent && settings.authentication == static_cast<int>(SecurityClass::Wep))
        sent = accepted(QStringLiteral("set wlan key ") + settings.key);
    else if (sent && settings.authentication == static_cast<int>(SecurityClass::Wpa))
        sent = sentAnyway(QStringLiteral("set wlan phrase ") + settings.key);

    const bool saved = sent && saveSettings(connection) && confirmDipSwitchOff(connection);
    return rebootAndReport(connection, saved);
}
