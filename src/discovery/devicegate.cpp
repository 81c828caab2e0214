#include "discovery/devicegate.h"

#include "discovery/devicelist.h"

bool checkSelectedDevice(const DeviceList& devices, UserDialogs& dialogs)
{
    if (!devices.hasSelection()) {
        showWarning(dialogs, TextId::SelectAdapter);
        return false;
    }
    if (devices.selectedRowText(DeviceList::VersionColumn) ==
        QLatin1String(RefusedFirmwareVersion)) {
        showWarning(dialogs, TextId::FirmwareRefused);
        return false;
    }
    return true;
}
