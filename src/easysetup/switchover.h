#pragma once

#include "discovery/devicelist.h"
#include "discovery/devicesearch.h"
#include "discovery/easysetuprecord.h"
#include "link/moduleconnection.h"

#include <functional>

// The switch commands of Easy Settings, over the connection the serial port window left open in
// command mode: the adapter's MAC text goes to the record, DIP switch 1 must read off, then the
// adapter is set to join the access point, saves and reboots. False when the sequence stopped;
// it stops silently, and the connection is closed either way.
bool switchToInfrastructure(ModuleConnection& connection, EasySetupRecord& record);

// Looks for the adapter of the record's MAC text on the PC's network, in up to ten attempts
// of one heartbeat search each; after each failed attempt k the progress is 10 x k. On success
// the record holds the address the adapter answered from. Stops after the first attempt when
// the heartbeat port is held by another program.
bool rediscoverDevice(DeviceSearch& search, DeviceList& devices, EasySetupRecord& record,
                      const std::function<void(int progress)>& setProgress);
