#include "cli/profile.h"

#include "cli/session.h"
#include "cli/utils.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

QMap<QString, QString> Profile::valuesFor(const QString& mac) const
{
    QMap<QString, QString> values = common;
    const auto own = adapters.constFind(normalisedMac(mac));
    if (own != adapters.constEnd()) {
        for (auto value = own->cbegin(); value != own->cend(); ++value)
            values.insert(value.key(), value.value());
    }
    return values;
}

namespace {

enum class KeyType
{
    Text,
    Number,
    Switch, // true or false
};

KeyType typeOf(const QString& key)
{
    static const QStringList numbers = {QStringLiteral("baud"), QStringLiteral("lease"),
                                        QStringLiteral("size"), QStringLiteral("timer")};
    if (numbers.contains(key))
        return KeyType::Number;
    if (key == u"dhcp")
        return KeyType::Switch;
    return KeyType::Text;
}

// The line of the text where the key first stands as a key, counted from 1; 0 when not found.
int lineOfKey(const QByteArray& json, const QString& key, qsizetype from = 0)
{
    const QRegularExpression pattern(u'"' + QRegularExpression::escape(key) +
                                     QStringLiteral("\"\\s*:"));
    const QString text = QString::fromUtf8(json);
    const QRegularExpressionMatch match = pattern.match(text, from);
    if (!match.hasMatch())
        return 0;
    return static_cast<int>(text.left(match.capturedStart()).count(u'\n')) + 1;
}

QString located(const QString& message, int line)
{
    return line > 0 ? Utils::cliText(TextId::CliProfileLine).arg(line).arg(message) : message;
}

// The values of one object of the profile, as `set` takes them.
std::optional<QMap<QString, QString>> settingsOf(const QJsonObject& object, const QByteArray& json,
                                                 QString* error)
{
    QMap<QString, QString> values;
    const QStringList keys = settingKeys();
    for (auto entry = object.constBegin(); entry != object.constEnd(); ++entry) {
        const QString& key = entry.key();
        const QJsonValue& value = entry.value();
        if (!keys.contains(key)) {
            *error = located(Utils::cliText(TextId::CliProfileUnknownKey).arg(key),
                             lineOfKey(json, key));
            return std::nullopt;
        }
        QString text;
        switch (typeOf(key)) {
        case KeyType::Number:
            if (!value.isDouble() || value.toDouble() != static_cast<double>(value.toInteger())) {
                *error = located(Utils::cliText(TextId::CliProfileWrongType)
                                     .arg(key, Utils::cliText(TextId::CliProfileWholeNumber)),
                                 lineOfKey(json, key));
                return std::nullopt;
            }
            text = QString::number(value.toInteger());
            break;
        case KeyType::Switch:
            if (!value.isBool()) {
                *error = located(Utils::cliText(TextId::CliProfileWrongType)
                                     .arg(key, QStringLiteral("true, false")),
                                 lineOfKey(json, key));
                return std::nullopt;
            }
            text = value.toBool() ? QStringLiteral("on") : QStringLiteral("off");
            break;
        case KeyType::Text:
            // No password at all is null or "".
            if (key == u"password" && value.isNull()) {
                text = QString();
            } else if (!value.isString()) {
                *error = located(Utils::cliText(TextId::CliProfileWrongType)
                                     .arg(key, Utils::cliText(TextId::CliProfileString)),
                                 lineOfKey(json, key));
                return std::nullopt;
            } else {
                text = value.toString();
            }
            break;
        }
        values.insert(key, text);
    }
    return values;
}

} // namespace

ProfileRead readProfile(const QByteArray& json, const ModuleConnection& connection)
{
    ProfileRead read;
    QJsonParseError parsed{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parsed);
    if (parsed.error != QJsonParseError::NoError) {
        const int line = static_cast<int>(json.left(parsed.offset).count('\n')) + 1;
        read.error = located(parsed.errorString(), line);
        return read;
    }
    if (!document.isObject()) {
        read.error = Utils::cliText(TextId::CliProfileNotObject);
        return read;
    }
    QJsonObject root = document.object();
    if (root.value(QStringLiteral("format")).toString() != QLatin1String(ProfileFormat)) {
        read.error =
            located(Utils::cliText(TextId::CliProfileFormat).arg(QLatin1String(ProfileFormat)),
                    lineOfKey(json, QStringLiteral("format")));
        return read;
    }
    root.remove(QStringLiteral("format"));
    const QJsonValue adapters = root.take(QStringLiteral("adapters"));

    Profile profile;
    const auto checked = [&](const QJsonObject& object, QMap<QString, QString>& into) {
        std::optional<QMap<QString, QString>> values = settingsOf(object, json, &read.error);
        if (!values)
            return false;
        SettingAssignments assignments;
        assignments.values = *values;
        if (const QString refusal = refusalOfValues(assignments, connection); !refusal.isEmpty()) {
            // The field's message names it; the line is that of its first key found.
            int line = 0;
            for (const QString& key : values->keys()) {
                if (refusal.startsWith(key + u':') || line == 0)
                    line = lineOfKey(json, key);
            }
            read.error = located(refusal, line);
            return false;
        }
        into = *values;
        return true;
    };
    if (!checked(root, profile.common))
        return read;
    if (!adapters.isUndefined()) {
        if (!adapters.isObject()) {
            read.error = located(Utils::cliText(TextId::CliProfileWrongType)
                                     .arg(QStringLiteral("adapters"), QStringLiteral("{}")),
                                 lineOfKey(json, QStringLiteral("adapters")));
            return read;
        }
        const QJsonObject byMac = adapters.toObject();
        for (auto entry = byMac.constBegin(); entry != byMac.constEnd(); ++entry) {
            const QString mac = normalisedMac(entry.key());
            if (mac.isEmpty() || !entry.value().isObject()) {
                read.error = located(Utils::cliText(TextId::CliProfileBadAdapter).arg(entry.key()),
                                     lineOfKey(json, entry.key()));
                return read;
            }
            QMap<QString, QString> own;
            if (!checked(entry.value().toObject(), own))
                return read;
            profile.adapters.insert(mac, own);
        }
    }
    read.profile = profile;
    return read;
}

QJsonObject profileOf(const AdapterConfiguration& c, bool withSecrets)
{
    const QJsonObject shown = configurationJson(c);
    QJsonObject profile{{QStringLiteral("format"), QLatin1String(ProfileFormat)}};
    // The network settings only of an adapter that joins a network by name: written back, they
    // make an adapter join by name, and one on its own network would leave it.
    const bool joined = c.joinMode == 1 && !c.ssid.isEmpty();
    QStringList keys = {QStringLiteral("baud"),  QStringLiteral("parity"), QStringLiteral("flow"),
                        QStringLiteral("lease"), QStringLiteral("match"),  QStringLiteral("size"),
                        QStringLiteral("timer"), QStringLiteral("open"),   QStringLiteral("close"),
                        QStringLiteral("remote")};
    if (joined)
        keys << QStringLiteral("dhcp") << QStringLiteral("ssid") << QStringLiteral("auth");
    for (const QString& key : keys) {
        if (!shown.value(key).isNull())
            profile.insert(key, shown.value(key));
    }
    if (withSecrets)
        profile.insert(QStringLiteral("password"),
                       c.password ? QJsonValue(*c.password) : QJsonValue());
    // A static address belongs to this adapter alone.
    if (joined && !c.dhcp) {
        profile.insert(QStringLiteral("adapters"),
                       QJsonObject{{c.mac, QJsonObject{{QStringLiteral("ip"), c.address},
                                                       {QStringLiteral("netmask"), c.netmask},
                                                       {QStringLiteral("gateway"), c.gateway}}}});
    }
    return profile;
}

std::optional<Profile> loadProfile(const QString& path, const ModuleConnection& connection)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Utils::tell(Utils::cliText(TextId::CliCannotReadFile).arg(path, file.errorString()));
        return std::nullopt;
    }
    ProfileRead read = readProfile(file.readAll(), connection);
    if (!read.profile) {
        Utils::tell(QStringLiteral("%1: %2").arg(path, read.error));
        return std::nullopt;
    }
    return std::move(read.profile);
}

QList<Drift> driftOf(const AdapterConfiguration& configuration,
                     const QMap<QString, QString>& wanted)
{
    QList<Drift> drift;
    for (auto value = wanted.cbegin(); value != wanted.cend(); ++value) {
        const std::optional<QString> current = currentValue(configuration, value.key());
        if (current && !sameValue(value.key(), *current, value.value()))
            drift.append({value.key(), *current, value.value()});
    }
    return drift;
}

namespace {

QString shown(const QString& key, const QString& value)
{
    return key == u"password" || key == u"key" ? QStringLiteral("***") : value;
}

} // namespace

QJsonObject driftJson(const Drift& drift)
{
    return {{QStringLiteral("key"), drift.key},
            {QStringLiteral("current"), shown(drift.key, drift.current)},
            {QStringLiteral("wanted"), shown(drift.key, drift.wanted)}};
}

QString driftText(const Drift& drift)
{
    return QStringLiteral("%1: %2 -> %3")
        .arg(drift.key, shown(drift.key, drift.current), shown(drift.key, drift.wanted));
}
