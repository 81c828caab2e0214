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

QString configurationText(const AdapterConfiguration& c)
{
    const CurrentFieldTexts texts = currentFieldTexts(c);
    QList<std::pair<QString, QString>> rows;
    for (int index = 0; index < static_cast<int>(CurrentField::Count); ++index) {
        const auto field = static_cast<CurrentField>(index);
        const std::optional<TextId> label = currentFieldLabel(field);
        QString value = texts[static_cast<std::size_t>(index)];
        // The numbers go with their units, as `set` takes them; the window shows the lease in
        // whole hours, and the seconds of a lease between them are kept too.
        if (!value.isEmpty()) {
            if (field == CurrentField::ReceiveSize)
                value += u' ' + unitOf(SettingKey::Size);
            else if (field == CurrentField::FlushTimer)
                value += u' ' + unitOf(SettingKey::Timer);
            else if (field == CurrentField::LeaseTime && c.leaseSeconds)
                value += QStringLiteral(" h");
        }
        if (field == CurrentField::LeaseTime && c.leaseSeconds && *c.leaseSeconds % 3600 != 0)
            value += QStringLiteral(" (%1 s)").arg(*c.leaseSeconds);
        rows.append({label ? Utils::cliText(*label) : QStringLiteral("DHCP"), value});
        if (field == CurrentField::Ssid && c.authentication) {
            const TextId security[] = {TextId::None, TextId::CliSecurityWep,
                                       TextId::CliSecurityWpa};
            rows.append({Utils::cliText(TextId::Authentication),
                         Utils::cliText(security[static_cast<int>(*c.authentication)])});
        }
        if (field == CurrentField::FlowControl && c.parity) {
            const TextId parity[] = {TextId::None, TextId::Even, TextId::Odd};
            rows.append({Utils::cliText(TextId::Parity),
                         Utils::cliText(parity[static_cast<int>(*c.parity)])});
        }
    }
    rows.append({Utils::cliText(TextId::CliMacAddress), c.mac});
    QList<QStringList> lines;
    for (const auto& [label, value] : rows)
        lines.append({label + u':', value});
    return Utils::columns(lines);
}
