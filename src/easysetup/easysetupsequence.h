#pragma once

#include "discovery/devicelist.h"
#include "discovery/devicesearch.h"
#include "discovery/easysetuprecord.h"
#include "link/moduleconnection.h"

#include <functional>

// The windows Easy Settings runs one after the other, modally, on the user-interface thread.
class EasySetupWindows
{
public:
    virtual ~EasySetupWindows() = default;
    // The access point selection: 100 when the adapter took every setting and the connection is
    // left open in command mode.
    virtual int runAccessPointWindow() = 0;
    // The serial port settings in their Easy Settings role: 101 when they were saved and the
    // connection is left open in command mode.
    virtual int runSerialWindow() = 0;
};

namespace EasySetupResult {
inline constexpr int AccessPointApplied = 100;
inline constexpr int SerialSaved = 101;
} // namespace EasySetupResult

// The flags of the main window that Easy Settings sets and clears.
struct EasySetupFlags
{
    bool& serialFromEasySetup;
    bool& rescanRequested;
};

// Everything of Easy Settings before the adapter is looked for again, on the user-interface
// thread: the two windows over the one connection, then the switch commands. True when the
// adapter was told to join the access point and rebooted; any other end is silent here (the
// windows have said what they had to).
bool moveToAccessPoint(ModuleConnection& connection, EasySetupRecord& record, EasySetupFlags flags,
                       EasySetupWindows& windows);

// The worker's part: looks for the adapter by its MAC text, then searches the network again
// so that the list shows what is there now. The progress runs 10 per failed attempt, then 90
// and 100. True when the adapter was found. When the heartbeat port is held by another program
// the user is told once, and the adapter is not found.
bool findMovedAdapter(DeviceSearch& search, DeviceList& devices, EasySetupRecord& record,
                      const std::function<void(int progress)>& setProgress);
