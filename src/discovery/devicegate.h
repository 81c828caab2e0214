#pragma once

#include "link/userdialogs.h"

class DeviceList;

// Adapters running this firmware are refused by every task.
inline constexpr char RefusedFirmwareVersion[] = "2.38.3";

// The gate of every task: a row must be selected and its adapter must not run the refused
// firmware. Tells the user why when it refuses.
bool checkSelectedDevice(const DeviceList& devices, UserDialogs& dialogs);
