#pragma once

#include "link/moduleconnection.h"

// How an Apply ended.
enum class ApplyResult
{
    Saved,     // the adapter stored the settings
    NotOpened, // the opening showed its own messages; nothing was sent
    Failed,    // "Failed to save the settings." was shown
};

// Sends "save" and waits for the module to confirm that it stored the running settings: the one
// receive after the save pause must hold "Storing in config". The connection stays open.
bool saveSettings(ModuleConnection& connection);

// Sends "reboot" when everything before succeeded, then tells the user how the Apply ended:
// "Changing settings had bean succeeded." or "Failed to save the settings.". The connection is
// closed either way. No reply to "reboot" is awaited.
ApplyResult rebootAndReport(ModuleConnection& connection, bool saved);
