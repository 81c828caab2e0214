/*
 * Gates every task on the device list's selected row: it must exist, and its version text must not
 * equal the refused firmware exactly.
 */
#include "discovery/devicegate.h"

#include "discovery/devicelist.h"

std::optional<TextId> selectedDeviceRefusal(const DeviceList& devices)
{
    if (!devices.hasSelection())
        return TextId::SelectAdapter;
    if (devices.selectedRowText(DeviceList::VersionColumn) == QLatin1String(RefusedFirmwareVersion))
        return TextId::FirmwareRefused;
    return std::nullopt;
}
