#include "shell/profilewindows.h"

#include "resources/texttable.h"
#include "shell/ckovsl47dlg.h"
#include "support/childprocess.h"
#include "support/mainwindowfixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using ::testing::HasSubstr;

namespace {

constexpr char LockedMac[] = "02:4b:4f:00:00:1a";
constexpr char Password[] = "secret";

bool anyLineStartsWith(const simulator::Adapter& adapter, const std::string& start)
{
    for (const std::string& line : receivedTexts(adapter)) {
        if (line.rfind(start, 0) == 0)
            return true;
    }
    return false;
}

int modeOf(const QString& path)
{
    struct stat status
    {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0
               ? static_cast<int>(status.st_mode & 07777)
               : -1;
}

} // namespace

// Three adapters heard at 127.0.0.2, .3 and .4, named after the last octet of their MACs (1a,
// 2b, 3c); the first two locked with one password when asked for.
class ProfileWindowsTest : public MainWindowFixture
{
protected:
    CKOVSL47Dlg& openOverThree(bool locked = false)
    {
        const char* macs[] = {LockedMac, "02:4b:4f:00:00:2b", "02:4b:4f:00:00:3c"};
        for (int host = 2; host <= 4; ++host) {
            simulator::AdapterConfig config = adapterAt("127.0.0." + std::to_string(host));
            config.mac = macs[host - 2];
            if (locked && host < 4) {
                config.settings.password = Password;
                neighbours.entries[QString::fromStdString(config.ownAddress)] =
                    QString::fromLatin1(config.mac);
            }
            adapters.push_back(&addAdapter(config));
        }
        CKOVSL47Dlg& main = openWindow();
        EXPECT_TRUE(searchDone());
        EXPECT_EQ(main.devices().rowCount(), 3);
        return main;
    }

    // The addresses of the view's rows, top to bottom.
    QStringList shownAddresses(CKOVSL47Dlg& main) const
    {
        QStringList shown;
        const QAbstractItemModel* model = main.deviceView()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            shown.append(model->index(row, DeviceList::AddressColumn).data().toString());
        return shown;
    }

    bool idle() { return searchDone(); }

    std::vector<simulator::Adapter*> adapters;
    QTemporaryDir files;
};

TEST_F(ProfileWindowsTest, filteredAndSortedRowsLeadEveryButtonToTheAdapterShown)
{
    CKOVSL47Dlg& main = openOverThree();
    ASSERT_EQ(shownAddresses(main), QStringList({"127.0.0.2", "127.0.0.3", "127.0.0.4"}));

    QStringList reached; // the address each window or entry was opened for
    const auto record = [this, &reached] {
        reached.append(context->selectedRowText(DeviceList::AddressColumn));
    };
    main.showCurrentSettings = record;
    main.showCustomSettings = record;
    main.runAccessPointWindow = [&record] {
        record();
        return 0;
    };
    main.showSerialSettings = [this, &record] {
        record();
        context->connection.closeConnection();
    };
    main.setSerialMonitorEntry(QStringLiteral("Serial Monitor"), record);
    main.askExportFile = [&reached](const DeviceEntry& adapter) {
        reached.append(adapter.address);
        return std::optional<CKOVSL47Dlg::ExportChoice>();
    };
    main.showApplyProfile = [&reached](const QList<DeviceEntry>& adapters) {
        for (const DeviceEntry& adapter : adapters)
            reached.append(adapter.address);
    };

    struct Case
    {
        const char* filter;
        int sortColumn; // -1: heard order
        Qt::SortOrder order;
        QStringList shown;
    };
    const Case cases[] = {
        {"davad-uza-2B", -1, Qt::AscendingOrder, {"127.0.0.3"}},
        {"127.0.0.4", -1, Qt::AscendingOrder, {"127.0.0.4"}},
        {"02-4B-4F-00-00-1A", -1, Qt::AscendingOrder, {"127.0.0.2"}}, // a MAC written otherwise
        {"024b4f00003c", -1, Qt::AscendingOrder, {"127.0.0.4"}},
        {"", DeviceList::NameColumn, Qt::DescendingOrder, {"127.0.0.4", "127.0.0.3", "127.0.0.2"}},
        {"127.0.0",
         DeviceList::AddressColumn,
         Qt::DescendingOrder,
         {"127.0.0.4", "127.0.0.3", "127.0.0.2"}},
        {"DaVad",
         DeviceList::NameColumn,
         Qt::AscendingOrder,
         {"127.0.0.2", "127.0.0.3", "127.0.0.4"}},
        {"", -1, Qt::AscendingOrder, {"127.0.0.2", "127.0.0.3", "127.0.0.4"}}, // heard again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + " sorted by " + std::to_string(c.sortColumn));
        main.filterBox()->setText(QString::fromLatin1(c.filter));
        main.deviceView()->sortByColumn(c.sortColumn, c.order);
        ASSERT_EQ(shownAddresses(main), c.shown);
        // The top row as it is shown, whatever its place in the list as heard.
        main.deviceView()->selectRow(0);
        const QString top = c.shown.first();
        const simulator::Adapter& adapter = *adapters[top.section(u'.', 3).toInt() - 2];
        EXPECT_EQ(main.selectedDeviceBox()->text(),
                  QStringLiteral("DaVad-UZA-") + QString::fromStdString(adapter.mac()).right(2));

        reached.clear();
        for (QPushButton* button : {main.seeSettingsButton(), main.customSettingsButton(),
                                    main.easySettingsButton(), main.serialSettingsButton()}) {
            button->click();
            ASSERT_TRUE(idle());
        }
        main.seeSettingsAction()->trigger();
        main.rowMenu()->aboutToShow();
        ASSERT_TRUE(main.serialMonitorAction()->isVisible());
        EXPECT_EQ(main.serialMonitorAction()->text(), "Serial Monitor");
        main.serialMonitorAction()->trigger();
        main.exportSettingsAction()->trigger();
        main.applyProfileAction()->trigger();
        EXPECT_EQ(reached, QStringList(8, top));

        for (simulator::Adapter* each : adapters)
            each->clearHistory();
        main.checkLedButton()->click();
        ASSERT_TRUE(idle());
        for (simulator::Adapter* each : adapters)
            EXPECT_EQ(each->ledHistory().empty(), each != &adapter) << each->address();

        main.copyAddressAction()->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), top);
        main.copyMacAction()->trigger();
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), adapter.mac());
    }

    // A right click on a row outside the selection selects that row alone, then opens the menu.
    main.deviceView()->sortByColumn(DeviceList::AddressColumn, Qt::DescendingOrder);
    const QModelIndex third = main.deviceView()->model()->index(2, 0);
    main.deviceView()->selectRow(0);
    emit main.deviceView()->customContextMenuRequested(
        main.deviceView()->visualRect(third).center());
    EXPECT_TRUE(main.rowMenu()->isVisible());
    main.rowMenu()->close();
    EXPECT_EQ(context->selectedRowText(DeviceList::AddressColumn), "127.0.0.2");
    EXPECT_EQ(main.selectedEntries().size(), 1);
    main.deviceView()->sortByColumn(-1, Qt::AscendingOrder);

    // Of several rows, the menu's entries for one adapter take the one the buttons act on, which
    // "Selected Device" names, wherever the sorting put it.
    main.deviceView()->sortByColumn(DeviceList::AddressColumn, Qt::DescendingOrder);
    main.deviceView()->selectAll();
    ASSERT_EQ(main.selectedEntries().size(), 3);
    const QString named = context->selectedRowText(DeviceList::AddressColumn);
    EXPECT_EQ(main.selectedDeviceBox()->text(), context->selectedRowText(DeviceList::NameColumn));
    reached.clear();
    main.exportSettingsAction()->trigger();
    main.seeSettingsAction()->trigger();
    main.seeSettingsButton()->click();
    EXPECT_EQ(reached, QStringList(3, named));
    main.copyAddressAction()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), named);
    main.deviceView()->sortByColumn(-1, Qt::AscendingOrder);

    // A selected adapter the filter hides is no longer what the buttons act on.
    main.deviceView()->selectRow(0);
    ASSERT_EQ(context->selectedRowText(DeviceList::AddressColumn), "127.0.0.2");
    main.filterBox()->setText(QStringLiteral("127.0.0.3"));
    EXPECT_TRUE(context->selectedRowText(DeviceList::AddressColumn).isEmpty());
    EXPECT_TRUE(main.selectedDeviceBox()->text().isEmpty());
    main.filterBox()->setText(QStringLiteral("nothing like it"));
    EXPECT_EQ(main.deviceView()->model()->rowCount(), 0);
}

TEST_F(ProfileWindowsTest, exportWritesWhatTheCommandLineWritesReadableByItsOwnerWithThePassword)
{
    CKOVSL47Dlg& main = openOverThree(true);
    main.deviceView()->selectRow(0); // the locked adapter
    const QString windows = files.filePath(QStringLiteral("windows.json"));
    bool withPassword = true;
    main.askExportFile = [&](const DeviceEntry& adapter) {
        EXPECT_EQ(adapter.address, "127.0.0.2");
        return std::optional(CKOVSL47Dlg::ExportChoice{windows, withPassword});
    };
    const mode_t umaskBefore = ::umask(022);
    dialogs.answerPasswordWith(QString::fromLatin1(Password));
    main.exportSettingsAction()->trigger();
    ASSERT_TRUE(idle());

    const QString commandLine = files.filePath(QStringLiteral("cli.json"));
    QFile arp(files.filePath(QStringLiteral("arp")));
    ASSERT_TRUE(arp.open(QIODevice::WriteOnly));
    arp.write(QByteArray("IP address       HW type     Flags       HW address            Mask     "
                         "Device\n127.0.0.2        0x1         0x2         ") +
              LockedMac + "     *        lo\n");
    arp.close();
    const ChildRun cli =
        runToEnd(QStringLiteral(KOVSL47_CLI_PATH),
                 {QStringLiteral("export"), QStringLiteral("127.0.0.2"),
                  QStringLiteral("--with-secrets"), QStringLiteral("-o"), commandLine},
                 {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("LC_ALL=C.UTF-8"),
                  QStringLiteral("LANGUAGE=en"), QStringLiteral("KOVSL47_TIMING_SCALE=0.1"),
                  QStringLiteral("KOVSL47_COMMAND_PORT=%1").arg(simulated->commandPort()),
                  QStringLiteral("KOVSL47_HEARTBEAT_PORT=%1").arg(port),
                  QStringLiteral("KOVSL47_NEIGHBOUR_TABLE=%1").arg(arp.fileName()),
                  QStringLiteral("KOVSL47_PASSWORD=%1").arg(QString::fromLatin1(Password)),
                  QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/bus"),
                  QStringLiteral("XDG_STATE_HOME=%1").arg(files.filePath(QStringLiteral("state")))},
                 std::chrono::seconds(60));
    ASSERT_EQ(cli.exitCode, 0) << cli.err.toStdString();

    QFile written(windows);
    QFile expected(commandLine);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    const QByteArray profile = written.readAll();
    written.close();
    EXPECT_EQ(profile, expected.readAll());
    EXPECT_EQ(QJsonDocument::fromJson(profile).object().value(QStringLiteral("password")),
              QString::fromLatin1(Password));
    EXPECT_EQ(modeOf(windows), 0600);
    EXPECT_THAT(dialogs.messageTexts().join(u'\n').toStdString(),
                HasSubstr(text(TextId::ExportedSettings)
                              .arg(QStringLiteral("DaVad-UZA-1a"), windows)
                              .toStdString()));

    // Without the password, over a file that is there only once the person says so.
    withPassword = false;
    dialogs.answerQuestionsWith(MessageAnswer::No);
    main.exportSettingsAction()->trigger();
    ASSERT_TRUE(idle());
    EXPECT_EQ(modeOf(windows), 0600); // kept as it was
    dialogs.answerQuestionsWith(MessageAnswer::Yes);
    main.exportSettingsAction()->trigger();
    ASSERT_TRUE(idle());
    ::umask(umaskBefore);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_FALSE(
        QJsonDocument::fromJson(written.readAll()).object().contains(QStringLiteral("password")));
    EXPECT_EQ(modeOf(windows), 0644);
    EXPECT_EQ(dialogs.passwordPrompts(), 1);
}

TEST_F(ProfileWindowsTest, exportWritesNoFileOfAnAdapterThatWasNotReadWhole)
{
    CKOVSL47Dlg& main = openOverThree();
    main.deviceView()->selectRow(1);
    const QString path = files.filePath(QStringLiteral("partial.json"));
    main.askExportFile = [&path](const DeviceEntry&) {
        return std::optional(CKOVSL47Dlg::ExportChoice{path, false});
    };
    simulator::Faults leftOut;
    leftOut.omittedKeys = {"MatchChar"};
    simulator::Faults unreachable;
    unreachable.refuseTcp = true;
    struct Case
    {
        const char* name;
        simulator::Faults faults;
        QString told;
    };
    const Case cases[] = {
        {"a setting left out", leftOut, text(TextId::ExportUnreported).arg("get comm")},
        {"a query refused", refusing("get uart"), text(TextId::ExportUnreported).arg("get uart")},
        {"not reached", unreachable, text(TextId::ReadFailed)},
    };
    for (const Case& c : cases) {
        adapters[1]->setFaults(c.faults);
        main.exportSettingsAction()->trigger();
        ASSERT_TRUE(idle()) << c.name;
        EXPECT_FALSE(QFile::exists(path)) << c.name;
        ASSERT_FALSE(dialogs.messageTexts().isEmpty()) << c.name;
        EXPECT_EQ(dialogs.messageTexts().last(), c.told) << c.name;
    }
}

TEST_F(ProfileWindowsTest, applyShowsEachPlanWritesOnlyOnApplyAndTellsHowEachAdapterEnded)
{
    CKOVSL47Dlg& main = openOverThree(true);
    adapters[2]->setFaults(refusing("set comm size"));
    const QString profile = files.filePath(QStringLiteral("profile.json"));
    QFile file(profile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"format": "kovsl47-profile/1", "baud": 115200, "size": 128})");
    file.close();
    const std::vector<simulator::ModuleSettings> before = {adapters[0]->storedSettings(),
                                                           adapters[1]->storedSettings(),
                                                           adapters[2]->storedSettings()};

    // Sorted by address from the last, all three selected: the window lists them as shown.
    main.deviceView()->sortByColumn(DeviceList::AddressColumn, Qt::DescendingOrder);
    main.deviceView()->selectAll();
    std::unique_ptr<ApplyProfileWindow> window;
    main.showApplyProfile = [&](const QList<DeviceEntry>& selected) {
        window = std::make_unique<ApplyProfileWindow>(selected, dialogs, context->connection, port,
                                                      &main);
        window->show();
    };
    main.applyProfileAction()->trigger();
    ASSERT_TRUE(window);
    for (simulator::Adapter* adapter : adapters)
        adapter->clearHistory();
    dialogs.answerPasswordWith(QString::fromLatin1(Password));

    EXPECT_FALSE(window->applyButton()->isEnabled());
    window->profileBox()->setText(profile);
    window->showChangesButton()->click();
    ASSERT_TRUE(processUntil([&] { return !window->running(); }, 30000));
    for (int row = 0; row < 3; ++row) {
        const QString name = QStringLiteral("DaVad-UZA-%1").arg(QStringList{"3c", "2b", "1a"}[row]);
        EXPECT_EQ(window->resultText(row), text(TextId::CliApplyPlanned).arg(name));
        EXPECT_EQ(window->planLines(row), QStringList({"baud: 9600 -> 115200", "size: 64 -> 128",
                                                       text(TextId::PlanRestarts)}))
            << row;
    }
    // Read, and nothing written.
    for (simulator::Adapter* adapter : adapters) {
        EXPECT_TRUE(anyLineStartsWith(*adapter, "get uart")) << adapter->address();
        EXPECT_FALSE(anyLineStartsWith(*adapter, "set ")) << adapter->address();
        EXPECT_FALSE(anyLineStartsWith(*adapter, "save")) << adapter->address();
    }
    ASSERT_TRUE(window->applyButton()->isEnabled());

    window->applyButton()->click();
    EXPECT_FALSE(window->closeButton()->isEnabled());
    ASSERT_TRUE(processUntil([&] { return !window->running(); }, 60000));
    EXPECT_EQ(window->progressBar()->value(), 3);
    EXPECT_EQ(window->resultText(0), text(TextId::CliApplyFailed).arg("DaVad-UZA-3c"));
    EXPECT_THAT(window->planLines(0).join(u'\n').toStdString(),
                HasSubstr("The command step failed at \"set comm size 128\""));
    EXPECT_EQ(window->resultText(1), text(TextId::CliApplyChanged).arg("DaVad-UZA-2b"));
    EXPECT_EQ(window->resultText(2), text(TextId::CliApplyChanged).arg("DaVad-UZA-1a"));
    for (int locked = 0; locked < 2; ++locked) {
        const simulator::ModuleSettings stored = adapters[locked]->storedSettings();
        EXPECT_EQ(stored.baudrate, 115200) << locked;
        EXPECT_EQ(stored.flushSize, 128) << locked;
    }
    EXPECT_EQ(adapters[2]->storedSettings(), before[2]);
    EXPECT_EQ(dialogs.passwordPrompts(), 1); // one answer for both locked adapters, both times
    EXPECT_TRUE(window->closeButton()->isEnabled());
}

TEST_F(ProfileWindowsTest, aProfileTheProgramRefusesIsToldAndNothingIsSent)
{
    CKOVSL47Dlg& main = openOverThree();
    main.deviceView()->selectAll();
    const QList<DeviceEntry> selected = main.selectedEntries();
    ASSERT_EQ(selected.size(), 3);
    for (simulator::Adapter* adapter : adapters)
        adapter->clearHistory();

    const QString profile = files.filePath(QStringLiteral("profile.json"));
    struct Case
    {
        const char* name;
        QByteArray json;
        const char* told;
    };
    const Case cases[] = {
        {"unknown key", R"({"format": "kovsl47-profile/1", "baudd": 115200})", "baudd"},
        {"not JSON", "{\"format\": ", "profile.json"},
        {"one address for all",
         R"({"format": "kovsl47-profile/1", "dhcp": false, "ip": "10.0.0.9"})",
         "apply it to one adapter only"},
    };
    ApplyProfileWindow window(selected, dialogs, context->connection, port, &main);
    for (const Case& c : cases) {
        QFile file(profile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.json);
        file.close();
        window.profileBox()->setText(profile);
        window.showChangesButton()->click();
        EXPECT_FALSE(window.running()) << c.name;
        ASSERT_FALSE(dialogs.messageTexts().isEmpty()) << c.name;
        EXPECT_THAT(dialogs.messageTexts().last().toStdString(), HasSubstr(c.told)) << c.name;
        EXPECT_FALSE(window.applyButton()->isEnabled()) << c.name;
    }
    for (simulator::Adapter* adapter : adapters)
        EXPECT_EQ(connectionCount(*adapter), 0) << adapter->address();
}
