#pragma once

#include "easysetup/easysetupsequence.h"
#include "shell/applicationcontext.h"
#include "shell/waitdialog.h"
#include "shell/windowmessage.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class DeviceRows;
class QAction;
class QLabel;
class QLayout;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class SerialMonitor;

// The main window: the adapters found, the selected one, a button per task. Long tasks run as
// tasks of the application's runner behind the wait window, which this window owns.
class CKOVSL47Dlg : public QDialog
{
    Q_OBJECT

public:
    explicit CKOVSL47Dlg(ApplicationContext& context, QWidget* parent = nullptr);

    DeviceList& devices() { return context.devices; }
    QString selectedRowText(int column) const { return context.selectedRowText(column); }
    SelectedDevice& selectedDevice() { return context.selectedDevice(); }
    waitDialog& waitWindow() { return wait; }
    bool workerRunning() const { return context.tasks.running(); }

    bool offerConnectionHelp = true;

    // The connection help window; tests replace it.
    std::function<void()> showConnectionHelp;
    // The current settings and serial port windows and the custom settings menu, run modally;
    // tests replace them.
    std::function<void()> showCurrentSettings;
    std::function<void()> showSerialSettings;
    std::function<void()> showCustomSettings;
    // The two windows of Easy Settings, their results, and its two reports at the end.
    std::function<int()> runAccessPointWindow;
    std::function<int()> runSerialWindow;
    std::function<void()> reportEasySetupSuccess;
    std::function<void()> reportEasySetupFailure;

    QPushButton* rescanButton() const { return rescan; }
    QPushButton* checkLedButton() const { return checkLed; }
    QPushButton* seeSettingsButton() const { return seeSettings; }
    QPushButton* easySettingsButton() const { return easySettings; }
    QPushButton* customSettingsButton() const { return customSettings; }
    QPushButton* serialSettingsButton() const { return serialSettings; }
    QTableView* deviceView() const { return view; }
    QLineEdit* selectedDeviceBox() const { return selectedBox; }
    QPushButton* serialMonitorButton() const { return serialMonitor; }
    // The monitor windows open now, the last opened last.
    QList<SerialMonitor*> serialMonitors() const;

public slots:
    // Opens the Serial Monitor for the selected row's adapter, or brings its open one forward.
    void openSerialMonitor();

public:
    // The list's rows: sorted by a click on a heading, narrowed by the filter, each with a menu
    // (also behind the adapter actions button) of what can be done with the selected adapters.
    struct ExportChoice
    {
        QString path;
        bool withPassword = false;
    };
    // The Export settings window for the adapter; nothing when cancelled. Tests replace it.
    std::function<std::optional<ExportChoice>(const DeviceEntry&)> askExportFile;
    // The Apply profile window over the adapters, run modally; tests replace it.
    std::function<void(const QList<DeviceEntry>&)> showApplyProfile;
    // The Serial Monitor entry of the rows' menu, for the selected adapter: the entry is there
    // only while this is set (connected where that window is made).
    std::function<void()> openSerialMonitorFromRows;
    // Sets that entry's caption and what it opens; to be called once that window exists.
    void setSerialMonitorEntry(const QString& caption, std::function<void()> open);

    QLineEdit* filterBox() const { return filter; }
    QPushButton* rowActionsButton() const { return rowActions; }
    QMenu* rowMenu() const { return rowsMenu; }
    QAction* copyAddressAction() const { return copyAddress; }
    QAction* copyMacAction() const { return copyMac; }
    QAction* seeSettingsAction() const { return seeSettingsEntry; }
    QAction* serialMonitorAction() const { return serialMonitorEntry; }
    QAction* exportSettingsAction() const { return exportEntry; }
    QAction* applyProfileAction() const { return applyEntry; }
    // The adapters selected, in the order the list shows them.
    QList<DeviceEntry> selectedEntries() const;
    // The options of the search: a menu button beside Rescan with the one-at-a-time order, which
    // is kept in the user's settings under this key.
    QPushButton* searchOptionsButton() const { return searchOptions; }
    QAction* oneAtATimeAction() const { return oneAtATime; }
    static constexpr const char* OneAtATimeKey = "search/oneAtATime";

protected:
    void customEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateButtons();
    // Tells the user what kept a search from hearing or asking adapters; from any thread.
    void showSearchReport(const SearchReport& report);
    void selectionChanged();
    // Starts the task behind the wait window with the texts: the worker asks for the window
    // first and ends with the message.
    void startTask(TextId title, TextId text, WindowMessage done, std::function<void()> task);
    void startSearch();
    void onRescan();
    void onCheckLed();
    void onSeeSettings();
    void onEasySettings();
    void onCustomSettings();
    void onSerialSettings();
    bool gatePasses();
    void showPendingReport();

    // The list's rows (see above).
    void setUpRows();
    QLayout* listArea();
    QList<QWidget*> rowControls() const;
    // The adapter of the selection that the buttons act on; nothing without a selection.
    const DeviceEntry* selectedEntry() const;
    void viewSelectionChanged();
    void listSelectionChanged();
    void updateRowActions();
    void showRowMenu(const QPoint& position);
    void onExportSettings();
    void onApplyProfile();

    ApplicationContext& context;
    waitDialog wait;
    bool searchedAtOpening = false;
    bool waitShowing = false; // the wait window's modal loop runs
    // What opens once the worker has ended: the outcome of Easy Settings, or the serial port
    // window over the connection the worker opened.
    std::function<void()> pendingReport;
    std::unique_ptr<EasySetupSequence> easySetupRun;

    QTableView* view;
    QLineEdit* selectedBox;
    QLabel* selectedLabel;
    QPushButton* rescan;
    QPushButton* checkLed;
    QPushButton* seeSettings;
    QPushButton* easySettings;
    QPushButton* customSettings;
    QPushButton* serialSettings;
    QPushButton* exitButton;
    QPushButton* serialMonitor;
    QList<QPointer<SerialMonitor>> monitors;
    QList<QWidget*> taskControls; // enabled only while the list has rows

    // The list's rows (see above).
    DeviceRows* rows = nullptr;
    QLabel* filterLabel = nullptr;
    QLineEdit* filter = nullptr;
    QPushButton* rowActions = nullptr;
    QMenu* rowsMenu = nullptr;
    QAction* copyAddress = nullptr;
    QAction* copyMac = nullptr;
    QAction* seeSettingsEntry = nullptr;
    QAction* serialMonitorEntry = nullptr;
    QAction* exportEntry = nullptr;
    QAction* applyEntry = nullptr;
    bool syncingSelection = false; // the view's and the list's selections follow each other
    QPushButton* searchOptions;
    QAction* oneAtATime;
};
