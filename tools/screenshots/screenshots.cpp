// Makes the pictures of the windows for the documentation: the main window with simulated
// adapters listed, the wait window, each auxiliary window, the settings windows filled from the
// first adapter, the Serial Monitor on the first adapter's loopback plug, the custom settings menu
// and the steps of Easy Settings, in the language of the user's locale. Usage: kov-screenshots
// <output directory>

#include "adaptersimulator.h"
#include "discovery/devicesearch.h"
#include "platform/localecharset.h"
#include "platform/neighbourtable.h"
#include "resources/texttable.h"
#include "shell/ckovsl47dlg.h"
#include "shell/currentsettingdialog.h"
#include "shell/customnetworkdialog.h"
#include "shell/easynetworkdialog.h"
#include "shell/limitedlineedit.h"
#include "shell/passworddialog.h"
#include "shell/picturedialog.h"
#include "shell/prenetworkdialog.h"
#include "shell/profilewindows.h"
#include "shell/qtuserdialogs.h"
#include "shell/serialdialog.h"
#include "shell/serialmonitor.h"
#include "shell/tcpsettingdialog.h"
#include "shell/uitext.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

namespace {

constexpr std::uint16_t HeartbeatPort = 55599;

// The PC sees three networks, among them the first adapter's ("Office Net").
class FewNetworks : public WirelessService
{
public:
    WirelessReport visibleNetworks() override
    {
        WirelessReport report;
        report.interfaces.append({false,
                                  {{QByteArrayLiteral("Office Net"), true, SecurityClass::Wpa},
                                   {QByteArrayLiteral("Workshop"), true, SecurityClass::Wep},
                                   {QByteArrayLiteral("Guest"), true, SecurityClass::None}},
                                  {}});
        return report;
    }
};

// The locked adapter is named from its hardware address, as the PC's table would hold it.
class KnownNeighbours : public NeighbourTable
{
public:
    void refresh(const QString&, std::chrono::milliseconds) override {}
    std::optional<QString> hardwareAddress(const QString& address) const override
    {
        if (address == u"127.0.0.3")
            return QStringLiteral("02:4b:4f:00:10:b2");
        return std::nullopt;
    }
};

simulator::AdapterConfig adapter(const char* address, const char* mac)
{
    simulator::AdapterConfig config;
    config.ownAddress = address;
    config.mac = mac;
    return config;
}

// The first adapter, whose settings the settings windows show: each differs from the default.
simulator::AdapterConfig configuredAdapter()
{
    simulator::AdapterConfig config = adapter("127.0.0.2", "02:4b:4f:00:10:a1");
    simulator::ModuleSettings& settings = config.settings;
    settings.dhcp = false;
    settings.netmask = "255.255.0.0";
    settings.gateway = "127.0.0.1";
    settings.ssid = "Office Net";
    settings.baudrate = 38400;
    settings.flow = 0x21; // even parity, hardware flow control
    settings.openString = "*OPEN*";
    settings.closeString = "*CLOS*";
    settings.flushSize = 256;
    settings.matchChar = 13;
    settings.flushTimer = 20;
    settings.leaseSeconds = 43200; // 12 hours, an entry of the Wi-Fi action window's list
    // The Serial Monitor's device: a plug that returns what it is sent.
    config.serial = simulator::SerialMode::Loopback;
    return config;
}

bool processUntil(const std::function<bool()>& condition)
{
    const QDeadlineTimer deadline(60000);
    while (!condition() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

bool save(QWidget& window, const QDir& directory, const QString& name)
{
    window.show();
    if (window.inherits("CKOVSL47Dlg"))
        window.resize(window.sizeHint().expandedTo(window.size()));
    else
        window.adjustSize();
    QApplication::processEvents();
    const QString language = TextTable::current().language() == TextLanguage::Japanese
                                 ? QStringLiteral("ja")
                                 : QStringLiteral("en");
    const QString path = directory.filePath(QStringLiteral("%1-%2.png").arg(name, language));
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KOVSL47"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    const QDir directory(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(directory.path()))
        return 1;

    simulator::SimulatorOptions options;
    options.commandPort = 0;
    options.heartbeatPort = HeartbeatPort;
    options.heartbeatInterval = std::chrono::milliseconds(100);
    simulator::Simulator simulated(options);
    simulated.addAdapter(configuredAdapter());
    simulator::AdapterConfig locked = adapter("127.0.0.3", "02:4b:4f:00:10:b2");
    locked.settings.password = "secret";
    simulated.addAdapter(locked);
    simulator::AdapterConfig ownNetwork = adapter("127.0.0.4", "02:4b:4f:00:10:c3");
    ownNetwork.dipSwitch1 = true;
    simulated.addAdapter(ownNetwork);
    simulated.start();

    QtUserDialogs dialogs(&application);
    SelectedDevice selected;
    // The pictures show the windows, not the pauses: the search runs at a fifth of its length.
    ModuleConnection connection(dialogs, selected, LocaleCharset::ofUserLocale(),
                                Timing{}.scaledBy(0.2), simulated.commandPort());
    KnownNeighbours neighbours;
    DeviceSearch search(connection, neighbours, HeartbeatPort);
    FewNetworks wireless;
    ApplicationContext context(dialogs, selected, connection, search, wireless);
    CKOVSL47Dlg window(context);
    dialogs.setMainWindow(&window);
    window.showConnectionHelp = [] {};
    window.show();
    if (!processUntil([&] { return !window.workerRunning() && !window.waitWindow().isVisible(); }))
        return 1;
    window.devices().selectRow(0);
    bool saved = save(window, directory, QStringLiteral("main-window"));

    waitDialog& wait = window.waitWindow();
    context.mainWait.waitTitle = uiText(TextId::SearchForDevices);
    context.mainWait.waitText = uiText(TextId::SearchingForDevices);
    // As a search shows it, with its count of the adapters identified and heard.
    QTimer::singleShot(
        50, [&] { wait.setStatus(uiText(TextId::SearchIdentifiedOfHeard).arg(5).arg(8)); });
    QTimer::singleShot(100, [&] {
        saved = save(wait, directory, QStringLiteral("wait-window")) && saved;
        wait.finish();
    });
    wait.run();
    QMenu* searchMenu = window.searchOptionsButton()->menu();
    searchMenu->popup(window.searchOptionsButton()->mapToGlobal(
        QPoint(0, window.searchOptionsButton()->height())));
    processUntil([searchMenu] { return searchMenu->isVisible(); });
    saved = save(*searchMenu, directory, QStringLiteral("search-options")) && saved;
    searchMenu->hide();

    passwordDialog password(&window);
    saved = save(password, directory, QStringLiteral("password")) && saved;
    helpDialog help(&window);
    saved = save(help, directory, QStringLiteral("connection-help")) && saved;
    confirmSwitchDialog dipSwitch(&window);
    saved = save(dipSwitch, directory, QStringLiteral("dip-switch")) && saved;
    connectFailedDialog failed(QStringLiteral("Office Net"), &window);
    saved = save(failed, directory, QStringLiteral("connect-failed")) && saved;

    // The settings windows read the selected adapter as they open; each is pictured once its
    // read has ended and the wait window in front of it has closed.
    const auto idle = [&] { return !context.tasks.running() && !wait.isVisible(); };
    currentSettingDialog current(context, &window);
    current.show();
    if (!processUntil([&] {
            return idle() && !current.waitWindow().isVisible() &&
                   !current.selectedDeviceBox()->text().isEmpty();
        }))
        return 1;
    saved = save(current, directory, QStringLiteral("current-settings")) && saved;
    current.hide();

    // Export settings, and Apply profile with the plan of two adapters shown.
    ExportSettingsDialog exportWindow(window.selectedEntries().value(0).name, &window);
    exportWindow.fileBox()->setText(QStringLiteral("/home/kov/adapter-a1.json"));
    exportWindow.passwordBox()->setChecked(true);
    saved = save(exportWindow, directory, QStringLiteral("export-settings")) && saved;
    QTemporaryDir profiles;
    const QString profilePath = profiles.filePath(QStringLiteral("fleet.json"));
    if (QFile profileFile(profilePath); profileFile.open(QIODevice::WriteOnly))
        profileFile.write(R"({"format": "kovsl47-profile/1", "baud": 115200, "size": 128})");
    QList<DeviceEntry> unlocked;
    for (const DeviceEntry& entry : window.devices().entries()) {
        if (entry.accessMode != AccessMode::PassLocked)
            unlocked.append(entry);
    }
    ApplyProfileWindow applyWindow(unlocked, dialogs, connection, HeartbeatPort, &window);
    applyWindow.show();
    applyWindow.profileBox()->setText(profilePath);
    applyWindow.showChangesButton()->click();
    if (!processUntil([&] { return !applyWindow.running(); }))
        return 1;
    saved = save(applyWindow, directory, QStringLiteral("apply-profile")) && saved;
    applyWindow.hide();

    const auto saveSerialWindow = [&](bool easySetup, const QString& name) {
        context.serialFromEasySetup = easySetup;
        // Opened here as by the window's openers; the window reads over it and closes it.
        if (context.connection.openCommandMode(context.selectedRowText(DeviceList::AddressColumn),
                                               false) != Link::Success)
            return false;
        serialDialog serial(context, &window);
        serial.show();
        if (!processUntil([&] { return idle() && serial.baudRateList()->currentIndex() >= 0; }))
            return false;
        const bool serialSaved = save(serial, directory, name);
        serial.hide();
        return serialSaved;
    };
    saved = saveSerialWindow(false, QStringLiteral("serial-port")) && saved;
    saved = saveSerialWindow(true, QStringLiteral("serial-port-easy-setup")) && saved;

    // The Serial Monitor after two lines came back from the plug, and a third typed.
    {
        SerialMonitor monitor(context, context.selectedRowText(DeviceList::AddressColumn),
                              context.selectedRowText(DeviceList::NameColumn), &window);
        monitor.resize(640, 400);
        monitor.show();
        if (!processUntil(
                [&] { return idle() && monitor.state() == SerialMonitor::State::Connected; }))
            return 1;
        const auto echoed = [&](const QString& line) {
            monitor.lineField()->setText(line);
            monitor.sendButton()->click();
            return processUntil(
                [&] { return monitor.receivedView()->toPlainText().contains(line.left(4)); });
        };
        if (!echoed(QStringLiteral("READ TEMP")))
            return 1;
        if (!echoed(QStringLiteral("SET UNIT C")))
            return 1;
        monitor.lineField()->setText(QStringLiteral("READ PRESSURE"));
        monitor.show();
        QApplication::processEvents();
        const QString language = TextTable::current().language() == TextLanguage::Japanese
                                     ? QStringLiteral("ja")
                                     : QStringLiteral("en");
        const QString path =
            directory.filePath(QStringLiteral("serial-monitor-%1.png").arg(language));
        saved = monitor.grab().save(path) && saved;
        std::printf("%s\n", qPrintable(path));
        monitor.close();
    }

    preNetworkDialog menu(context, &window);
    saved = save(menu, directory, QStringLiteral("custom-settings")) && saved;
    menu.hide();
    // Opened from the menu, as the menu opens them.
    tcpSettingDialog action(context, &menu);
    action.show();
    if (!processUntil([&] {
            return idle() && action.leaseList()->currentIndex() >= 0 &&
                   !action.selectedDeviceBox()->text().isEmpty();
        }))
        return 1;
    saved = save(action, directory, QStringLiteral("wifi-action-settings")) && saved;
    action.hide();
    customNetworkDialog connect(context, &menu);
    connect.show();
    if (!processUntil([&] {
            return idle() && connect.networkList()->currentIndex() >= 0 &&
                   !connect.selectedDeviceBox()->text().isEmpty();
        }))
        return 1;
    saved = save(connect, directory, QStringLiteral("wifi-connect-settings")) && saved;
    connect.hide();

    // Easy Settings: the access point chosen from the PC's scan, with its key typed.
    easyNetworkDialog accessPoint(context, &window);
    accessPoint.show();
    if (!processUntil([&] { return idle() && accessPoint.networkList()->topLevelItemCount() > 0; }))
        return 1;
    accessPoint.networkList()->setCurrentItem(accessPoint.networkList()->topLevelItem(0));
    accessPoint.passwordField()->setText(QStringLiteral("office-passphrase"));
    saved = save(accessPoint, directory, QStringLiteral("easy-settings-access-point")) && saved;
    accessPoint.hide();

    // The switch-over, a few attempts into the search for the adapter on its new network.
    context.mainWait.waitTitle = uiText(TextId::ConnectingToAccessPoint);
    context.mainWait.waitText = uiText(TextId::ConnectingToAccessPointWait);
    context.mainWait.showProgress = true;
    QTimer::singleShot(100, [&] {
        wait.setProgress(40);
        saved = save(wait, directory, QStringLiteral("easy-settings-progress")) && saved;
        wait.finish();
    });
    wait.run();
    context.mainWait.showProgress = false;

    // The report of success as the main window gives it: the message, then Current Settings of
    // the adapter at its new address, named from its hardware address.
    context.easySetup.mac = QStringLiteral("02:4b:4f:00:10:a1");
    context.easySetup.newAddress = QStringLiteral("127.0.0.2");
    bool reported = false;
    QTimer pictures;
    pictures.setInterval(50);
    QObject::connect(&pictures, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            saved = save(*box, directory, QStringLiteral("easy-settings-success")) && saved;
            box->accept();
        } else if (auto* shown = qobject_cast<currentSettingDialog*>(modal);
                   shown && idle() && !shown->waitWindow().isVisible() &&
                   !shown->selectedDeviceBox()->text().isEmpty()) {
            saved = save(*shown, directory, QStringLiteral("easy-settings-current")) && saved;
            reported = true;
            shown->closeButton()->click();
        }
    });
    pictures.start();
    window.reportEasySetupSuccess();
    pictures.stop();

    // Apply profile once it has written: one adapter refuses a command of the write.
    simulator::Faults refusing;
    refusing.errorOnCommand = "set comm size";
    simulated.adapters().back()->setFaults(refusing);
    ApplyProfileWindow applied(unlocked, dialogs, connection, HeartbeatPort, &window);
    applied.show();
    applied.profileBox()->setText(profilePath);
    applied.showChangesButton()->click();
    if (!processUntil([&] { return !applied.running(); }))
        return 1;
    applied.applyButton()->click();
    if (!processUntil([&] { return !applied.running(); }))
        return 1;
    saved = save(applied, directory, QStringLiteral("apply-profile-results")) && saved;
    return saved && reported ? 0 : 1;
}
