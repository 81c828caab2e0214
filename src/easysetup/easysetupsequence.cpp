#include "easysetup/easysetupsequence.h"

#include "easysetup/switchover.h"

bool moveToAccessPoint(ModuleConnection& connection, EasySetupRecord& record, EasySetupFlags flags,
                       EasySetupWindows& windows)
{
    flags.serialFromEasySetup = true;
    if (windows.runAccessPointWindow() != EasySetupResult::AccessPointApplied)
        return false;
    if (windows.runSerialWindow() != EasySetupResult::SerialSaved)
        return false;
    // From here the adapter's network changes: a search the menu asked for is moot.
    flags.rescanRequested = false;
    return switchToInfrastructure(connection, record);
}

bool findMovedAdapter(DeviceSearch& search, DeviceList& devices, EasySetupRecord& record,
                      const std::function<void(int progress)>& setProgress)
{
    const bool found = rediscoverDevice(search, devices, record, setProgress);
    setProgress(90);
    // With the heartbeat port held by another program the search would hear nothing and say
    // so a second time; the list is empty already.
    if (!search.heartbeatPortTaken())
        search.searchDevices(devices);
    setProgress(100);
    return found;
}
