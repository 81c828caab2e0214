#pragma once

#include "discovery/easysetuprecord.h"
#include "link/moduleconnection.h"
#include "platform/wirelessservice.h"

// Gives the adapter at the address what it needs to join the network: channel 0, the network's
// name, DHCP on, the key where the network has one, and no connection password. Nothing is
// saved. The name is recorded for the rest of Easy Settings. On success the connection stays
// open in command mode; on failure "Failed to save the settings." is shown and it is closed.
bool applyAccessPoint(ModuleConnection& connection, const QString& address, const QString& ssid,
                      SecurityClass security, const QString& password, EasySetupRecord& record);
