#include "cli/settingsview.h"

#include "cli/utils.h"
#include "settings/currentsettings.h"
#include "settings/settingtable.h"

#include <QJsonValue>

namespace {

QString unitOf(SettingKey key)
{
    return settingUnits(key).constFirst().symbol;
}

} // namespace

QList<SettingsQuery> everyQuery()
{
    return allSettingsQueries() + QList<SettingsQuery>{SettingsQuery::Mac};
}

QJsonObject configurationJson(const AdapterConfiguration& c)
{
    QJsonObject json{
        {QStringLiteral("firmware"), c.firmwareVersion},
        {QStringLiteral("mac"), c.mac},
        {QStringLiteral("join"), c.joinMode ? QJsonValue(*c.joinMode) : QJsonValue()},
        {QStringLiteral("password_set"), c.password.has_value()},
        {QStringLiteral("lease_seconds"),
         c.leaseSeconds ? QJsonValue(*c.leaseSeconds) : QJsonValue()},
    };
    // Every setting as `set` and profiles take it back; null where the adapter did not say.
    for (const SettingDescriptor& setting : settingTable()) {
        if (setting.secret)
            continue;
        const std::optional<SettingValue> value = currentSetting(c, setting.key);
        json.insert(setting.name, value ? settingJson(setting.key, *value) : QJsonValue());
    }
    // An address the adapter reports in a form of its own is shown as it came.
    json.insert(QStringLiteral("ip"), c.address);
    json.insert(QStringLiteral("netmask"), c.netmask);
    json.insert(QStringLiteral("gateway"), c.gateway);
    return json;
}

namespace {

QList<std::pair<TextId, QString>> configurationRows(const AdapterConfiguration& c)
{
    // The labels and words are the command line's own; where a setting has a key, its value is
    // printed as `set` takes it back. A part the adapter did not report stays empty.
    const auto asSet = [&c](SettingKey key) {
        const std::optional<SettingValue> value = currentSetting(c, key);
        return value ? settingText(key, *value) : QString();
    };
    const auto orNotSet = [](const QString& value) {
        return value.isEmpty() ? Utils::cliText(TextId::CliValueNotSet) : value;
    };
    const auto withUnit = [](const QString& value, SettingKey key) {
        return value.isEmpty() ? value : value + u' ' + unitOf(key);
    };

    QList<std::pair<TextId, QString>> rows;
    rows.append({TextId::CliFieldFirmware, c.firmwareVersion});
    const bool addresses = !c.address.isEmpty();
    rows.append({TextId::CliFieldDhcp, addresses ? asSet(SettingKey::Dhcp) : QString()});
    rows.append({TextId::CliFieldAddress, c.address});
    rows.append({TextId::CliFieldNetmask, c.netmask});
    rows.append({TextId::CliFieldGateway, c.gateway});
    rows.append({TextId::CliFieldNetwork, c.ssid});
    if (c.authentication)
        rows.append({TextId::CliFieldSecurity, asSet(SettingKey::Auth)});
    rows.append({TextId::CliFieldBaud, asSet(SettingKey::Baud)});
    rows.append({TextId::CliFieldFlow, asSet(SettingKey::Flow)});
    if (c.parity)
        rows.append({TextId::CliFieldParity, asSet(SettingKey::Parity)});
    rows.append({TextId::CliFieldPassword,
                 Utils::cliText(c.password ? TextId::CliValueSet : TextId::CliValueNotSet)});
    const bool connections = c.receiveSize.has_value();
    const auto connectionText = [&](const QString& value) {
        return connections ? orNotSet(value) : QString();
    };
    rows.append({TextId::CliFieldOpen, connectionText(c.connectString)});
    rows.append({TextId::CliFieldClose, connectionText(c.disconnectString)});
    rows.append({TextId::CliFieldRemote, connectionText(c.clientConnectString)});
    rows.append({TextId::CliFieldSize, withUnit(asSet(SettingKey::Size), SettingKey::Size)});
    // The terminate character as `match=` takes it: 0x0d.
    QString match;
    if (c.terminateCharacter) {
        match = *c.terminateCharacter == 0
                    ? Utils::cliText(TextId::CliValueNotSet)
                    : QStringLiteral("0x%1").arg(*c.terminateCharacter, 2, 16, QLatin1Char('0'));
    }
    rows.append({TextId::CliFieldMatch, match});
    rows.append({TextId::CliFieldTimer, withUnit(asSet(SettingKey::Timer), SettingKey::Timer)});
    // The lease in hours, and its seconds as well where they are no whole hour.
    QString lease;
    if (c.leaseSeconds) {
        lease = QString::number(*c.leaseSeconds / 3600) + QStringLiteral(" h");
        if (*c.leaseSeconds % 3600 != 0)
            lease += QStringLiteral(" (%1 s)").arg(*c.leaseSeconds);
    }
    rows.append({TextId::CliFieldLease, lease});
    rows.append({TextId::CliFieldMac, c.mac});
    return rows;
}

QString rowsText(const QList<std::pair<TextId, QString>>& rows)
{
    QList<QStringList> lines;
    for (const auto& [label, value] : rows)
        lines.append({Utils::cliText(label) + u':', value});
    return Utils::columns(lines);
}

} // namespace

QString configurationText(const AdapterConfiguration& c)
{
    return rowsText(configurationRows(c));
}

QString serialLineText(const AdapterConfiguration& c)
{
    QList<std::pair<TextId, QString>> rows;
    for (const auto& row : configurationRows(c)) {
        if (row.first == TextId::CliFieldBaud || row.first == TextId::CliFieldParity ||
            row.first == TextId::CliFieldFlow) {
            rows.append(row);
        }
    }
    return rowsText(rows);
}
