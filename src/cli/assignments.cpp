#include "cli/assignments.h"

#include "cli/utils.h"

QList<SettingKey> allSettingKeys()
{
    QList<SettingKey> keys;
    for (const SettingDescriptor& setting : settingTable())
        keys.append(setting.key);
    return keys;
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
        const SettingDescriptor* setting = equals > 0 ? findSetting(name) : nullptr;
        if (!setting || !allowed.contains(setting->key)) {
            parsed.error =
                Utils::cliText(TextId::CliUnknownKey)
                    .arg(equals <= 0 ? argument : name, keyNames(allowed, QStringLiteral(" ")));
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
