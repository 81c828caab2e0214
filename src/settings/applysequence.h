#pragma once

#include "link/moduleconnection.h"
#include "link/outcome.h"

#include <QStringList>

// The steps every Apply is made of. Each records its failure in the outcome and says whether the
// Apply may go on; none sends anything once the outcome has failed.

// Sends a setting command and waits for "AOK"; the command is recorded as acknowledged.
bool sendSetting(ModuleConnection& connection, const QString& command, Outcome& outcome);
// Sends the commands in order, stopping at the first that is not acknowledged.
bool sendSettings(ModuleConnection& connection, const QStringList& commands, Outcome& outcome);

// Sends "save" and waits for the module to confirm that it stored the running settings: the one
// receive after the save pause must hold "Storing in config". The connection stays open.
bool saveSettings(ModuleConnection& connection, Outcome& outcome);

// Sends "reboot" when the outcome has not failed, and closes the connection either way. No reply
// to "reboot" is awaited.
Outcome rebootAndClose(ModuleConnection& connection, Outcome outcome);

// Opens command mode at the address; on failure the outcome says so.
bool openForApply(ModuleConnection& connection, const QString& address, Outcome& outcome);
