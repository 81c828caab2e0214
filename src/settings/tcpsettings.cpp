/*
 * Moves the TCP-side settings between three forms: a configuration read from the adapter, the
 * texts a window shows and edits, and the commands written back. A read goes through
 * actionFieldTexts into the fields. checkActionFields validates the typed fields, optionally
 * against the texts they were filled with, and yields ActionSettings together with the terminate
 * digits as typed. actionWrite turns those into eight set commands. sendActionSettings sends them
 * directly, while writeActionSettings runs them as a planned write. leaseChoices appends a lease
 * read that the offered hours lack, so that choice can stay unchanged.
 */
#include "settings/tcpsettings.h"

#include "settings/applysequence.h"
#include "settings/settingtransaction.h"
#include "settings/settingvalues.h"

#include <algorithm>

namespace {

// "0" tells the adapter that a string or the password is not set.
QString orNone(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("0") : text;
}

// Hours with up to four decimals and no trailing zeros: 5400 s is "1.5".
QString hoursOf(int seconds)
{
    // Example: 5400 gives "1.5000", and the loop strips it to "1.5". 7200 gives "2.0000", which
    // becomes "2." and then "2". Stripping the zeros only removes decimals because the 'f' format
    // with four decimals always writes a point.
    QString hours = QString::number(seconds / 3600.0, 'f', 4);
    while (hours.endsWith(u'0'))
        hours.chop(1);
    if (hours.endsWith(u'.'))
        hours.chop(1);
    return hours;
}

// The terminate character in the digits given when they are hex digits that stand for it, else
// in lower-case hex.
QString matchDigits(int code, const QString& digits)
{
    // Example: code 13 with the digits "0D" returns "0D". With the digits "e", or with empty
    // digits when nothing was typed, it returns "d".
    const bool hexDigits =
        !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) {
            return c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f');
        });
    bool number = false;
    if (hexDigits && digits.toInt(&number, 16) == code && number)
        return digits;
    return QString::number(code, 16);
}

} // namespace

const QStringList& leaseItems()
{
    static const QStringList items = {QStringLiteral("1"),  QStringLiteral("2"),
                                      QStringLiteral("3"),  QStringLiteral("6"),
                                      QStringLiteral("12"), QStringLiteral("24")};
    return items;
}

int leaseIndexFor(int seconds)
{
    // A lease that is not a whole number of hours can match no item, so it selects the first item.
    // Example: 43200 s is 12 h, which is index 4.
    if (seconds % 3600 != 0)
        return 0;
    const qsizetype index = leaseItems().indexOf(QString::number(seconds / 3600));
    return index < 0 ? 0 : static_cast<int>(index);
}

QList<LeaseChoice> leaseChoices(int secondsRead)
{
    QList<LeaseChoice> choices;
    for (const QString& hours : leaseItems())
        choices.append({hours, hours.toInt() * 3600});
    // Example: 5400 s appends {"1.5", 5400}, 7200 s appends {"2", 7200}, and 3600 s appends
    // nothing.
    if (std::none_of(choices.begin(), choices.end(),
                     [secondsRead](const LeaseChoice& c) { return c.seconds == secondsRead; }))
        choices.append({hoursOf(secondsRead), secondsRead});
    return choices;
}

const QList<SettingsQuery>& actionQueries()
{
    static const QList<SettingsQuery> queries = {SettingsQuery::Options, SettingsQuery::Connections,
                                                 SettingsQuery::Lease};
    return queries;
}

ActionSettings actionSettingsOf(const AdapterConfiguration& c)
{
    // A default-constructed ActionSettings holds the factory values, so each unreported number
    // falls back to its member initializer; for example, the lease becomes 86400. An unreported
    // password stays nothing.
    const ActionSettings factory;
    ActionSettings settings;
    settings.password = c.password;
    settings.leaseSeconds = c.leaseSeconds.value_or(factory.leaseSeconds);
    settings.terminateCharacter = c.terminateCharacter.value_or(factory.terminateCharacter);
    settings.receiveSize = c.receiveSize.value_or(factory.receiveSize);
    settings.flushTimer = c.flushTimer.value_or(factory.flushTimer);
    settings.connectString = c.connectString;
    settings.disconnectString = c.disconnectString;
    settings.clientConnectString = c.clientConnectString;
    return settings;
}

ActionFieldTexts actionFieldTexts(const AdapterConfiguration& c)
{
    ActionFieldTexts fields;
    fields.passwordSet = c.password.has_value();
    fields.password = c.password.value_or(QString());
    // An unreported lease shows as the first item.
    fields.leaseSeconds = c.leaseSeconds.value_or(leaseItems().first().toInt() * 3600);
    const int terminate = c.terminateCharacter.value_or(0);
    // A terminate character of 0, or one that was not reported, leaves the field empty;
    // checkFields later reads an empty field as "0". The value 13 shows as "d".
    fields.terminateCharacter = terminate == 0 ? QString() : QString::number(terminate, 16);
    fields.receiveSize = c.receiveSize ? QString::number(*c.receiveSize) : QString();
    fields.flushTimer = c.flushTimer ? QString::number(*c.flushTimer) : QString();
    fields.connectString = c.connectString;
    fields.disconnectString = c.disconnectString;
    fields.clientConnectString = c.clientConnectString;
    return fields;
}

namespace {

ActionCheck checkFields(const ActionFieldTexts& typed, const ActionFieldTexts* filled)
{
    // A trigger field left as it was filled goes back within what the adapter takes.
    const auto limit = [&](QString ActionFieldTexts::*field, qint32 window, qint32 adapter) {
        return filled && typed.*field == filled->*field ? adapter : window;
    };
    // Making an empty field "0" here means both the hex check and the returned digits treat empty
    // as none.
    const QString terminate = orNone(typed.terminateCharacter);
    const FieldCheck checks[] = {
        checkHexInput(TextId::SerialTerminateCharacter, terminate,
                      limit(&ActionFieldTexts::terminateCharacter, TcpLimits::TerminateCharacter,
                            TcpLimits::AdapterTerminateCharacter)),
        checkDecimalInput(TextId::SerialDataReceiveSize, typed.receiveSize, TcpLimits::ReceiveSize),
        checkDecimalInput(TextId::SerialBufferFlushTimer, typed.flushTimer,
                          limit(&ActionFieldTexts::flushTimer, TcpLimits::FlushTimer,
                                TcpLimits::AdapterFlushTimer)),
        checkTextInput(TextId::Password, typed.passwordSet, typed.password,
                       TcpLimits::PasswordCharacters),
        checkTextInput(TextId::UartSendOnTcpConnect, true, orNone(typed.connectString),
                       TcpLimits::StringCharacters),
        checkTextInput(TextId::UartSendOnTcpDisconnect, true, orNone(typed.disconnectString),
                       TcpLimits::StringCharacters),
        checkTextInput(TextId::ClientSendOnTcpConnect, true, orNone(typed.clientConnectString),
                       TcpLimits::StringCharacters),
    };
    // The checks run in array order, and the first refusal is returned without settings, so only
    // one field is reported at a time.
    for (const FieldCheck& check : checks) {
        if (!check.accepted())
            return {check, std::nullopt, {}};
    }
    ActionSettings settings;
    // Without passwordSet the password stays nothing; actionWrite records it as an empty string
    // and sends it as "0".
    if (typed.passwordSet)
        settings.password = typed.password;
    settings.leaseSeconds = typed.leaseSeconds;
    // The checks passed: every number is within its maximum.
    settings.terminateCharacter = terminate.toInt(nullptr, 16);
    settings.receiveSize = typed.receiveSize.toInt();
    settings.flushTimer = typed.flushTimer.toInt();
    settings.connectString = typed.connectString;
    settings.disconnectString = typed.disconnectString;
    settings.clientConnectString = typed.clientConnectString;
    // The digits returned are the normalized text, which is "0" for empty, so actionWrite can send
    // them as typed.
    return {{}, settings, terminate};
}

} // namespace

ActionCheck checkActionFields(const ActionFieldTexts& typed)
{
    return checkFields(typed, nullptr);
}

ActionCheck checkActionFields(const ActionFieldTexts& typed, const ActionFieldTexts& filled)
{
    return checkFields(typed, &filled);
}

PlannedWrite actionWrite(const ActionSettings& settings, const QString& terminateDigits)
{
    const QString password = settings.password.value_or(QString());
    // Each entry pairs a command and the key it writes with the value recorded for that key. Empty
    // strings are recorded as empty but sent as "0".
    const QList<std::pair<PlannedCommand, SettingValue>> sent = {
        {{QStringLiteral("set opt password ") + orNone(password), {SettingKey::Password}},
         password},
        {{QStringLiteral("set dhcp lease ") + QString::number(settings.leaseSeconds),
          {SettingKey::Lease}},
         qint64{settings.leaseSeconds}},
        {{QStringLiteral("set comm match 0x") +
              matchDigits(settings.terminateCharacter, terminateDigits),
          {SettingKey::Match}},
         qint64{settings.terminateCharacter}},
        {{QStringLiteral("set comm size ") + QString::number(settings.receiveSize),
          {SettingKey::Size}},
         qint64{settings.receiveSize}},
        {{QStringLiteral("set comm time ") + QString::number(settings.flushTimer),
          {SettingKey::Timer}},
         qint64{settings.flushTimer}},
        {{QStringLiteral("set comm open ") + orNone(settings.connectString), {SettingKey::Open}},
         settings.connectString},
        {{QStringLiteral("set comm close ") + orNone(settings.disconnectString),
          {SettingKey::Close}},
         settings.disconnectString},
        {{QStringLiteral("set comm remote ") + orNone(settings.clientConnectString),
          {SettingKey::Remote}},
         settings.clientConnectString},
    };
    PlannedWrite write;
    QList<PlannedCommand> commands;
    for (const auto& [command, value] : sent) {
        // Each command names its key first, and insert_or_assign keeps one value per key; the
        // commands keep the order of the list.
        write.change.insert_or_assign(command.settings.constFirst(), value);
        commands.append(command);
    }
    write.plan = fixedPlan(commands, false);
    return write;
}

bool sendActionSettings(ModuleConnection& connection, const ActionSettings& settings,
                        Outcome& outcome, const QString& terminateDigits)
{
    QStringList commands;
    // Reusing actionWrite's plan means the direct send and the planned write issue the same
    // command texts in the same order.
    for (const PlannedCommand& command : actionWrite(settings, terminateDigits).plan.commands)
        commands.append(command.command);
    return sendSettings(connection, commands, outcome);
}

Outcome writeActionSettings(ModuleConnection& connection, const QString& address,
                            const ActionSettings& settings, const QString& terminateDigits)
{
    return runPlannedWrite(connection, address, actionWrite(settings, terminateDigits),
                           applyContext())
        .outcome();
}
