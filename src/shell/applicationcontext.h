#pragma once

#include "discovery/accesspointscan.h"
#include "discovery/devicelist.h"
#include "discovery/devicesearch.h"
#include "discovery/easysetuprecord.h"
#include "link/moduleconnection.h"
#include "platform/taskrunner.h"
#include "platform/wirelessservice.h"
#include "shell/waitdialog.h"

class QObject;

// The objects the whole program shares, created once at start-up and handed to every window:
// the command connection and the task runner behind every adapter operation, the adapters found,
// the networks of the last scan, the record of Easy Settings and the flags the windows pass on.
class ApplicationContext
{
public:
    ApplicationContext(ModuleConnection& connection, DeviceSearch& search,
                       WirelessService& wireless);
    ApplicationContext(const ApplicationContext&) = delete;
    ApplicationContext& operator=(const ApplicationContext&) = delete;

    UserDialogs& dialogs() const { return connection.dialogs(); }
    SelectedDevice& selectedDevice() const { return connection.selectedDevice(); }
    // The text of the column in the selected row of the device list; empty without a selection.
    QString selectedRowText(int column) const { return devices.selectedRowText(column); }

    ModuleConnection& connection;
    DeviceSearch& search;
    WirelessService& wireless;
    DeviceList devices;
    AccessPointTable accessPoints;
    AccessPointScan scan;
    EasySetupRecord easySetup;
    TaskRunner tasks;

    // The texts of the main window's wait window, set before a task asks for it.
    WaitWindowTexts mainWait;
    // The window that shows the wait window for the workers (the main window).
    QObject* mainWindow = nullptr;

    // Ask the main window to search again once the custom settings menu closes.
    bool rescanRequested = false;
    // The serial port window was opened by Easy Settings, not by the main window.
    bool serialFromEasySetup = false;
};
