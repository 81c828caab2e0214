/*
 * Reads a JSON settings profile into common values and per-adapter overrides keyed by normalised
 * MAC. It also writes a configuration back out as such a profile and compares a configuration with
 * wanted values. readProfile parses the text and checks the format marker. It then runs the root
 * object and each adapter object through settingsOf, which reads "@FILE" secrets and refuses
 * values the command line could not carry. Errors name the line of the key at fault where it can
 * be found. loadProfile wraps this for a file on disk, and the drift functions report differences
 * with secrets masked.
 */
#include "settings/profile.h"

#include "link/adaptername.h"
#include "resources/texttable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

SettingChange Profile::valuesFor(const QString& mac) const
{
    SettingChange values = common;
    // Common values come first, and the adapter's own entries override them key by key. A MAC
    // without an entry gets the common values alone.
    const auto own = adapters.constFind(normalisedMac(mac));
    if (own != adapters.constEnd()) {
        for (const auto& [key, value] : *own)
            values.insert_or_assign(key, value);
    }
    return values;
}

namespace {

// The line of the text where the key first stands as a key, counted from 1; 0 when not found.
int lineOfKey(const QByteArray& json, const QString& key, qsizetype from = 0)
{
    // The key is escaped so it matches literally. It only counts when a colon follows its closing
    // quote, so the same text used as a string value is not taken.
    const QRegularExpression pattern(u'"' + QRegularExpression::escape(key) +
                                     QStringLiteral("\"\\s*:"));
    const QString text = QString::fromUtf8(json);
    const QRegularExpressionMatch match = pattern.match(text, from);
    if (!match.hasMatch())
        return 0;
    // Counts the newlines before the match and adds one. For example, a key on the third line has
    // two newlines before it and gives 3.
    return static_cast<int>(text.left(match.capturedStart()).count(u'\n')) + 1;
}

QString located(const QString& message, int line)
{
    // Without a line number, the message is returned unchanged.
    return line > 0 ? text(TextId::CliProfileLine).arg(line).arg(message) : message;
}

// The values of one object of the profile. A secret given as "@FILE" is read from the file.
std::optional<SettingChange> settingsOf(const QJsonObject& object, const QByteArray& json,
                                        const ModuleConnection& connection, const QString& folder,
                                        QString* error)
{
    SettingChange values;
    for (auto entry = object.constBegin(); entry != object.constEnd(); ++entry) {
        const QString& key = entry.key();
        const SettingDescriptor* setting = findSetting(key);
        if (!setting) {
            *error = located(text(TextId::CliProfileUnknownKey).arg(key), lineOfKey(json, key));
            return std::nullopt;
        }
        QJsonValue value = entry.value();
        // Only secret settings take the "@" form. For any other setting, a leading "@" stays part
        // of the value.
        if (setting->secret && value.isString() && value.toString().startsWith(u'@')) {
            QString path = value.toString().mid(1);
            // A relative path is resolved against the profile's folder when one is given.
            // Otherwise it stays relative to the working directory.
            if (QFileInfo(path).isRelative() && !folder.isEmpty())
                path = QDir(folder).filePath(path);
            QString why;
            const std::optional<QString> secret = readFirstLine(path, &why);
            if (!secret) {
                *error = located(QStringLiteral("%1: %2").arg(key, why), lineOfKey(json, key));
                return std::nullopt;
            }
            // The file's first line replaces the "@FILE" text, so from here on it is parsed and
            // checked like a value written inline.
            value = *secret;
        }
        ParsedValue parsed = parseSettingJson(setting->key, value);
        // A value the adapter's command line cannot carry is refused here, not midway.
        if (parsed.value && value.isString() &&
            connection.checkLine(QStringLiteral("set comm remote ") + value.toString()) !=
                LineRefusal::None) {
            // Every string value is tried behind the same "set comm remote " prefix, whatever its
            // key.
            parsed = {std::nullopt, text(TextId::CliCannotSend).arg(key)};
        }
        if (!parsed.value) {
            *error = located(parsed.refusal, lineOfKey(json, key));
            return std::nullopt;
        }
        values.emplace(setting->key, *parsed.value);
    }
    return values;
}

} // namespace

ProfileRead readProfile(const QByteArray& json, const ModuleConnection& connection,
                        const QString& folder)
{
    ProfileRead read;
    QJsonParseError parsed{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parsed);
    if (parsed.error != QJsonParseError::NoError) {
        // The parser's byte offset becomes a line number by counting the newlines before it, plus
        // one.
        const int line = static_cast<int>(json.left(parsed.offset).count('\n')) + 1;
        read.error = located(parsed.errorString(), line);
        return read;
    }
    if (!document.isObject()) {
        read.error = text(TextId::CliProfileNotObject);
        return read;
    }
    QJsonObject root = document.object();
    // A missing format entry reads as an empty string and is refused like a wrong one.
    if (root.value(QStringLiteral("format")).toString() != QLatin1String(ProfileFormat)) {
        read.error = located(text(TextId::CliProfileFormat).arg(QLatin1String(ProfileFormat)),
                             lineOfKey(json, QStringLiteral("format")));
        return read;
    }
    // Taking "format" and "adapters" out of the root leaves only keys that must be common
    // settings, so both words are never looked up as settings.
    root.remove(QStringLiteral("format"));
    const QJsonValue adapters = root.take(QStringLiteral("adapters"));

    Profile profile;
    // The root and each adapter object go through the same checks. On a refusal the message is
    // left in read.error and the profile stays unset.
    const auto checked = [&](const QJsonObject& object, SettingChange& into) {
        std::optional<SettingChange> values =
            settingsOf(object, json, connection, folder, &read.error);
        if (!values)
            return false;
        into = std::move(*values);
        return true;
    };
    if (!checked(root, profile.common))
        return read;
    // A profile without "adapters" is allowed. Any value given for it that is not an object is
    // refused.
    if (!adapters.isUndefined()) {
        if (!adapters.isObject()) {
            read.error = located(text(TextId::CliProfileWrongType)
                                     .arg(QStringLiteral("adapters"), QStringLiteral("{}")),
                                 lineOfKey(json, QStringLiteral("adapters")));
            return read;
        }
        const QJsonObject byMac = adapters.toObject();
        for (auto entry = byMac.constBegin(); entry != byMac.constEnd(); ++entry) {
            const QString mac = normalisedMac(entry.key());
            // A key that does not normalise to a MAC, or whose value is not an object, ends the
            // read.
            if (mac.isEmpty() || !entry.value().isObject()) {
                read.error = located(text(TextId::CliProfileBadAdapter).arg(entry.key()),
                                     lineOfKey(json, entry.key()));
                return read;
            }
            SettingChange own;
            if (!checked(entry.value().toObject(), own))
                return read;
            // insert replaces, so two keys that normalise to one MAC leave only the last one
            // iterated.
            profile.adapters.insert(mac, own);
        }
    }
    // Two adapters given one fixed address would both restart onto it.
    QMap<QString, QString> holders;
    for (auto own = profile.adapters.cbegin(); own != profile.adapters.cend(); ++own) {
        // Each adapter's effective values are built as valuesFor builds them: the common values
        // overlaid by its own.
        SettingChange values = profile.common;
        for (const auto& [key, value] : *own)
            values.insert_or_assign(key, value);
        const auto dhcp = values.find(SettingKey::Dhcp);
        const auto ip = values.find(SettingKey::Ip);
        // An adapter is skipped when DHCP is unset or on, or when it has no address. Only fixed
        // addresses are compared.
        if (dhcp == values.end() || std::get<bool>(dhcp->second) || ip == values.end())
            continue;
        const QString address = std::get<QString>(ip->second);
        // Adapters are visited in MAC order. The second one to reach an address already held is
        // refused, and the message names the address and both MACs.
        if (holders.contains(address)) {
            read.error = located(
                text(TextId::CliProfileSameAddress).arg(address, holders.value(address), own.key()),
                lineOfKey(json, QStringLiteral("ip")));
            return read;
        }
        holders.insert(address, own.key());
    }
    read.profile = profile;
    return read;
}

QJsonObject profileOf(const AdapterConfiguration& c, bool withSecrets)
{
    QJsonObject profile{{QStringLiteral("format"), QLatin1String(ProfileFormat)}};
    // The network settings only of an adapter that joins a network by name: written back, they
    // make an adapter join by name, and one on its own network would leave it.
    const bool joined = c.joinMode == 1 && !c.ssid.isEmpty();
    QList<SettingKey> keys = {SettingKey::Baud,  SettingKey::Parity, SettingKey::Flow,
                              SettingKey::Lease, SettingKey::Match,  SettingKey::Size,
                              SettingKey::Timer, SettingKey::Open,   SettingKey::Close,
                              SettingKey::Remote};
    if (joined)
        keys << SettingKey::Dhcp << SettingKey::Ssid << SettingKey::Auth;
    for (const SettingKey key : keys) {
        // Settings the configuration did not report are left out rather than written empty.
        if (const std::optional<SettingValue> value = currentSetting(c, key))
            profile.insert(descriptorOf(key).name, settingJson(key, *value));
    }
    // When secrets are wanted, an unknown password is written as JSON null. When they are not, no
    // password entry is written at all.
    if (withSecrets)
        profile.insert(QStringLiteral("password"),
                       c.password ? QJsonValue(*c.password) : QJsonValue());
    // A static address belongs to this adapter alone.
    if (joined && !c.dhcp) {
        // The address goes under the adapter's MAC as it was reported. readProfile normalises that
        // key again when the profile is read back.
        profile.insert(QStringLiteral("adapters"),
                       QJsonObject{{c.mac, QJsonObject{{QStringLiteral("ip"), c.address},
                                                       {QStringLiteral("netmask"), c.netmask},
                                                       {QStringLiteral("gateway"), c.gateway}}}});
    }
    return profile;
}

std::optional<QString> readFirstLine(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = text(TextId::CliCannotReadFile).arg(path, file.errorString());
        return std::nullopt;
    }
    QByteArray line = file.readLine();
    // Every trailing CR and LF is stripped, so a file with or without a final newline, or with
    // CRLF endings, gives the same secret. An empty file gives an empty string, not an error.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // The bytes are decoded in the local 8-bit encoding.
    return QString::fromLocal8Bit(line);
}

ProfileRead loadProfile(const QString& path, const ModuleConnection& connection)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ProfileRead refused;
        refused.error = text(TextId::CliCannotReadFile).arg(path, file.errorString());
        return refused;
    }
    // The profile's own folder is passed on, so relative "@FILE" paths resolve beside the profile
    // file.
    ProfileRead read = readProfile(file.readAll(), connection, QFileInfo(path).absolutePath());
    if (!read.profile)
        read.error = QStringLiteral("%1: %2").arg(path, read.error);
    return read;
}

QList<Drift> driftOf(const AdapterConfiguration& configuration, const SettingChange& wanted)
{
    QList<Drift> drift;
    for (const auto& [key, value] : wanted) {
        // Keys the configuration does not report are skipped and never count as drift. Whether two
        // values are the same is left to sameSetting for each key.
        const std::optional<SettingValue> current = currentSetting(configuration, key);
        if (current && !sameSetting(key, *current, value))
            drift.append({key, settingText(key, *current), settingText(key, value)});
    }
    return drift;
}

namespace {

// A value of a drift as profiles and `show --json` give it: numbers and switches typed.
QJsonValue driftValue(SettingKey key, const QString& value)
{
    // A secret is masked and never parsed.
    if (descriptorOf(key).secret)
        return maskedValue(key, value);
    const ParsedValue typed = parseSettingValue(key, value);
    // Text that does not parse as the setting's type stays a plain string.
    return typed.value ? settingJson(key, *typed.value) : QJsonValue(value);
}

} // namespace

QJsonObject driftJson(const Drift& drift)
{
    return {{QStringLiteral("key"), QString(descriptorOf(drift.key).name)},
            {QStringLiteral("current"), driftValue(drift.key, drift.current)},
            {QStringLiteral("wanted"), driftValue(drift.key, drift.wanted)}};
}

QString driftText(const Drift& drift)
{
    // Both sides go through maskedValue, so a secret value never appears in this text.
    return QStringLiteral("%1: %2 -> %3")
        .arg(QString(descriptorOf(drift.key).name), maskedValue(drift.key, drift.current),
             maskedValue(drift.key, drift.wanted));
}
