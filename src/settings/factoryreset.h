#pragma once

#include "link/moduleconnection.h"

// Asks the user to confirm, then sends "factory RESET" to the adapter at the address without
// waiting for a reply, and says whether it could. Runs on the caller's thread, prompts included.
void factoryReset(ModuleConnection& connection, const QString& address);
