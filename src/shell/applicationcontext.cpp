#include "shell/applicationcontext.h"

ApplicationContext::ApplicationContext(ModuleConnection& connection, DeviceSearch& search,
                                       WirelessService& wireless)
    : connection(connection), search(search), wireless(wireless),
      scan(wireless, connection, devices, accessPoints)
{}
