// The main window's rows: their sorting and filter, the menu of a row and the windows it opens
// for the selected adapters.
#include "resources/texttable.h"
#include "settings/profilefile.h"
#include "shell/ckovsl47dlg.h"
#include "shell/devicerows.h"
#include "shell/outcomemessages.h"
#include "shell/profilewindows.h"
#include "shell/uitext.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <utility>

namespace {

QAction* rowAction(TextId id, QMenu* menu)
{
    QAction* action = menu->addAction(uiText(id));
    return action;
}

} // namespace

void CKOVSL47Dlg::setUpRows()
{
    DeviceList& deviceList = context.devices;
    rows = new DeviceRows(deviceList, this);
    view->setModel(rows);
    // Heard order first; a click on a heading sorts by it, a third click returns to that order.
    view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    view->horizontalHeader()->setSortIndicatorClearable(true);
    view->setSortingEnabled(true);
    // The buttons act on the list's own selection, which the view's follows both ways through
    // the filter and the sorting.
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CKOVSL47Dlg::viewSelectionChanged);
    connect(deviceList.selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CKOVSL47Dlg::listSelectionChanged);
    // Rows the filter hides are no longer selected.
    connect(rows, &QAbstractItemModel::rowsRemoved, this, &CKOVSL47Dlg::viewSelectionChanged);
    connect(rows, &QAbstractItemModel::layoutChanged, this, &CKOVSL47Dlg::viewSelectionChanged);

    filterLabel = new QLabel(uiText(TextId::RowFilterLabel), this);
    filter = new QLineEdit(this);
    filter->setPlaceholderText(uiText(TextId::RowFilterHint));
    filter->setAccessibleName(uiText(TextId::RowFilterLabel).remove(u'&').remove(u':'));
    filter->setAccessibleDescription(uiText(TextId::RowFilterHint));
    filterLabel->setBuddy(filter);
    connect(filter, &QLineEdit::textChanged, rows, &DeviceRows::setFilterText);

    rowsMenu = new QMenu(this);
    copyAddress = rowAction(TextId::CopyAddress, rowsMenu);
    copyMac = rowAction(TextId::CopyMac, rowsMenu);
    rowsMenu->addSeparator();
    seeSettingsEntry = rowAction(TextId::SeeSettings, rowsMenu);
    // Its text and its window belong to the Serial Monitor; hidden until that is connected.
    serialMonitorEntry = rowsMenu->addAction(QString());
    serialMonitorEntry->setVisible(false);
    exportEntry = rowAction(TextId::ExportSettings, rowsMenu);
    applyEntry = rowAction(TextId::ApplyProfile, rowsMenu);
    rowActions = new QPushButton(uiText(TextId::RowActions), this);
    rowActions->setAccessibleName(uiText(TextId::RowActions).remove(u'&'));
    // Popped up rather than run as the button's own menu, whose loop would hold the press open.
    connect(rowActions, &QPushButton::clicked, this, [this] {
        updateRowActions();
        rowsMenu->popup(rowActions->mapToGlobal(QPoint(0, rowActions->height())));
    });

    connect(copyAddress, &QAction::triggered, this, [this] {
        if (const DeviceEntry* adapter = selectedEntry())
            QApplication::clipboard()->setText(adapter->address);
    });
    connect(copyMac, &QAction::triggered, this, [this] {
        if (const DeviceEntry* adapter = selectedEntry())
            QApplication::clipboard()->setText(adapter->mac);
    });
    connect(seeSettingsEntry, &QAction::triggered, this, &CKOVSL47Dlg::onSeeSettings);
    connect(serialMonitorEntry, &QAction::triggered, this, [this] {
        if (openSerialMonitorFromRows && gatePasses())
            openSerialMonitorFromRows();
    });
    connect(exportEntry, &QAction::triggered, this, &CKOVSL47Dlg::onExportSettings);
    connect(applyEntry, &QAction::triggered, this, &CKOVSL47Dlg::onApplyProfile);
    connect(rowsMenu, &QMenu::aboutToShow, this, &CKOVSL47Dlg::updateRowActions);

    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &CKOVSL47Dlg::showRowMenu);

    askExportFile = [this](const DeviceEntry& adapter) -> std::optional<ExportChoice> {
        ExportSettingsDialog window(adapter.name, this);
        if (window.exec() != QDialog::Accepted)
            return std::nullopt;
        return ExportChoice{window.path(), window.withPassword()};
    };
    showApplyProfile = [this](const QList<DeviceEntry>& adapters) {
        ApplyProfileWindow window(adapters, this->context.dialogs(), this->context.connection,
                                  this->context.search.heartbeatPort(), this);
        window.exec();
        // The list may hold addresses the adapters left.
        if (window.wroteAny())
            startSearch();
    };
}

void CKOVSL47Dlg::setSerialMonitorEntry(const QString& caption, std::function<void()> open)
{
    serialMonitorEntry->setText(caption);
    openSerialMonitorFromRows = std::move(open);
    updateRowActions();
}

QLayout* CKOVSL47Dlg::listArea()
{
    auto* area = new QVBoxLayout;
    area->addWidget(view);
    auto* tools = new QHBoxLayout;
    tools->addWidget(filterLabel);
    tools->addWidget(filter, 1);
    tools->addWidget(rowActions);
    area->addLayout(tools);
    // After the list, before what follows it.
    setTabOrder(view, filter);
    setTabOrder(filter, rowActions);
    return area;
}

QList<QWidget*> CKOVSL47Dlg::rowControls() const
{
    return {filterLabel, filter, rowActions};
}

QList<DeviceEntry> CKOVSL47Dlg::selectedEntries() const
{
    QList<DeviceEntry> selected;
    QModelIndexList shown = view->selectionModel()->selectedRows();
    std::sort(shown.begin(), shown.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : shown) {
        if (const DeviceEntry* entry = rows->entryAt(index))
            selected.append(*entry);
    }
    return selected;
}

const DeviceEntry* CKOVSL47Dlg::selectedEntry() const
{
    // The adapter the buttons act on and "Selected Device" names, of however many rows.
    const QString address = context.selectedRowText(DeviceList::AddressColumn);
    for (const DeviceEntry& entry : context.devices.entries()) {
        if (!address.isEmpty() && entry.address == address)
            return &entry;
    }
    return nullptr;
}

void CKOVSL47Dlg::viewSelectionChanged()
{
    if (syncingSelection)
        return;
    syncingSelection = true;
    const QItemSelection shown = rows->mapSelectionToSource(view->selectionModel()->selection());
    context.devices.selectionModel()->select(shown, QItemSelectionModel::ClearAndSelect |
                                                        QItemSelectionModel::Rows);
    syncingSelection = false;
    updateRowActions();
}

void CKOVSL47Dlg::listSelectionChanged()
{
    if (syncingSelection)
        return;
    syncingSelection = true;
    const QItemSelection shown =
        rows->mapSelectionFromSource(context.devices.selectionModel()->selection());
    view->selectionModel()->select(shown,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    syncingSelection = false;
    updateRowActions();
}

void CKOVSL47Dlg::updateRowActions()
{
    const DeviceEntry* adapter = selectedEntry();
    const bool one = adapter && !context.tasks.running();
    copyAddress->setEnabled(adapter != nullptr);
    copyMac->setEnabled(adapter && !adapter->mac.isEmpty());
    seeSettingsEntry->setEnabled(one);
    serialMonitorEntry->setVisible(static_cast<bool>(openSerialMonitorFromRows));
    serialMonitorEntry->setEnabled(one);
    exportEntry->setEnabled(one);
    applyEntry->setEnabled(one);
}

void CKOVSL47Dlg::showRowMenu(const QPoint& position)
{
    const QModelIndex index = view->indexAt(position);
    // A right click on a row outside the selection selects that row alone.
    if (index.isValid() && !view->selectionModel()->isRowSelected(index.row(), {})) {
        view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                  QItemSelectionModel::Rows);
    }
    if (selectedEntries().isEmpty())
        return;
    rowsMenu->popup(view->viewport()->mapToGlobal(position));
}

void CKOVSL47Dlg::onExportSettings()
{
    if (!gatePasses())
        return;
    const DeviceEntry* selected = selectedEntry();
    if (!selected)
        return;
    const DeviceEntry adapter = *selected;
    const std::optional<ExportChoice> choice = askExportFile(adapter);
    if (!choice || choice->path.isEmpty())
        return;
    bool replace = false;
    if (QFile::exists(choice->path)) {
        if (context.dialogs().showMessage(uiText(TextId::ReplaceProfileFile).arg(choice->path),
                                          MessageStyle::Question) != MessageAnswer::Yes)
            return;
        replace = true;
    }
    updateButtons();
    startTask(
        TextId::ReadSettings, TextId::ReadingSettings, WindowMessage::WorkerDone,
        [this, adapter, choice = *choice, replace] {
            WindowDialogs& dialogs = context.dialogs();
            const ProfileExport exported =
                exportProfile(context.connection, adapter.address, choice.withPassword);
            if (!reportRead(dialogs, exported.read.outcome))
                return;
            if (!exported.complete()) {
                QStringList queries;
                for (const SettingsQuery query : exported.read.unreported)
                    queries.append(queryCommand(query));
                dialogs.showMessage(
                    uiText(TextId::ExportUnreported).arg(queries.join(QStringLiteral(", "))),
                    MessageStyle::Warning);
                return;
            }
            if (const int error = writeProfileFile(choice.path, profileFileText(exported.profile),
                                                   choice.withPassword, replace)) {
                dialogs.showMessage(
                    uiText(TextId::CannotWriteProfile)
                        .arg(choice.path, QString::fromLocal8Bit(std::strerror(error))),
                    MessageStyle::Warning);
                return;
            }
            dialogs.showMessage(uiText(TextId::ExportedSettings).arg(adapter.name, choice.path),
                                MessageStyle::Plain);
        });
}

void CKOVSL47Dlg::onApplyProfile()
{
    if (context.tasks.running())
        return;
    const QList<DeviceEntry> selected = selectedEntries();
    if (selected.isEmpty()) {
        showWarning(context.dialogs(), TextId::SelectAdapter);
        return;
    }
    showApplyProfile(selected);
}
