#pragma once

#include "link/moduleconnection.h"
#include "link/outcome.h"

// Sends "factory RESET" to the adapter at the address and takes its reply. A reply with "ERR:",
// or a connection that breaks before any reply, is a failed reset; no reply at all within the
// reply wait counts as done, since the adapter may restart without answering. Asks nothing:
// whoever calls it has asked the user before.
Outcome factoryReset(ModuleConnection& connection, const QString& address);
