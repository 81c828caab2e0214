#pragma once

#include "link/moduleconnection.h"
#include "link/outcome.h"
#include "settings/networksettings.h"
#include "settings/serialsettings.h"
#include "settings/tcpsettings.h"

#include <QList>
#include <optional>

// The groups of settings one write changes; a group left empty is not sent.
struct SettingGroups
{
    std::optional<NetworkSettings> network;
    std::optional<SerialLine> serial;
    std::optional<ActionSettings> action;

    bool empty() const { return !network && !serial && !action; }
};

// The queries that read what the groups hold now, for a write that changes some of their values.
QList<SettingsQuery> queriesOfGroups(bool network, bool serial, bool action);

// Writes the groups over one connection, each with the commands its own window sends, then saves
// once, makes sure DIP switch 1 is off when the network changed, and reboots once. A baud rate
// the adapter does not offer is refused before anything is sent; nothing is sent after a command
// that failed.
Outcome writeSettingGroups(ModuleConnection& connection, const QString& address,
                           const SettingGroups& groups);
