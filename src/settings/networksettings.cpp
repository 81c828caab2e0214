#include "settings/networksettings.h"

#include "link/deviceprobes.h"
#include "resources/texttable.h"
#include "settings/applysequence.h"
#include "settings/inputchecks.h"
#include "settings/settingtable.h"
#include "settings/settingtransaction.h"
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

PlannedWrite networkWrite(const NetworkSettings& settings)
{
    PlannedWrite write;
    QList<PlannedCommand> commands;
    const auto add = [&write, &commands](PlannedCommand command, const SettingValue& value) {
        for (const SettingKey key : command.settings)
            write.change.insert_or_assign(key, value);
        commands.append(std::move(command));
    };

    // The module's refusal of the network name, or a reply without a verdict, does not end the
    // Apply; it is noted. A network that cannot be joined or tuned leaves the name unsent, and the
    // rest goes on. A line that could not even be sent (a name or key the locale's character set
    // cannot carry, or too long for a command line) does end it, so that the user is never told
    // of a success without it; so does a connection that broke.
    commands.append({QStringLiteral("set wlan join 1"), {}, true, 2});
    commands.append({QStringLiteral("set wlan chan 0"), {}, true, 1});
    add({ssidCommand(settings.ssid), {SettingKey::Ssid}, true, 0}, settings.ssid);

    add({QStringLiteral("set ip dhcp ") + (settings.dhcp ? u'1' : u'0'), {SettingKey::Dhcp}},
        settings.dhcp);
    if (!settings.dhcp) {
        add({QStringLiteral("set ip address ") + addressText(settings.address), {SettingKey::Ip}},
            addressText(settings.address));
        add({QStringLiteral("set ip netmask ") + addressText(settings.netmask),
             {SettingKey::Netmask}},
            addressText(settings.netmask));
        add({QStringLiteral("set ip gateway ") + addressText(settings.gateway),
             {SettingKey::Gateway}},
            addressText(settings.gateway));
    }
    // No key given: the adapter keeps the one it has. A passphrase the module refuses is noted,
    // as the name is; a refused WEP key ends the Apply.
    if (!settings.key.isEmpty() && settings.authentication != SecurityClass::None) {
        const bool wep = settings.authentication == SecurityClass::Wep;
        add({(wep ? QStringLiteral("set wlan key ") : QStringLiteral("set wlan phrase ")) +
                 settings.key,
             {SettingKey::Key},
             !wep,
             0},
            settings.key);
        write.change.insert_or_assign(
            SettingKey::Auth, descriptorOf(SettingKey::Auth)
                                  .choices.value(static_cast<int>(settings.authentication)));
    }
    write.plan = fixedPlan(commands, true);
    return write;
}

Outcome writeNetworkSettings(ModuleConnection& connection, const QString& address,
                             const NetworkSettings& settings)
{
    return runPlannedWrite(connection, address, networkWrite(settings), applyContext()).outcome();
}
