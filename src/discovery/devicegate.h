#pragma once

#include "resources/textid.h"

#include <optional>

class DeviceList;

// Adapters running this firmware are refused by every task.
inline constexpr char RefusedFirmwareVersion[] = "2.38.3";

// The gate of every task: a row must be selected and its adapter must not run the refused
// firmware. Nothing when the task may go on, else the text that says why it may not.
std::optional<TextId> selectedDeviceRefusal(const DeviceList& devices);
