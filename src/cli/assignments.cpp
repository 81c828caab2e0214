#include "cli/assignments.h"

#include "cli/suggestion.h"
#include "cli/utils.h"

QList<SettingKey> allSettingKeys()
{
    QList<SettingKey> keys;
    for (const SettingDescriptor& setting : settingTable())
        keys.append(setting.key);
    return keys;
}

namespace {

// What a key takes, as --help words it.
QString valuesTaken(const SettingDescriptor& setting)
{
    const QList<SettingUnit> units = settingUnits(setting.key);
    switch (setting.type) {
    case SettingType::Choice:
    case SettingType::Switch:
        return setting.choices.join(QStringLiteral(", "));
    case SettingType::Address:
        return Utils::cliText(TextId::CliKeyAddress);
    case SettingType::Text:
        if (setting.secret)
            return Utils::cliText(TextId::CliKeySecret).arg(setting.maximumCharacters);
        if (setting.key == SettingKey::Ssid)
            return Utils::cliText(TextId::CliKeyTextRequired).arg(setting.maximumCharacters);
        return Utils::cliText(TextId::CliKeyText).arg(setting.maximumCharacters);
    case SettingType::Seconds:
        return Utils::cliText(TextId::CliKeyLease)
            .arg(setting.choices.join(QStringLiteral(", ")))
            .arg(setting.lowest)
            .arg(setting.highest);
    case SettingType::Code:
        return Utils::cliText(TextId::CliKeyCode)
            .arg(setting.lowest, 2, 16, QLatin1Char('0'))
            .arg(setting.highest, 2, 16, QLatin1Char('0'));
    case SettingType::Number: {
        QString taken = Utils::cliText(TextId::CliKeyRange)
                            .arg(setting.lowest)
                            .arg(setting.highest)
                            .arg(units.isEmpty() ? QString() : QString(units.constFirst().symbol));
        if (units.size() > 1) {
            QStringList symbols;
            for (const SettingUnit& unit : units)
                symbols.append(unit.symbol);
            taken += QStringLiteral("; ") +
                     Utils::cliText(TextId::CliKeyUnits).arg(symbols.join(QStringLiteral(", ")));
        }
        return taken.trimmed();
    }
    }
    return {};
}

} // namespace

QString keysHelp(const QList<SettingKey>& keys)
{
    QList<QStringList> rows;
    for (const SettingKey key : keys) {
        const SettingDescriptor& setting = descriptorOf(key);
        rows.append({QStringLiteral("  ") + setting.name, valuesTaken(setting)});
    }
    return Utils::columns(rows);
}

QString keyNames(const QList<SettingKey>& keys, const QString& separator)
{
    QStringList names;
    for (const SettingKey key : keys)
        names.append(descriptorOf(key).name);
    return names.join(separator);
}

SettingAssignments parseAssignments(const QStringList& arguments, const QList<SettingKey>& allowed)
{
    SettingAssignments parsed;
    for (const QString& argument : arguments) {
        const qsizetype equals = argument.indexOf(u'=');
        const QString name = argument.left(equals);
        // A key alone, without "=": its value is missing, not the key.
        if (const SettingDescriptor* alone = equals < 0 ? findSetting(argument) : nullptr;
            alone && allowed.contains(alone->key)) {
            parsed.error = Utils::cliText(TextId::CliKeyWithoutValue).arg(argument);
            return parsed;
        }
        const SettingDescriptor* setting = equals > 0 ? findSetting(name) : nullptr;
        if (!setting || !allowed.contains(setting->key)) {
            const QString given = equals <= 0 ? argument : name;
            parsed.error = Utils::cliText(TextId::CliUnknownKey)
                               .arg(given, keyNames(allowed, QStringLiteral(" ")));
            QStringList names;
            for (const SettingKey key : allowed)
                names.append(descriptorOf(key).name);
            if (const QString meant = closestName(given, names); !meant.isEmpty())
                parsed.error += u'\n' + Utils::cliText(TextId::CliDidYouMean).arg(meant);
            return parsed;
        }
        if (parsed.change.count(setting->key) > 0) {
            parsed.error = Utils::cliText(TextId::CliKeyTwice).arg(name);
            return parsed;
        }
        QString value = argument.mid(equals + 1);
        // No secret stands in the argument list; an empty password is none, and no secret.
        if (setting->secret && !(setting->key == SettingKey::Password && value.isEmpty())) {
            const Utils::Secret read =
                setting->key == SettingKey::Password
                    ? Utils::readNewPassword(value)
                    : Utils::readSecret(value, Utils::cliText(TextId::CliEnterSecret).arg(name));
            if (!read.value) {
                parsed.error = QStringLiteral("%1: %2").arg(name, read.error);
                return parsed;
            }
            value = *read.value;
        }
        const ParsedValue typed = parseSettingValue(setting->key, value);
        if (!typed.value) {
            parsed.error = typed.refusal;
            return parsed;
        }
        parsed.change.emplace(setting->key, *typed.value);
    }
    return parsed;
}
