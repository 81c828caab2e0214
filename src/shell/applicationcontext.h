#pragma once

#include "discovery/accesspointscan.h"
#include "discovery/devicelist.h"
#include "discovery/devicesearch.h"
#include "discovery/easysetuprecord.h"
#include "link/moduleconnection.h"
#include "link/selecteddevice.h"
#include "platform/taskrunner.h"
#include "platform/wirelessservice.h"
#include "shell/waitdialog.h"
#include "shell/windowdialogs.h"

#include <functional>

class QObject;

class EasySetupSequence;

// The objects the whole program shares, created once at start-up and handed to every window:
// the command connection and the task runner behind every adapter operation, the adapters found,
// the networks of the last scan, the Easy Settings under way and the flags the windows pass on.
class ApplicationContext
{
public:
    ApplicationContext(WindowDialogs& dialogs, SelectedDevice& selected,
                       ModuleConnection& connection, DeviceSearch& search,
                       WirelessService& wireless);
    ApplicationContext(const ApplicationContext&) = delete;
    ApplicationContext& operator=(const ApplicationContext&) = delete;

    WindowDialogs& dialogs() const { return windowDialogs; }
    SelectedDevice& selectedDevice() const { return selected; }
    // The text of the column in the selected row of the device list; empty without a selection.
    QString selectedRowText(int column) const { return devices.selectedRowText(column); }

    // Starts the task on the runner behind the main window's wait window with the two texts: the
    // worker asks for the wait window before the task and closes it after. False, and nothing
    // started, while a task runs.
    bool runBehindMainWait(TextId title, TextId text, std::function<void()> task);

    WindowDialogs& windowDialogs;
    SelectedDevice& selected;
    ModuleConnection& connection;
    DeviceSearch& search;
    WirelessService& wireless;
    DeviceList devices;
    AccessPointTable accessPoints;
    AccessPointScan scan;
    // What the last Easy Settings run chose and found.
    EasySetupRecord easySetup;
    // The Easy Settings run under way, while its windows are open.
    EasySetupSequence* easySetupRun = nullptr;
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
