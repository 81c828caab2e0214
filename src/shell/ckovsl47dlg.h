#pragma once

#include "easysetup/easysetupsequence.h"
#include "shell/applicationcontext.h"
#include "shell/waitdialog.h"
#include "shell/windowmessage.h"

#include <QDialog>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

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
    QList<QWidget*> taskControls; // enabled only while the list has rows
    QPushButton* searchOptions;
    QAction* oneAtATime;
};
