/*
 * Holds the one table of adapter settings and converts each setting between the text or JSON a
 * user gives, the typed SettingValue, the adapter's reported configuration and the text shown or
 * saved. descriptorOf finds a key's descriptor by position in the table. parseSettingValue picks a
 * parser by the descriptor's type, and parseSettingJson turns JSON into the same text before
 * handing it to parseSettingValue. settingText and settingJson turn values back into forms those
 * parsers accept. currentSetting reads the same typed values out of an AdapterConfiguration so
 * that sameSetting can compare them, and the masking functions hide the two secret settings and
 * secret commands.
 */
#include "settings/settingtable.h"

#include "resources/texttable.h"
#include "settings/networksettings.h"
#include "settings/settingvalues.h"
#include "settings/tcpsettings.h"

#include <QRegularExpression>
#include <algorithm>
#include <limits>
#include <utility>

namespace {

// The adapter takes leases of up to this many seconds, more than three years.
constexpr qint64 LongestLease = 99999999;

// The baud choices are the decimal names of the adapter's rates, so parseSettingValue can turn the
// chosen name straight back into a number.
QStringList offeredRateNames()
{
    QStringList names;
    for (const int rate : adapterBaudRates())
        names.append(QString::number(rate));
    return names;
}

// Built once on first use and shared by every lookup. descriptorOf indexes this list by the key's
// integer value, so entries must stay in the order of SettingKey's values.
const QList<SettingDescriptor>& table()
{
    using T = SettingType;
    using G = SettingGroup;
    // Each entry holds key, name, group, type, a secret flag, the query that reports it, its
    // label, lowest, highest, a further number, the most characters, and the choices.
    static const QList<SettingDescriptor> settings = {
        {SettingKey::Baud, QLatin1StringView("baud"), G::Serial, T::Choice, false,
         SettingsQuery::SerialLine, TextId::Baudrate, 0, 0, 0, 0, offeredRateNames()},
        {SettingKey::Parity,
         QLatin1StringView("parity"),
         G::Serial,
         T::Choice,
         false,
         SettingsQuery::SerialLine,
         TextId::Parity,
         0,
         0,
         0,
         0,
         {QStringLiteral("none"), QStringLiteral("even"), QStringLiteral("odd")}},
        {SettingKey::Flow,
         QLatin1StringView("flow"),
         G::Serial,
         T::Choice,
         false,
         SettingsQuery::SerialLine,
         TextId::FlowControl,
         0,
         0,
         0,
         0,
         {QStringLiteral("none"), QStringLiteral("hardware")}},
        {SettingKey::Dhcp,
         QLatin1StringView("dhcp"),
         G::Network,
         T::Switch,
         false,
         SettingsQuery::Addresses,
         std::nullopt,
         0,
         0,
         0,
         0,
         {QStringLiteral("off"), QStringLiteral("on")}},
        {SettingKey::Ip, QLatin1StringView("ip"), G::Network, T::Address, false,
         SettingsQuery::Addresses, TextId::IpAddress},
        {SettingKey::Netmask, QLatin1StringView("netmask"), G::Network, T::Address, false,
         SettingsQuery::Addresses, TextId::SubnetMask},
        {SettingKey::Gateway, QLatin1StringView("gateway"), G::Network, T::Address, false,
         SettingsQuery::Addresses, TextId::DefaultGateway},
        {SettingKey::Ssid, QLatin1StringView("ssid"), G::Network, T::Text, false,
         SettingsQuery::Network, TextId::Ssid, 0, 0, 0, MaxSsidCharacters},
        {SettingKey::Auth,
         QLatin1StringView("auth"),
         G::Network,
         T::Choice,
         false,
         SettingsQuery::Network,
         TextId::Authentication,
         0,
         0,
         0,
         0,
         {QStringLiteral("open"), QStringLiteral("wep"), QStringLiteral("wpa")}},
        {SettingKey::Key, QLatin1StringView("key"), G::Network, T::Text, true,
         SettingsQuery::Network, TextId::KeyOrPassphrase, 0, 0, 0, MaxKeyCharacters},
        {SettingKey::Password, QLatin1StringView("password"), G::Action, T::Text, true,
         SettingsQuery::Options, TextId::Password, 0, 0, 0, TcpLimits::PasswordCharacters},
        {SettingKey::Lease, QLatin1StringView("lease"), G::Action, T::Seconds, false,
         SettingsQuery::Lease, TextId::DhcpLeaseTime, 0, LongestLease, 86400, 0, leaseItems()},
        {SettingKey::Match, QLatin1StringView("match"), G::Action, T::Code, false,
         SettingsQuery::Connections, TextId::SerialTerminateCharacter, 0, 0xff,
         TcpLimits::TerminateCharacter},
        {SettingKey::Size, QLatin1StringView("size"), G::Action, T::Number, false,
         SettingsQuery::Connections, TextId::SerialDataReceiveSize, 1, TcpLimits::ReceiveSize,
         TcpLimits::ReceiveSize},
        {SettingKey::Timer, QLatin1StringView("timer"), G::Action, T::Number, false,
         SettingsQuery::Connections, TextId::SerialBufferFlushTimer, 0, 65535,
         TcpLimits::FlushTimer},
        {SettingKey::Open, QLatin1StringView("open"), G::Action, T::Text, false,
         SettingsQuery::Connections, TextId::UartSendOnTcpConnect, 0, 0, 0,
         TcpLimits::StringCharacters},
        {SettingKey::Close, QLatin1StringView("close"), G::Action, T::Text, false,
         SettingsQuery::Connections, TextId::UartSendOnTcpDisconnect, 0, 0, 0,
         TcpLimits::StringCharacters},
        {SettingKey::Remote, QLatin1StringView("remote"), G::Action, T::Text, false,
         SettingsQuery::Connections, TextId::ClientSendOnTcpConnect, 0, 0, 0,
         TcpLimits::StringCharacters},
    };
    return settings;
}

ParsedValue refused(const QString& message)
{
    return {std::nullopt, message};
}

ParsedValue accepted(SettingValue value)
{
    return {std::move(value), {}};
}

// Lists every choice the setting takes, so the message shows what would have been accepted.
QString badChoice(const SettingDescriptor& setting, const QString& given)
{
    return text(TextId::CliBadChoice)
        .arg(setting.name, given, setting.choices.join(QStringLiteral(", ")));
}

// The digits and the unit symbol after them, such as "500" and "ms"; nothing when the text is
// no run of decimal digits followed by letters or nothing.
std::optional<std::pair<QString, QString>> numberAndUnit(const QString& given)
{
    // Spaces may sit between the digits and the unit, so "500 ms" splits like "500ms". A sign, a
    // decimal point or a leading space gives no match, which is why callers trim first.
    static const QRegularExpression written(QStringLiteral("^(\\d+)\\s*([A-Za-z]*)$"));
    const QRegularExpressionMatch match = written.match(given);
    if (!match.hasMatch())
        return std::nullopt;
    return std::pair(match.captured(1), match.captured(2));
}

// The number in the key's first unit; nothing for a unit the key does not take. Too many digits
// stand for a number beyond every range.
std::optional<qint64> inFirstUnit(const SettingDescriptor& setting, const QString& digits,
                                  const QString& symbol)
{
    // A factor of zero marks "no unit found". A bare number always counts in the base unit, even
    // for a key that lists no units.
    qint64 factor = 0;
    const QList<SettingUnit> units = settingUnits(setting.key);
    if (symbol.isEmpty())
        factor = 1;
    for (const SettingUnit& unit : units) {
        if (!symbol.isEmpty() && symbol.compare(unit.symbol, Qt::CaseInsensitive) == 0)
            factor = unit.factor;
    }
    if (factor == 0)
        return std::nullopt;
    // Leading zeros are dropped before counting digits. "000" becomes an empty string, which
    // converts to 0, so zero is still accepted.
    const QString significant = QString(digits).remove(QRegularExpression(QStringLiteral("^0+")));
    // More than twelve digits are capped at the largest qint64, which every range check refuses.
    // Twelve digits times the largest factor, 3600, still fits in qint64. Example: Timer "2s"
    // gives 2 × 1000 = 2000.
    if (significant.size() > 12)
        return std::numeric_limits<qint64>::max();
    return significant.toLongLong() * factor;
}

QString firstUnit(const SettingDescriptor& setting)
{
    const QList<SettingUnit> units = settingUnits(setting.key);
    return units.isEmpty() ? QString() : QString(units.constFirst().symbol);
}

ParsedValue outOfRange(const SettingDescriptor& setting, const QString& given)
{
    return refused(text(TextId::SettingOutOfRange)
                       .arg(setting.name, given)
                       .arg(setting.lowest)
                       .arg(setting.highest)
                       .arg(firstUnit(setting)));
}

// A whole number within the adapter's range, in any of the key's units.
ParsedValue parsedNumber(const SettingDescriptor& setting, const QString& given)
{
    // An unknown unit and text that is not a number lead to the same message, which gives the
    // range in the first, base unit. Example: Timer "70s" is 70000, above 65535, so it is refused
    // as out of range instead.
    const auto written = numberAndUnit(given.trimmed());
    const std::optional<qint64> value =
        written ? inFirstUnit(setting, written->first, written->second) : std::nullopt;
    if (!value) {
        return refused(text(TextId::SettingNotNumber)
                           .arg(setting.name, given)
                           .arg(setting.lowest)
                           .arg(setting.highest)
                           .arg(firstUnit(setting)));
    }
    if (*value < setting.lowest || *value > setting.highest)
        return outOfRange(setting, given);
    return accepted(*value);
}

// An hour of the windows' list as a bare number, or any hours or seconds with their unit.
ParsedValue parsedLease(const SettingDescriptor& setting, const QString& given)
{
    // An hour from the list must match exactly, untrimmed, and counts as hours: "24", if listed,
    // gives 86400. Any other value needs a unit, so a bare "5" not on the list is refused, while
    // "5h" gives 18000 and "90s" gives 90.
    if (setting.choices.contains(given))
        return accepted(given.toLongLong() * 3600);
    const auto written = numberAndUnit(given.trimmed());
    const std::optional<qint64> seconds =
        written && !written->second.isEmpty()
            ? inFirstUnit(setting, written->first, written->second)
            : std::nullopt;
    if (!seconds) {
        return refused(text(TextId::SettingLeaseWritten)
                           .arg(setting.name, given, setting.choices.join(QStringLiteral(", "))));
    }
    if (*seconds < setting.lowest || *seconds > setting.highest)
        return outOfRange(setting, given);
    return accepted(*seconds);
}

// A character code in hex, with or without the "0x" the adapter's command carries; empty is none.
ParsedValue parsedCode(const SettingDescriptor& setting, const QString& given)
{
    // Empty is stored as code 0, and settingText writes 0 back as empty, so "0" and "" mean the
    // same thing.
    if (given.isEmpty())
        return accepted(qint64{0});
    static const QRegularExpression hex(QStringLiteral("^(?:0[xX])?([0-9A-Fa-f]{1,8})$"));
    const QRegularExpressionMatch match = hex.match(given.trimmed());
    // Text that does not match becomes -1, below the lowest of 0, so bad text and an out-of-range
    // value share one message. Example: "0x0d" gives 13, and "1ff" gives 511, which is above 0xff
    // and refused. Whitespace alone gets past the empty check and then fails to match.
    const qint64 value = match.hasMatch() ? match.captured(1).toLongLong(nullptr, 16) : -1;
    // The bounds are shown as two-digit hex, "00" and "ff", the form the value is typed in.
    if (value < setting.lowest || value > setting.highest) {
        return refused(text(TextId::SettingCodeWritten)
                           .arg(setting.name, given)
                           .arg(setting.lowest, 2, 16, QLatin1Char('0'))
                           .arg(setting.highest, 2, 16, QLatin1Char('0')));
    }
    return accepted(value);
}

ParsedValue parsedText(const SettingDescriptor& setting, const QString& given)
{
    // The password and the three strings may be unset; the network name and key may not.
    const bool unsettable = setting.key != SettingKey::Ssid && setting.key != SettingKey::Key;
    if (given.isEmpty() && unsettable)
        return accepted(QString());
    if (given.isEmpty())
        return refused(text(TextId::SettingEmpty).arg(setting.name));
    // Counted as the windows count their entries, in UTF-16 units.
    if (setting.maximumCharacters > 0 && given.size() > setting.maximumCharacters)
        return refused(
            text(TextId::SettingTooLong).arg(setting.name).arg(setting.maximumCharacters));
    // A command travels as one line, so a carriage return, line feed or NUL cannot stand inside
    // its value.
    for (const QChar c : given) {
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return refused(text(TextId::CliCannotSend).arg(setting.name));
    }
    return accepted(given);
}

QString parityName(Serial::Parity parity)
{
    // Uses the parity value as an index into "none", "even", "odd", so the enum's values must
    // follow that order.
    return descriptorOf(SettingKey::Parity).choices[static_cast<int>(parity)];
}

QString leaseText(qint64 seconds)
{
    // Whole hours that appear on the list are written as a bare hour number, and anything else as
    // seconds with "s". Example: 7200 gives "2" when "2" is listed, and 90 gives "90s". Both forms
    // parse back through parsedLease to the same value.
    if (seconds % 3600 == 0 && leaseItems().contains(QString::number(seconds / 3600)))
        return QString::number(seconds / 3600);
    return QString::number(seconds) + u's';
}

} // namespace

// The first unit of each list has factor 1 and names the base unit used in messages. Keys with no
// units accept only bare numbers.
QList<SettingUnit> settingUnits(SettingKey key)
{
    switch (key) {
    case SettingKey::Size:
        return {{QLatin1StringView("B"), 1}};
    case SettingKey::Timer:
        return {{QLatin1StringView("ms"), 1}, {QLatin1StringView("s"), 1000}};
    case SettingKey::Lease:
        return {{QLatin1StringView("s"), 1}, {QLatin1StringView("h"), 3600}};
    default:
        return {};
    }
}

const QList<SettingDescriptor>& settingTable()
{
    return table();
}

const SettingDescriptor& descriptorOf(SettingKey key)
{
    return table()[static_cast<int>(key)];
}

const SettingDescriptor* findSetting(QStringView name)
{
    for (const SettingDescriptor& setting : table()) {
        // Names must match exactly, case included. The result points into the static table, so it
        // stays valid for the whole run.
        if (setting.name == name)
            return &setting;
    }
    return nullptr;
}

QStringList settingNames()
{
    QStringList names;
    for (const SettingDescriptor& setting : table())
        names.append(setting.name);
    return names;
}

QStringList settingNamesOf(SettingGroup group)
{
    QStringList names;
    for (const SettingDescriptor& setting : table()) {
        if (setting.group == group)
            names.append(setting.name);
    }
    return names;
}

ParsedValue parseSettingValue(SettingKey key, const QString& given)
{
    const SettingDescriptor& setting = descriptorOf(key);
    switch (setting.type) {
    case SettingType::Number:
        return parsedNumber(setting, given);
    case SettingType::Choice: {
        // The choices are stored in lower case, so lowering the input makes the match
        // case-insensitive: "Even" is accepted as "even".
        const qsizetype index = setting.choices.indexOf(given.toLower());
        if (index < 0)
            return refused(badChoice(setting, given));
        // Baud is the one choice stored as a number, so its value compares with the adapter's
        // reported rate.
        if (key == SettingKey::Baud)
            return accepted(setting.choices[index].toLongLong());
        return accepted(setting.choices[index]);
    }
    case SettingType::Switch: {
        const qsizetype index = setting.choices.indexOf(given.toLower());
        if (index < 0)
            return refused(badChoice(setting, given));
        // Index 1 is "on", so "on" gives true and "off" gives false.
        return accepted(index == 1);
    }
    case SettingType::Address:
        if (const std::optional<QString> address = canonicalAddress(given))
            return accepted(*address);
        return refused(text(TextId::CliBadAddress).arg(setting.name, given));
    case SettingType::Text:
        return parsedText(setting, given);
    case SettingType::Seconds:
        return parsedLease(setting, given);
    case SettingType::Code:
        return parsedCode(setting, given);
    }
    // Reached only for a type value outside the cases above.
    return refused({});
}

ParsedValue parseSettingJson(SettingKey key, const QJsonValue& json)
{
    const SettingDescriptor& setting = descriptorOf(key);
    // True for a JSON number with no fractional part. For 2.5, toInteger yields its default, which
    // differs from 2.5, so 2.5 is rejected.
    const bool wholeNumber =
        json.isDouble() && json.toDouble() == static_cast<double>(json.toInteger());
    const auto wrongType = [&setting](const QString& expected) {
        return refused(text(TextId::CliProfileWrongType).arg(setting.name, expected));
    };
    switch (setting.type) {
    case SettingType::Switch:
        if (!json.isBool())
            return wrongType(QStringLiteral("true, false"));
        return accepted(json.toBool());
    case SettingType::Seconds:
        // Whole hours as a number, or "<n>s" as a string.
        if (json.isString())
            return parseSettingValue(key, json.toString());
        // A JSON number for a lease is parsed as bare text, so it must be an hour on the list.
        // Other seconds need the string form.
        [[fallthrough]];
    case SettingType::Number:
        if (!wholeNumber)
            return wrongType(text(TextId::CliProfileWholeNumber));
        return parseSettingValue(key, QString::number(json.toInteger()));
    case SettingType::Choice:
        // Baud takes a JSON number, matching what settingJson writes. Other choices fall through
        // to the string path.
        if (key == SettingKey::Baud) {
            if (!wholeNumber)
                return wrongType(text(TextId::CliProfileWholeNumber));
            return parseSettingValue(key, QString::number(json.toInteger()));
        }
        break;
    case SettingType::Address:
    case SettingType::Text:
    case SettingType::Code:
        break;
    }
    // No password at all is null or "".
    if (key == SettingKey::Password && json.isNull())
        return accepted(QString());
    // Addresses, text, codes and the other choices go through the same text parser as typed input.
    if (!json.isString())
        return wrongType(text(TextId::CliProfileString));
    return parseSettingValue(key, json.toString());
}

QString settingText(SettingKey key, const SettingValue& value)
{
    const SettingDescriptor& setting = descriptorOf(key);
    if (const bool* on = std::get_if<bool>(&value))
        return setting.choices[*on ? 1 : 0];
    if (const qint64* number = std::get_if<qint64>(&value)) {
        if (setting.type == SettingType::Seconds)
            return leaseText(*number);
        // Codes are written in lower-case hex without "0x", and code 0 is written as empty.
        if (setting.type == SettingType::Code)
            return *number == 0 ? QString() : QString::number(*number, 16);
        return QString::number(*number);
    }
    return std::get<QString>(value);
}

QJsonValue settingJson(SettingKey key, const SettingValue& value)
{
    const SettingDescriptor& setting = descriptorOf(key);
    if (const bool* on = std::get_if<bool>(&value))
        return *on;
    if (const qint64* number = std::get_if<qint64>(&value)) {
        if (setting.type == SettingType::Code)
            return settingText(key, value);
        // The same split as leaseText, but a listed whole hour becomes a JSON number, which
        // parseSettingJson accepts back.
        if (setting.type == SettingType::Seconds && *number % 3600 == 0 &&
            setting.choices.contains(QString::number(*number / 3600))) {
            return *number / 3600;
        }
        if (setting.type == SettingType::Seconds)
            return leaseText(*number);
        return *number;
    }
    return std::get<QString>(value);
}

std::optional<SettingValue> currentSetting(const AdapterConfiguration& c, SettingKey key)
{
    // An unreported number gives no value, so planning can tell "unknown" apart from a real zero.
    const auto number = [](const std::optional<int>& value) -> std::optional<SettingValue> {
        if (!value)
            return std::nullopt;
        return SettingValue(qint64{*value});
    };
    // Address text that is not a valid dotted quad counts as unreported, not as a value.
    const auto address = [](const QString& text) -> std::optional<SettingValue> {
        if (const std::optional<QString> canonical = canonicalAddress(text))
            return SettingValue(*canonical);
        return std::nullopt;
    };
    switch (key) {
    case SettingKey::Baud:
        return number(c.baudRate);
    case SettingKey::Parity:
        if (!c.parity)
            return std::nullopt;
        return SettingValue(parityName(*c.parity));
    case SettingKey::Flow:
        if (!c.flowControl)
            return std::nullopt;
        // Any flow control other than hardware reads as "none".
        return SettingValue(
            descriptorOf(key).choices[*c.flowControl == Serial::HardwareFlowControl ? 1 : 0]);
    case SettingKey::Dhcp:
        return SettingValue(c.dhcp);
    case SettingKey::Ip:
        return address(c.address);
    case SettingKey::Netmask:
        return address(c.netmask);
    case SettingKey::Gateway:
        return address(c.gateway);
    case SettingKey::Ssid:
        return SettingValue(c.ssid);
    case SettingKey::Auth:
        if (!c.authentication)
            return std::nullopt;
        return SettingValue(descriptorOf(key).choices[static_cast<int>(*c.authentication)]);
    case SettingKey::Key:
        // No current value is ever given for the key, so a requested key never counts as already
        // held.
        return std::nullopt;
    case SettingKey::Password:
        // A missing password reads as empty, the same value parsedText gives for "no password".
        return SettingValue(c.password.value_or(QString()));
    case SettingKey::Lease:
        return number(c.leaseSeconds);
    case SettingKey::Match:
        return number(c.terminateCharacter);
    case SettingKey::Size:
        return number(c.receiveSize);
    case SettingKey::Timer:
        return number(c.flushTimer);
    case SettingKey::Open:
        return SettingValue(c.connectString);
    case SettingKey::Close:
        return SettingValue(c.disconnectString);
    case SettingKey::Remote:
        return SettingValue(c.clientConnectString);
    }
    return std::nullopt;
}

bool sameSetting(SettingKey key, const SettingValue& one, const SettingValue& other)
{
    if (descriptorOf(key).type == SettingType::Address) {
        const std::optional<QString> a = canonicalAddress(settingText(key, one));
        const std::optional<QString> b = canonicalAddress(settingText(key, other));
        return a && b && *a == *b;
    }
    // Choices compare by text, ignoring case, which also covers baud numbers.
    if (descriptorOf(key).type == SettingType::Choice)
        return settingText(key, one).compare(settingText(key, other), Qt::CaseInsensitive) == 0;
    return one == other;
}

QString maskedValue(SettingKey key, const QString& value)
{
    // Only secret settings with a non-empty value are hidden, so an empty password still shows as
    // empty.
    return descriptorOf(key).secret && !value.isEmpty() ? QStringLiteral("***") : value;
}

QString maskedCommand(const QString& command)
{
    for (const QLatin1StringView secret :
         {QLatin1StringView("set opt password "), QLatin1StringView("set wlan key "),
          QLatin1StringView("set wlan phrase ")}) {
        // The prefixes are matched case-sensitively. A command that is nothing but the prefix,
        // carrying no secret, is shown unchanged. Example: "set opt password abc" becomes "set opt
        // password ***".
        if (command.startsWith(secret) && command.size() > secret.size())
            return secret + QStringLiteral("***");
    }
    return command;
}

QStringList maskedCommands(const QStringList& commands)
{
    QStringList shown;
    for (const QString& command : commands)
        shown.append(maskedCommand(command));
    return shown;
}

std::optional<QString> canonicalAddress(const QString& given)
{
    // No trimming is done, so surrounding spaces make the address invalid.
    static const QRegularExpression dotted(
        QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch match = dotted.match(given);
    if (!match.hasMatch())
        return std::nullopt;
    QStringList parts;
    for (int part = 1; part <= 4; ++part) {
        const int value = match.capturedView(part).toInt();
        if (value > 255)
            return std::nullopt;
        parts.append(QString::number(value));
    }
    return parts.join(u'.');
}
