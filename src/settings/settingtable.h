#pragma once

#include "resources/textid.h"
#include "settings/adapterconfiguration.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

// Every setting a front end can change, described once: its key, its type, the group of the
// window that writes it, whether it is secret, the range the adapter takes and reports, the
// narrower choices of the windows, how it is read from text and printed, and its command.

enum class SettingKey
{
    Baud,
    Parity,
    Flow,
    Dhcp,
    Ip,
    Netmask,
    Gateway,
    Ssid,
    Auth,
    Key,
    Password,
    Lease,
    Match,
    Size,
    Timer,
    Open,
    Close,
    Remote,
};

// The window whose settings a key belongs to; each group is read with its own queries.
enum class SettingGroup
{
    Serial,  // "get uart"
    Network, // "get ip", "get wlan"
    Action,  // "get opt", "get comm", "get dns"
};

enum class SettingType
{
    Number,  // a whole number within the adapter's range
    Choice,  // one of a few names
    Switch,  // on or off
    Address, // a dotted IPv4 address, compared as an address
    Text,    // a string; empty stands for none where the setting can be unset
    Seconds, // the lease: whole hours of the windows' list, or "<n>s" for any number of seconds
    Code,    // the terminate character: a character code in hex, empty for none
};

// A typed value: a number (also the seconds and the character code), a switch, or a text (also
// a choice by its name and an address in its canonical dotted form).
using SettingValue = std::variant<qint64, bool, QString>;

struct SettingDescriptor
{
    SettingKey key;
    QLatin1StringView name; // as `set` and profiles name it
    SettingGroup group;
    SettingType type;
    bool secret = false;
    SettingsQuery query;              // the query that reports it
    std::optional<TextId> label = {}; // the field's label in the windows, which starts its messages
    qint64 lowest = 0;                // the adapter's range, for numbers
    qint64 highest = 0;
    qint64 windowHighest = 0;  // the windows' narrower limit, for numbers
    int maximumCharacters = 0; // for texts; 0: no limit of its own
    QStringList choices = {};  // for choices, in the order of their values
};

// The table, in the order of the manual page: serial line, network, action settings.
const QList<SettingDescriptor>& settingTable();
const SettingDescriptor& descriptorOf(SettingKey key);
// The descriptor of a key's name; nothing for a name that is no setting.
const SettingDescriptor* findSetting(QStringView name);
QStringList settingNames();
QStringList settingNamesOf(SettingGroup group);

// A unit a number of a setting may be written with: its symbol after the digits ("500ms",
// "24h") and how many of the unit the value is kept in it stands for. The first of a key's units
// is the one its value is kept in, sent in and shown with.
struct SettingUnit
{
    QLatin1StringView symbol;
    qint64 factor = 1;
};
QList<SettingUnit> settingUnits(SettingKey key);

// A value read from text as a person or a profile gives it, with the message that refuses it.
// Numbers are decimal and may carry one of the key's units; a character code is hexadecimal with
// or without "0x". The messages are the command line's: no window reads values this way.
struct ParsedValue
{
    std::optional<SettingValue> value;
    QString refusal;
};
ParsedValue parseSettingValue(SettingKey key, const QString& text);
// A value from a profile's JSON: numbers and switches typed, the rest strings.
ParsedValue parseSettingJson(SettingKey key, const QJsonValue& json);

// The value as `set` takes it back; the secrets as they are (see maskedValue).
QString settingText(SettingKey key, const SettingValue& value);
// The value for JSON documents and profiles, in the form that reads back exactly.
QJsonValue settingJson(SettingKey key, const SettingValue& value);

// What the configuration holds for the key; nothing for the Wi-Fi key, which no adapter reports,
// and for a setting the adapter's reply did not carry. No password is the empty text.
std::optional<SettingValue> currentSetting(const AdapterConfiguration& configuration,
                                           SettingKey key);
// Whether two values of the key stand for the same setting.
bool sameSetting(SettingKey key, const SettingValue& one, const SettingValue& other);

// The one way a secret is hidden: "***" for a secret that holds anything, the value otherwise.
QString maskedValue(SettingKey key, const QString& text);
// A command line with the secret it carries replaced by "***".
QString maskedCommand(const QString& command);
QStringList maskedCommands(const QStringList& commands);

// The canonical dotted form of an IPv4 address ("010.0.0.1" is 10.0.0.1); nothing when the text
// is no address of four decimal parts 0 to 255.
std::optional<QString> canonicalAddress(const QString& text);
