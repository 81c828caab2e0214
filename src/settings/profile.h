#pragma once

#include "link/moduleconnection.h"
#include "settings/adapterconfiguration.h"
#include "settings/settingplan.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// A profile: the wanted settings of a fleet of adapters, in a JSON file under version control.
// Its keys are those of `set`; "adapters" holds the values of single adapters by MAC address.
//
//   {"format": "kovsl47-profile/1", "baud": 115200, "size": 128,
//    "adapters": {"02:4b:4f:00:10:a1": {"dhcp": false, "ip": "192.168.1.20"}}}
inline constexpr char ProfileFormat[] = "kovsl47-profile/1";

struct Profile
{
    SettingChange common;
    // Normalised MAC (twelve lower-case hex digits) -> its own settings.
    QMap<QString, SettingChange> adapters;

    // The values for the adapter with this MAC text: the common ones and its own over them.
    SettingChange valuesFor(const QString& mac) const;
};

// Reads a profile strictly: malformed JSON, an unknown key, a value of the wrong type, a value the
// adapter does not take, a line break inside a string, and two adapters given one fixed address
// each fail the whole profile. The error names the key and, where it can be found, the line. A
// secret ("password", "key") given as "@FILE" is the first line of that file, a relative name
// taken from the folder given (the profile's own).
struct ProfileRead
{
    std::optional<Profile> profile;
    QString error;
};
ProfileRead readProfile(const QByteArray& json, const ModuleConnection& connection,
                        const QString& folder = {});

// The profile of one adapter's configuration: the settings every adapter may share at the top,
// the static address under the adapter's MAC. The network settings only when the adapter joins a
// network by name; the access password only when asked for.
QJsonObject profileOf(const AdapterConfiguration& configuration, bool withSecrets);

// The first line of a file holding a secret, without its line break; nothing, with why, when it
// cannot be read.
std::optional<QString> readFirstLine(const QString& path, QString* error);

// Reads the profile file: the profile, or why it cannot be used (the error starts with the
// file's name).
ProfileRead loadProfile(const QString& path, const ModuleConnection& connection);

// One setting where an adapter differs from what a profile wants, as `set` takes them.
struct Drift
{
    SettingKey key;
    QString current;
    QString wanted;
};
// The settings of the configuration that differ from the wanted ones. The Wi-Fi key, which no
// adapter reports, never counts as different.
QList<Drift> driftOf(const AdapterConfiguration& configuration, const SettingChange& wanted);
// For a JSON document and the messages: the secrets as "***".
QJsonObject driftJson(const Drift& drift);
QString driftText(const Drift& drift);
