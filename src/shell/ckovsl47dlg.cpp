#include "shell/ckovsl47dlg.h"

#include "discovery/devicegate.h"
#include "easysetup/easysetupsequence.h"
#include "link/deviceprobes.h"
#include "resources/texttable.h"
#include "shell/currentsettingdialog.h"
#include "shell/easynetworkdialog.h"
#include "shell/outcomemessages.h"
#include "shell/picturedialog.h"
#include "shell/prenetworkdialog.h"
#include "shell/serialdialog.h"
#include "shell/serialmonitor.h"
#include "shell/uitext.h"
#include "shell/windowmessage.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTableView>
#include <algorithm>

namespace {

QLabel* descriptionLabel(TextId id, QWidget* parent)
{
    auto* label = new QLabel(uiText(id), parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

CKOVSL47Dlg::CKOVSL47Dlg(ApplicationContext& context, QWidget* parent)
    : QDialog(parent, Qt::Window), context(context), wait(context.mainWait, this)
{
    context.mainWindow = this;
    setWindowTitle(uiText(TextId::MainWindowTitle));
    showConnectionHelp = [this] {
        helpDialog help(this);
        help.exec();
    };
    showCurrentSettings = [this] {
        currentSettingDialog window(this->context, this);
        window.exec();
    };
    showSerialSettings = [this] {
        serialDialog window(this->context, this);
        window.exec();
    };
    showCustomSettings = [this] {
        preNetworkDialog menu(this->context, this);
        menu.exec();
    };
    runAccessPointWindow = [this] {
        easyNetworkDialog window(this->context, this);
        return window.exec();
    };
    runSerialWindow = [this] {
        serialDialog window(this->context, this);
        return window.exec();
    };
    reportEasySetupSuccess = [this] {
        showWarning(this->context.dialogs(), TextId::InfrastructureModeSet);
        currentSettingDialog current(this->context, this);
        current.deviceName = movedAdapterName(this->context.easySetup);
        current.deviceAddress = this->context.easySetup.newAddress;
        current.exec();
    };
    reportEasySetupFailure = [this] {
        connectFailedDialog failed(this->context.easySetup.ssid, this);
        failed.exec();
    };
    DeviceList& deviceList = context.devices;

    auto* heading = new QLabel(uiText(TextId::SelectingDevice), this);
    rescan = new QPushButton(uiText(TextId::Rescan), this);
    view = new QTableView(this);
    setUpRows(); // the model, its sorting and filter, and the selection they share
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setHighlightSections(false);
    view->setWordWrap(false);
    // The widths of the columns, widened where this font needs more room for a full name,
    // address or heading.
    const int widths[] = {85, 90, 100, 60};
    const QFontMetrics metrics = view->fontMetrics();
    QString widestMode;
    for (const TextId mode :
         {TextId::AccessPoint, TextId::AdHoc, TextId::Infrastructure, TextId::PassLocked}) {
        if (metrics.horizontalAdvance(uiText(mode)) > metrics.horizontalAdvance(widestMode))
            widestMode = uiText(mode);
    }
    const QString widest[] = {QStringLiteral("DaVad-UZA-MM"), QStringLiteral("255.255.255.255"),
                              widestMode, QStringLiteral("4.00.10")};
    int tableWidth = 2 * view->frameWidth();
    for (int column = 0; column < DeviceList::ColumnCount; ++column) {
        const QString heading = deviceList.headerData(column, Qt::Horizontal).toString();
        const int needed =
            std::max(metrics.horizontalAdvance(widest[column]),
                     view->horizontalHeader()->fontMetrics().horizontalAdvance(heading));
        view->setColumnWidth(column, std::max(widths[column], needed + 16));
        tableWidth += view->columnWidth(column);
    }
    view->horizontalHeader()->setStretchLastSection(true);
    view->setAccessibleName(heading->text());
    heading->setBuddy(view);

    selectedLabel = new QLabel(uiText(TextId::SelectedDevice), this);
    selectedBox = new QLineEdit(this);
    selectedBox->setReadOnly(true);
    selectedLabel->setBuddy(selectedBox);
    selectedBox->setAccessibleName(selectedLabel->text());

    checkLed = new QPushButton(uiText(TextId::CheckLed), this);
    seeSettings = new QPushButton(uiText(TextId::SeeSettings), this);
    serialMonitor = new QPushButton(uiText(TextId::MonitorOpenButton), this);
    easySettings = new QPushButton(uiText(TextId::EasyNetworkSettings), this);
    customSettings = new QPushButton(uiText(TextId::CustomNetworkSettings), this);
    serialSettings = new QPushButton(uiText(TextId::SerialPortSettings), this);
    exitButton = new QPushButton(uiText(TextId::Exit), this);
    for (QPushButton* button : {easySettings, customSettings, serialSettings})
        button->setMinimumHeight(48);
    QLabel* easyDescription = descriptionLabel(TextId::EasySettingsHint, this);
    QLabel* customDescription = descriptionLabel(TextId::CustomSettingsHint, this);
    QLabel* serialDescription = descriptionLabel(TextId::SerialPortSettingsHint, this);
    // Button captions read with their line break as one line for assistive technology, and each
    // button is described by the text beside it.
    for (QPushButton* button : {easySettings, customSettings})
        button->setAccessibleName(button->text().replace(u'\n', u' '));
    easySettings->setAccessibleDescription(easyDescription->text());
    customSettings->setAccessibleDescription(customDescription->text());
    serialSettings->setAccessibleDescription(serialDescription->text());

    auto* layout = new QGridLayout(this);
    layout->addWidget(heading, 0, 0);
    layout->addWidget(rescan, 0, 2, Qt::AlignRight);
    layout->addLayout(listArea(), 1, 0, 1, 3);
    layout->addWidget(selectedLabel, 2, 0);
    layout->addWidget(selectedBox, 2, 1);
    layout->addWidget(checkLed, 2, 2);
    layout->addWidget(seeSettings, 3, 2);
    layout->addWidget(serialMonitor, 3, 1, Qt::AlignRight);
    layout->addWidget(easySettings, 4, 0);
    layout->addWidget(easyDescription, 4, 1, 1, 2);
    layout->addWidget(customSettings, 5, 0);
    layout->addWidget(customDescription, 5, 1, 1, 2);
    layout->addWidget(serialSettings, 6, 0);
    layout->addWidget(serialDescription, 6, 1, 1, 2);
    layout->addWidget(exitButton, 7, 2);
    layout->setColumnStretch(1, 1);
    resize(std::max(460, tableWidth + layout->contentsMargins().left() +
                             layout->contentsMargins().right()),
           520);

    taskControls = {view,           selectedLabel,    easySettings,      checkLed,
                    seeSettings,    customSettings,   customDescription, easyDescription,
                    serialSettings, serialDescription};
    // The monitor's caption carries its mnemonic; the name read out does not.
    serialMonitor->setAccessibleName(serialMonitor->text().remove(u'&'));
    taskControls.append(serialMonitor);
    taskControls += rowControls();

    connect(rescan, &QPushButton::clicked, this, &CKOVSL47Dlg::onRescan);
    connect(checkLed, &QPushButton::clicked, this, &CKOVSL47Dlg::onCheckLed);
    connect(seeSettings, &QPushButton::clicked, this, &CKOVSL47Dlg::onSeeSettings);
    connect(easySettings, &QPushButton::clicked, this, &CKOVSL47Dlg::onEasySettings);
    connect(customSettings, &QPushButton::clicked, this, &CKOVSL47Dlg::onCustomSettings);
    connect(serialSettings, &QPushButton::clicked, this, &CKOVSL47Dlg::onSerialSettings);
    connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(serialMonitor, &QPushButton::clicked, this, &CKOVSL47Dlg::openSerialMonitor);
    setSerialMonitorEntry(uiText(TextId::MonitorRowEntry), [this] { openSerialMonitor(); });
    connect(deviceList.selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CKOVSL47Dlg::selectionChanged);
    connect(&deviceList, &QAbstractItemModel::modelReset, this, &CKOVSL47Dlg::selectionChanged);
    connect(&context.tasks, &TaskRunner::busyChanged, this, &CKOVSL47Dlg::updateButtons);
    connect(&context.tasks, &TaskRunner::finished, this, &CKOVSL47Dlg::showPendingReport);

    // The search's options. Its count goes to the wait window from the identifying threads.
    searchOptions = new QPushButton(uiText(TextId::SearchOptions), this);
    searchOptions->setAccessibleName(
        searchOptions->text().remove(QRegularExpression(QStringLiteral("\\(&.\\)"))).remove(u'&'));
    auto* optionsMenu = new QMenu(searchOptions);
    oneAtATime = optionsMenu->addAction(uiText(TextId::SearchOneAtATime));
    oneAtATime->setCheckable(true);
    oneAtATime->setChecked(QSettings().value(QLatin1String(OneAtATimeKey), false).toBool());
    searchOptions->setMenu(optionsMenu);
    layout->addWidget(searchOptions, 0, 1, Qt::AlignRight);
    context.search.setOneAtATime(oneAtATime->isChecked());
    connect(oneAtATime, &QAction::toggled, this, [this](bool on) {
        QSettings().setValue(QLatin1String(OneAtATimeKey), on);
        this->context.search.setOneAtATime(on);
    });
    context.search.setProgress(
        [this, count = uiText(TextId::SearchIdentifiedOfHeard)](const SearchProgress& state) {
            if (this->context.mainWait.showSearchCount)
                wait.setStatus(count.arg(state.identified).arg(state.heard));
        });

    updateButtons();
}

void CKOVSL47Dlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!searchedAtOpening) {
        searchedAtOpening = true;
        startSearch();
    }
}

void CKOVSL47Dlg::updateButtons()
{
    // While a task starts up, before its wait window stands, nothing else can be started.
    const bool idle = !context.tasks.running();
    const bool any = context.devices.rowCount() > 0;
    for (QWidget* control : taskControls)
        control->setEnabled(any && idle);
    rescan->setEnabled(idle);
}

void CKOVSL47Dlg::selectionChanged()
{
    SelectedDevice& selected = context.selectedDevice();
    selected.password.clear();
    selected.address = context.devices.selectedRowText(DeviceList::AddressColumn);
    selected.name = context.devices.selectedRowText(DeviceList::NameColumn);
    selectedBox->setText(selected.name);
}

void CKOVSL47Dlg::startTask(TextId title, TextId text, WindowMessage done,
                            std::function<void()> task)
{
    if (context.tasks.running())
        return;
    context.mainWait.waitTitle = uiText(title);
    context.mainWait.waitText = uiText(text);
    context.tasks.start([this, done, task = std::move(task)] {
        postWindowMessage(this, WindowMessage::ShowWaitWindow);
        task();
        postWindowMessage(this, done);
    });
}

void CKOVSL47Dlg::showSearchReport(const SearchReport& report)
{
    WindowDialogs& dialogs = context.dialogs();
    for (qsizetype adapter = 0; adapter < report.commandModeNotSent.size(); ++adapter)
        showWarning(dialogs, TextId::SendFailed);
    if (report.heartbeatPortTaken) {
        // The text keeps the placeholder of a formatted string, filled in with the port.
        dialogs.showMessage(
            text(TextId::HeartbeatPortTaken)
                .replace(QLatin1String("%d"), QString::number(context.search.heartbeatPort())),
            MessageStyle::Warning);
    }
    if (report.stoppedAtListSize) {
        dialogs.showMessage(text(TextId::DeviceListFull)
                                .replace(QLatin1String("%d"), QString::number(MaxHeardDevices)),
                            MessageStyle::Warning);
    }
}

void CKOVSL47Dlg::startSearch()
{
    context.selectedDevice().name.clear();
    if (!context.tasks.running())
        context.mainWait.showSearchCount = true;
    startTask(TextId::SearchForDevices, TextId::SearchingForDevices, WindowMessage::SearchEnded,
              [this] { showSearchReport(context.search.searchDevices(context.devices)); });
}

void CKOVSL47Dlg::onRescan()
{
    context.selectedDevice().name.clear();
    selectedBox->clear();
    offerConnectionHelp = false;
    updateButtons();
    showConnectionHelp();
    startSearch();
}

bool CKOVSL47Dlg::gatePasses()
{
    if (context.tasks.running())
        return false;
    if (const std::optional<TextId> refusal = selectedDeviceRefusal(context.devices)) {
        showWarning(context.dialogs(), *refusal);
        return false;
    }
    return true;
}

void CKOVSL47Dlg::onCheckLed()
{
    if (!gatePasses())
        return;
    updateButtons();
    const QString address = context.selectedRowText(DeviceList::AddressColumn);
    startTask(TextId::BlinkLed, TextId::LedBlinking, WindowMessage::WorkerDone, [this, address] {
        showOpenFailure(context.dialogs(), blinkLed(context.connection, address));
    });
}

void CKOVSL47Dlg::onSeeSettings()
{
    if (gatePasses())
        showCurrentSettings();
}

void CKOVSL47Dlg::onEasySettings()
{
    if (!gatePasses())
        return;
    // The two windows drive the sequence's first steps; it stays until the next run, as the
    // worker below goes on with it.
    easySetupRun = std::make_unique<EasySetupSequence>(context.connection, context.search);
    EasySetupSequence& run = *easySetupRun;
    context.easySetupRun = &run;
    context.serialFromEasySetup = true;
    runAccessPointWindow();
    if (run.stage() == EasySetupSequence::Stage::AccessPointApplied)
        runSerialWindow();
    context.easySetupRun = nullptr;
    if (run.stage() != EasySetupSequence::Stage::SerialSaved) {
        // A window ended without its step done: whatever was left open goes.
        context.connection.closeConnection();
        return;
    }
    // From here the adapter's network changes: a search the menu asked for is moot.
    context.rescanRequested = false;

    context.mainWait.waitTitle = uiText(TextId::ConnectingToAccessPoint);
    context.mainWait.waitText = uiText(TextId::ConnectingToAccessPointWait);
    context.mainWait.showProgress = true;
    context.tasks.start([this, &run] {
        postWindowMessage(this, WindowMessage::ShowWaitWindow);
        if (!run.switchToInfrastructure().succeeded()) {
            context.easySetup = run.record();
            showWarning(context.dialogs(), TextId::SwitchFailed);
            postWindowMessage(this, WindowMessage::WorkerDone);
            return;
        }
        context.devices.clear();
        const MacSearchResult found =
            run.findMovedAdapter([this](int progress) { wait.setProgress(progress); });
        context.easySetup = run.record();
        showSearchReport(found.report);
        wait.setProgress(90);
        // With the heartbeat port held by another program the search would hear nothing and say
        // so a second time; the list is empty already.
        if (!found.report.heartbeatPortTaken)
            showSearchReport(context.search.searchDevices(context.devices));
        wait.setProgress(100);
        if (found.address) {
            postWindowMessage(this, WindowMessage::EasySetupSucceeded);
            postWindowMessage(this, WindowMessage::EasySetupRefresh);
        } else {
            postWindowMessage(this, WindowMessage::EasySetupFailed);
        }
    });
}

void CKOVSL47Dlg::showPendingReport()
{
    // The report opens windows that read the adapter: only once the worker has ended, and once
    // the wait window's modal loop has returned, as a window opened inside it could not run its
    // own wait window.
    if (!pendingReport || waitShowing || context.tasks.running())
        return;
    const std::function<void()> report = std::move(pendingReport);
    pendingReport = nullptr;
    context.mainWait.showProgress = false;
    report();
}

void CKOVSL47Dlg::onCustomSettings()
{
    if (!gatePasses())
        return;
    updateButtons();
    showCustomSettings();
    // A window of the menu changed the adapter's network settings: it may be elsewhere now.
    if (context.rescanRequested) {
        context.rescanRequested = false;
        startSearch();
    }
}

void CKOVSL47Dlg::onSerialSettings()
{
    if (!gatePasses())
        return;
    context.serialFromEasySetup = false;
    // Opened behind the wait window; the window opens once the worker has ended, reads over this
    // connection and closes it.
    const QString address = context.selectedRowText(DeviceList::AddressColumn);
    updateButtons();
    context.mainWait.waitTitle = uiText(TextId::ReadSettings);
    context.mainWait.waitText = uiText(TextId::ReadingSettings);
    context.tasks.start([this, address] {
        postWindowMessage(this, WindowMessage::ShowWaitWindow);
        Outcome opened;
        if (const LinkResult result = context.connection.openCommandMode(address, false);
            result != Link::Success)
            opened = Outcome::openFailed(context.connection, result);
        const bool read = reportRead(context.dialogs(), opened);
        postWindowMessage(this,
                          read ? WindowMessage::SerialConnectionOpened : WindowMessage::WorkerDone);
    });
}

void CKOVSL47Dlg::openSerialMonitor()
{
    if (!gatePasses())
        return;
    const QString address = context.selectedRowText(DeviceList::AddressColumn);
    for (SerialMonitor* open : serialMonitors()) {
        if (open->address() == address) {
            open->raise();
            open->activateWindow();
            return;
        }
    }
    // A window beside this one, with a data connection of its own; it goes when it closes.
    auto* monitor =
        new SerialMonitor(context, address, context.selectedRowText(DeviceList::NameColumn), this);
    monitor->setAttribute(Qt::WA_DeleteOnClose);
    monitors.append(monitor);
    monitor->show();
}

QList<SerialMonitor*> CKOVSL47Dlg::serialMonitors() const
{
    QList<SerialMonitor*> open;
    for (const QPointer<SerialMonitor>& monitor : monitors) {
        if (monitor)
            open.append(monitor);
    }
    return open;
}

void CKOVSL47Dlg::customEvent(QEvent* event)
{
    if (!isWindowMessage(event))
        return QDialog::customEvent(event);
    switch (static_cast<WindowMessageEvent*>(event)->message()) {
    case WindowMessage::ShowWaitWindow:
        waitShowing = true;
        wait.run();
        waitShowing = false;
        showPendingReport();
        break;
    case WindowMessage::SearchEnded:
        wait.finish();
        context.mainWait.showSearchCount = false;
        updateButtons();
        if (offerConnectionHelp && context.devices.rowCount() == 0)
            showConnectionHelp();
        break;
    case WindowMessage::EasySetupSucceeded:
        wait.finish();
        pendingReport = reportEasySetupSuccess;
        break;
    case WindowMessage::EasySetupFailed:
        wait.finish();
        pendingReport = reportEasySetupFailure;
        break;
    case WindowMessage::SerialConnectionOpened:
        wait.finish();
        pendingReport = showSerialSettings;
        break;
    case WindowMessage::EasySetupRefresh:
        updateButtons();
        break;
    case WindowMessage::WorkerDone:
        wait.finish();
        // Easy Settings may end here, at its switch, with the progress still asked for.
        context.mainWait.showProgress = false;
        break;
    default:
        break;
    }
}
