#pragma once

#include "link/moduleconnection.h"
#include "settings/adapterconfiguration.h"
#include "settings/settinggroups.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// The keys of `set`, grouped as the windows write them.
const QStringList& networkKeys(); // dhcp ip netmask gateway ssid auth key
const QStringList& serialKeys();  // baud parity flow
const QStringList& actionKeys();  // password lease match size timer open close remote
// All of them, in the order of the manual page.
QStringList settingKeys();

// KEY=VALUE arguments, each key once. The secrets ("key", "password") are read from "@FILE" or
// typed after "-"; an empty password stands for none.
struct SettingAssignments
{
    QMap<QString, QString> values;
    QString error; // the first argument that could not be taken; empty when all were

    bool touchesNetwork() const;
    bool touchesSerial() const;
    bool touchesAction() const;
};
SettingAssignments parseAssignments(const QStringList& arguments, const QStringList& allowed);

// The groups the assignments change, each completed with the adapter's current values, after the
// windows' field checks and the limits of their fields. Nothing is sent to check them, save the
// question whether each text can stand on a command line.
struct PlannedWrite
{
    SettingGroups groups;
    QString refusal; // the field's message; empty when every value passed
};
PlannedWrite planWrite(const SettingAssignments& assignments, const AdapterConfiguration& current,
                       const ModuleConnection& connection);

// The queries of a whole read and the MAC address.
QList<SettingsQuery> everyQuery();

// Refuses the given values that no adapter's settings would make acceptable, before the adapter
// is even asked: the field's message, or empty.
QString refusalOfValues(const SettingAssignments& assignments, const ModuleConnection& connection);

// The value of the key as `set` takes it, from a configuration read; nothing for the Wi-Fi key,
// which no adapter reports, and for a setting the configuration lacks.
std::optional<QString> currentValue(const AdapterConfiguration& configuration, const QString& key);
// Whether two texts of the key stand for the same setting (case, leading zeros).
bool sameValue(const QString& key, const QString& one, const QString& other);

// The configuration for a JSON document, with the keys of `set` where a setting has one.
QJsonObject configurationJson(const AdapterConfiguration& configuration);
// The configuration as lines of labels and values, the labels of the current settings window.
QString configurationText(const AdapterConfiguration& configuration);
