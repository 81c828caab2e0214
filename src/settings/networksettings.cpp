#include "settings/networksettings.h"

#include "link/deviceprobes.h"
#include "resources/texttable.h"
#include "settings/applysequence.h"
#include "settings/inputchecks.h"
#include "settings/settingtable.h"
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

NetworkSettings networkSettingsOf(const AdapterConfiguration& c)
{
    NetworkSettings settings;
    settings.dhcp = c.dhcp;
    settings.address = addressParts(c.address);
    settings.netmask = addressParts(c.netmask);
    settings.gateway = addressParts(c.gateway);
    settings.ssid = c.ssid;
    settings.authentication = c.authentication.value_or(SecurityClass::None);
    settings.key = c.wifiKey.value_or(QString());
    return settings;
}

QString ssidCommand(const QString& ssid)
{
    return QStringLiteral("set wlan ssid ") + ssid;
}

NetworkFieldCheck checkNetworkFields(const NetworkFields& fields)
{
    // The address fields must be whole whatever the DHCP choice.
    const TextId addressLabels[] = {TextId::IpAddress, TextId::SubnetMask, TextId::DefaultGateway};
    for (std::size_t field = 0; field < fields.filledParts.size(); ++field) {
        if (fields.filledParts[field] != 4)
            return {NetworkCheck::Refused, emptyFieldMessage(addressLabels[field])};
    }
    if (const FieldCheck ssid =
            checkTextInput(TextId::Ssid, fields.manualSsidEnabled, fields.manualSsid);
        !ssid.accepted())
        return {NetworkCheck::Refused, ssid.message};
    if (fields.listedNetworks == 0)
        return {NetworkCheck::NothingToApply, {}};
    if (const FieldCheck key =
            checkTextInput(TextId::KeyOrPassphrase, fields.keyEnabled, fields.key);
        !key.accepted())
        return {NetworkCheck::Refused, key.message};
    return {};
}

void sendNetworkSettings(ModuleConnection& connection, const NetworkSettings& settings,
                         Outcome& outcome)
{
    // The module's refusal of these, or replies without a verdict, do not end the Apply; they are
    // noted. A line that could not even be sent (a name or key the locale's character set cannot
    // carry, or too long for a command line) does end it, so that the user is never told of a
    // success without it; so does a connection that broke.
    const auto tolerated = [&connection, &outcome](const QString& command) {
        if (!outcome.succeeded())
            return false;
        const LinkResult result = connection.sendCommandAwaitAok(command);
        if (result == Link::Success) {
            outcome.acknowledged.append(maskedCommand(command));
            return true;
        }
        if (result == Link::ErrorReply || result == Link::NoMarker)
            outcome.notStored.append(maskedCommand(command));
        else
            outcome.fail(FailedStep::Command, maskedCommand(command), result);
        return false;
    };

    // A network that cannot be joined or tuned leaves the name unsent, and the rest goes on.
    const QStringList network = {QStringLiteral("set wlan join 1"),
                                 QStringLiteral("set wlan chan 0"), ssidCommand(settings.ssid)};
    for (qsizetype sent = 0; sent < network.size(); ++sent) {
        if (tolerated(network[sent]))
            continue;
        if (outcome.succeeded())
            outcome.notStored.append(network.mid(sent + 1));
        break;
    }

    if (settings.dhcp) {
        sendSetting(connection, QStringLiteral("set ip dhcp 1"), outcome);
    } else {
        sendSettings(connection,
                     {QStringLiteral("set ip dhcp 0"),
                      QStringLiteral("set ip address ") + addressText(settings.address),
                      QStringLiteral("set ip netmask ") + addressText(settings.netmask),
                      QStringLiteral("set ip gateway ") + addressText(settings.gateway)},
                     outcome);
    }
    // No key given: the adapter keeps the one it has.
    if (settings.key.isEmpty())
        return;
    if (settings.authentication == SecurityClass::Wep)
        sendSetting(connection, QStringLiteral("set wlan key ") + settings.key, outcome);
    else if (settings.authentication == SecurityClass::Wpa)
        tolerated(QStringLiteral("set wlan phrase ") + settings.key);
}

Outcome writeNetworkSettings(ModuleConnection& connection, const QString& address,
                             const NetworkSettings& settings)
{
    Outcome outcome;
    if (!openForApply(connection, address, outcome))
        return outcome;
    sendNetworkSettings(connection, settings, outcome);
    if (saveSettings(connection, outcome) && !confirmDipSwitchOff(connection))
        outcome.fail(FailedStep::DipSwitch, QStringLiteral("show io"), Link::Success);
    return rebootAndClose(connection, outcome);
}
