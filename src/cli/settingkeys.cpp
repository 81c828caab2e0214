#include "cli/settingkeys.h"

#include "cli/session.h"
#include "cli/utils.h"
#include "discovery/devicelist.h"
#include "settings/currentsettings.h"
#include "settings/inputchecks.h"
#include "settings/settingvalues.h"

#include <QJsonValue>

const QStringList& networkKeys()
{
    static const QStringList keys = {QStringLiteral("dhcp"),    QStringLiteral("ip"),
                                     QStringLiteral("netmask"), QStringLiteral("gateway"),
                                     QStringLiteral("ssid"),    QStringLiteral("auth"),
                                     QStringLiteral("key")};
    return keys;
}

const QStringList& serialKeys()
{
    static const QStringList keys = {QStringLiteral("baud"), QStringLiteral("parity"),
                                     QStringLiteral("flow")};
    return keys;
}

const QStringList& actionKeys()
{
    static const QStringList keys = {QStringLiteral("password"), QStringLiteral("lease"),
                                     QStringLiteral("match"),    QStringLiteral("size"),
                                     QStringLiteral("timer"),    QStringLiteral("open"),
                                     QStringLiteral("close"),    QStringLiteral("remote")};
    return keys;
}

QStringList settingKeys()
{
    return serialKeys() + networkKeys() + actionKeys();
}

namespace {

bool touchesAny(const QMap<QString, QString>& values, const QStringList& keys)
{
    return std::any_of(keys.cbegin(), keys.cend(),
                       [&values](const QString& key) { return values.contains(key); });
}

QString choiceError(const QString& key, const QString& value, const QStringList& choices)
{
    return Utils::cliText(TextId::CliBadChoice).arg(key, value, choices.join(QStringLiteral(", ")));
}

// The value among the choices, by its position; -1 when it is not one of them.
int choiceIndex(const QString& value, const QStringList& choices)
{
    return static_cast<int>(choices.indexOf(value.toLower()));
}

const QStringList& onOff()
{
    static const QStringList choices = {QStringLiteral("off"), QStringLiteral("on")};
    return choices;
}
const QStringList& parities()
{
    static const QStringList choices = {QStringLiteral("none"), QStringLiteral("even"),
                                        QStringLiteral("odd")};
    return choices;
}
const QStringList& flows()
{
    static const QStringList choices = {QStringLiteral("none"), QStringLiteral("hardware")};
    return choices;
}
const QStringList& authentications()
{
    static const QStringList choices = {QStringLiteral("open"), QStringLiteral("wep"),
                                        QStringLiteral("wpa")};
    return choices;
}

QString parityName(Serial::Parity parity)
{
    return parity == Serial::EvenParity  ? QStringLiteral("even")
           : parity == Serial::OddParity ? QStringLiteral("odd")
                                         : QStringLiteral("none");
}

} // namespace

bool SettingAssignments::touchesNetwork() const
{
    return touchesAny(values, networkKeys());
}
bool SettingAssignments::touchesSerial() const
{
    return touchesAny(values, serialKeys());
}
bool SettingAssignments::touchesAction() const
{
    return touchesAny(values, actionKeys());
}

SettingAssignments parseAssignments(const QStringList& arguments, const QStringList& allowed)
{
    SettingAssignments parsed;
    for (const QString& argument : arguments) {
        const qsizetype equals = argument.indexOf(u'=');
        const QString key = argument.left(equals);
        if (equals <= 0 || !allowed.contains(key)) {
            parsed.error = Utils::cliText(TextId::CliUnknownKey)
                               .arg(equals <= 0 ? argument : key, allowed.join(u' '));
            return parsed;
        }
        if (parsed.values.contains(key)) {
            parsed.error = Utils::cliText(TextId::CliKeyTwice).arg(key);
            return parsed;
        }
        QString value = argument.mid(equals + 1);
        const bool secret = key == u"key" || key == u"password";
        if (secret && !(key == u"password" && value.isEmpty())) {
            const Utils::Secret read =
                Utils::readSecret(value, Utils::cliText(TextId::CliEnterSecret).arg(key));
            if (!read.value) {
                parsed.error = QStringLiteral("%1: %2").arg(key, read.error);
                return parsed;
            }
            value = *read.value;
        }
        parsed.values.insert(key, value);
    }
    return parsed;
}

PlannedWrite planWrite(const SettingAssignments& assignments, const AdapterConfiguration& current,
                       const ModuleConnection& connection)
{
    PlannedWrite plan;
    const QMap<QString, QString>& given = assignments.values;
    // A text that cannot go out on a command line (a line break, a character of another
    // character set, too long) is refused here rather than midway through the write.
    for (const QString& key :
         {QStringLiteral("ssid"), QStringLiteral("key"), QStringLiteral("password"),
          QStringLiteral("open"), QStringLiteral("close"), QStringLiteral("remote")}) {
        if (given.contains(key) && connection.checkLine(QStringLiteral("set comm remote ") +
                                                        given[key]) != LineRefusal::None) {
            plan.refusal = Utils::cliText(TextId::CliCannotSend).arg(key);
            return plan;
        }
    }

    if (assignments.touchesSerial()) {
        SerialLine line = serialLineOf(current);
        if (given.contains(QStringLiteral("baud"))) {
            const QString baud = given[QStringLiteral("baud")];
            bool number = false;
            line.baudRate = baud.toInt(&number);
            if (!number || !offeredBaudRates().contains(line.baudRate)) {
                QStringList offered;
                for (const int rate : offeredBaudRates())
                    offered.append(QString::number(rate));
                plan.refusal = choiceError(QStringLiteral("baud"), baud, offered);
                return plan;
            }
        }
        if (given.contains(QStringLiteral("parity"))) {
            const int index = choiceIndex(given[QStringLiteral("parity")], parities());
            if (index < 0) {
                plan.refusal = choiceError(QStringLiteral("parity"),
                                           given[QStringLiteral("parity")], parities());
                return plan;
            }
            const Serial::Parity choices[] = {Serial::NoParity, Serial::EvenParity,
                                              Serial::OddParity};
            line.parity = choices[index];
        }
        if (given.contains(QStringLiteral("flow"))) {
            const int index = choiceIndex(given[QStringLiteral("flow")], flows());
            if (index < 0) {
                plan.refusal =
                    choiceError(QStringLiteral("flow"), given[QStringLiteral("flow")], flows());
                return plan;
            }
            line.flowControl = index == 1 ? Serial::HardwareFlowControl : Serial::NoFlowControl;
        }
        plan.groups.serial = line;
    }

    if (assignments.touchesNetwork()) {
        NetworkSettings network = networkSettingsOf(current);
        if (given.contains(QStringLiteral("dhcp"))) {
            const int index = choiceIndex(given[QStringLiteral("dhcp")], onOff());
            if (index < 0) {
                plan.refusal =
                    choiceError(QStringLiteral("dhcp"), given[QStringLiteral("dhcp")], onOff());
                return plan;
            }
            network.dhcp = index == 1;
        }
        const std::pair<const char*, AddressParts*> addresses[] = {
            {"ip", &network.address}, {"netmask", &network.netmask}, {"gateway", &network.gateway}};
        for (const auto& [key, parts] : addresses) {
            const QString name = QString::fromLatin1(key);
            if (!given.contains(name))
                continue;
            if (!isIpv4Address(given[name])) {
                plan.refusal = Utils::cliText(TextId::CliBadAddress).arg(name, given[name]);
                return plan;
            }
            *parts = addressParts(given[name]);
        }
        if (given.contains(QStringLiteral("ssid")))
            network.ssid = given[QStringLiteral("ssid")];
        if (given.contains(QStringLiteral("auth"))) {
            const int index = choiceIndex(given[QStringLiteral("auth")], authentications());
            if (index < 0) {
                plan.refusal = choiceError(QStringLiteral("auth"), given[QStringLiteral("auth")],
                                           authentications());
                return plan;
            }
            network.authentication = static_cast<SecurityClass>(index);
        }
        if (given.contains(QStringLiteral("key")))
            network.key = given[QStringLiteral("key")];

        NetworkFields fields;
        fields.filledParts = {4, 4, 4};
        fields.manualSsidEnabled = true;
        fields.manualSsid = network.ssid;
        // The adapter never tells its key: one is needed only for a network or security that
        // changes, and otherwise the adapter keeps its own.
        fields.keyEnabled =
            network.authentication != SecurityClass::None &&
            (network.ssid != current.ssid ||
             network.authentication != current.authentication.value_or(SecurityClass::None) ||
             given.contains(QStringLiteral("key")));
        fields.key = network.key;
        fields.listedNetworks = 1;
        // The window's fields take at most this much; the checks after them look at the rest.
        if (const FieldCheck ssid =
                checkTextInput(TextId::Ssid, true, network.ssid, MaxSsidCharacters);
            !ssid.accepted()) {
            plan.refusal = ssid.message;
            return plan;
        }
        if (const FieldCheck key = checkTextInput(TextId::KeyOrPassphrase, !network.key.isEmpty(),
                                                  network.key, MaxKeyCharacters);
            !key.accepted()) {
            plan.refusal = key.message;
            return plan;
        }
        if (const NetworkFieldCheck check = checkNetworkFields(fields);
            check.check == NetworkCheck::Refused) {
            plan.refusal = check.message;
            return plan;
        }
        plan.groups.network = network;
    }

    if (assignments.touchesAction()) {
        ActionFieldTexts fields = actionFieldTexts(current);
        if (given.contains(QStringLiteral("password"))) {
            fields.password = given[QStringLiteral("password")];
            fields.passwordSet = !fields.password.isEmpty();
        }
        if (given.contains(QStringLiteral("lease"))) {
            const QString lease = given[QStringLiteral("lease")];
            if (!leaseItems().contains(lease)) {
                plan.refusal = choiceError(QStringLiteral("lease"), lease, leaseItems());
                return plan;
            }
            fields.leaseSeconds = lease.toInt() * 3600;
        }
        const std::pair<const char*, QString*> texts[] = {
            {"match", &fields.terminateCharacter}, {"size", &fields.receiveSize},
            {"timer", &fields.flushTimer},         {"open", &fields.connectString},
            {"close", &fields.disconnectString},   {"remote", &fields.clientConnectString}};
        for (const auto& [key, field] : texts) {
            if (given.contains(QString::fromLatin1(key)))
                *field = given[QString::fromLatin1(key)];
        }
        const ActionCheck check = checkActionFields(fields);
        if (!check.settings) {
            plan.refusal = check.refusal.message;
            return plan;
        }
        plan.groups.action = *check.settings;
    }
    return plan;
}

QList<SettingsQuery> everyQuery()
{
    return allSettingsQueries() + QList<SettingsQuery>{SettingsQuery::Mac};
}

QString refusalOfValues(const SettingAssignments& assignments, const ModuleConnection& connection)
{
    // Settings that pass every check, so that only a given value can be refused.
    AdapterConfiguration passing;
    passing.ssid = QStringLiteral("network");
    passing.authentication = SecurityClass::None;
    passing.baudRate = 9600;
    passing.parity = Serial::NoParity;
    passing.flowControl = Serial::NoFlowControl;
    passing.leaseSeconds = 3600;
    passing.terminateCharacter = 0;
    passing.receiveSize = 64;
    passing.flushTimer = 5;
    SettingAssignments given = assignments;
    // A key is needed with a new network; whether one is given is the adapter's business here.
    if (!given.values.contains(QStringLiteral("key")))
        given.values.insert(QStringLiteral("key"), QStringLiteral("key"));
    return planWrite(given, passing, connection).refusal;
}

QJsonObject configurationJson(const AdapterConfiguration& c)
{
    const auto optionalNumber = [](const std::optional<int>& value) {
        return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
    };
    QJsonObject json{
        {QStringLiteral("firmware"), c.firmwareVersion},
        {QStringLiteral("mac"), c.mac},
        {QStringLiteral("dhcp"), c.dhcp},
        {QStringLiteral("ip"), c.address},
        {QStringLiteral("netmask"), c.netmask},
        {QStringLiteral("gateway"), c.gateway},
        {QStringLiteral("ssid"), c.ssid},
        {QStringLiteral("join"), optionalNumber(c.joinMode)},
        {QStringLiteral("auth"),
         c.authentication ? QJsonValue(authentications()[static_cast<int>(*c.authentication)])
                          : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("baud"), optionalNumber(c.baudRate)},
        {QStringLiteral("parity"),
         c.parity ? QJsonValue(parityName(*c.parity)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("flow"),
         c.flowControl ? QJsonValue(flows()[*c.flowControl == Serial::HardwareFlowControl])
                       : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("password_set"), c.password.has_value()},
        {QStringLiteral("lease"), c.leaseSeconds && *c.leaseSeconds % 3600 == 0
                                      ? QJsonValue(*c.leaseSeconds / 3600)
                                      : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("lease_seconds"), optionalNumber(c.leaseSeconds)},
        {QStringLiteral("match"),
         c.terminateCharacter
             ? QJsonValue(*c.terminateCharacter == 0 ? QString()
                                                     : QString::number(*c.terminateCharacter, 16))
             : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("size"), optionalNumber(c.receiveSize)},
        {QStringLiteral("timer"), optionalNumber(c.flushTimer)},
        {QStringLiteral("open"), c.connectString},
        {QStringLiteral("close"), c.disconnectString},
        {QStringLiteral("remote"), c.clientConnectString},
    };
    return json;
}

QString configurationText(const AdapterConfiguration& c)
{
    const CurrentFieldTexts texts = currentFieldTexts(c);
    QList<std::pair<QString, QString>> rows;
    for (int index = 0; index < static_cast<int>(CurrentField::Count); ++index) {
        const auto field = static_cast<CurrentField>(index);
        const std::optional<TextId> label = currentFieldLabel(field);
        rows.append({label ? Utils::cliText(*label) : QStringLiteral("DHCP"),
                     texts[static_cast<std::size_t>(index)]});
        if (field == CurrentField::Ssid && c.authentication) {
            const TextId security[] = {TextId::None, TextId::CliSecurityWep,
                                       TextId::CliSecurityWpa};
            rows.append({Utils::cliText(TextId::Authentication),
                         Utils::cliText(security[static_cast<int>(*c.authentication)])});
        }
        if (field == CurrentField::FlowControl && c.parity) {
            const TextId parity[] = {TextId::None, TextId::Even, TextId::Odd};
            rows.append({Utils::cliText(TextId::Parity),
                         Utils::cliText(parity[parities().indexOf(parityName(*c.parity))])});
        }
    }
    rows.append({Utils::cliText(TextId::CliMacAddress), c.mac});
    qsizetype width = 0;
    for (const auto& row : rows)
        width = std::max(width, row.first.size());
    QString shown;
    for (const auto& [label, value] : rows)
        shown +=
            QStringLiteral("%1  %2\n").arg(label + u':', -static_cast<int>(width + 1)).arg(value);
    return shown;
}

std::optional<QString> currentValue(const AdapterConfiguration& c, const QString& key)
{
    if (key == u"key")
        return std::nullopt;
    if (key == u"password")
        return c.password.value_or(QString());
    if (key == u"dhcp")
        return c.dhcp ? QStringLiteral("on") : QStringLiteral("off");
    if (key == u"ip")
        return c.address;
    const QJsonValue shown = configurationJson(c).value(key);
    if (shown.isNull() || shown.isUndefined())
        return std::nullopt;
    return shown.isDouble() ? QString::number(shown.toInteger()) : shown.toString();
}

bool sameValue(const QString& key, const QString& one, const QString& other)
{
    if (key == u"match") {
        bool first = false;
        bool second = false;
        const int a = one.isEmpty() ? 0 : one.toInt(&first, 16);
        const int b = other.isEmpty() ? 0 : other.toInt(&second, 16);
        return (first || one.isEmpty()) && (second || other.isEmpty()) && a == b;
    }
    if (key == u"size" || key == u"timer" || key == u"baud" || key == u"lease")
        return one.toInt() == other.toInt() && !one.isEmpty() && !other.isEmpty();
    if (key == u"parity" || key == u"flow" || key == u"auth" || key == u"dhcp")
        return one.compare(other, Qt::CaseInsensitive) == 0;
    return one == other;
}
