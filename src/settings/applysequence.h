#pragma once

#include "link/moduleconnection.h"

// Sends "save" and waits for the module to confirm that it stored the running settings: the one
// receive after the save pause must hold "Storing in config". The connection stays open.
bool saveSettings(ModuleConnection& connection);
