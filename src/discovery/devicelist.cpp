/*
 * Holds the adapters of the last search as a Qt table model with its own selection model, which a
 * list view shows and selects from. setEntries replaces all rows at once by a model reset run on
 * the list's thread, then empties the selection. Cell text comes from one helper shared by data()
 * and selectedRowText().
 */
#include "discovery/devicelist.h"

#include "platform/handover.h"
#include "resources/texttable.h"

#include <algorithm>

QString accessModeText(AccessMode mode)
{
    switch (mode) {
    case AccessMode::PassLocked:
        return text(TextId::PassLocked);
    case AccessMode::AdHoc:
        return text(TextId::AdHoc);
    case AccessMode::AccessPoint:
        return text(TextId::AccessPoint);
    case AccessMode::Infrastructure:
        return text(TextId::Infrastructure);
    case AccessMode::Unknown:
        break;
    }
    // Unknown gives an empty cell.
    return {};
}

DeviceList::DeviceList(QObject* parent) : QAbstractTableModel(parent), selection(this) {}

void DeviceList::clear()
{
    setEntries({});
}

void DeviceList::setEntries(QList<DeviceEntry> entries)
{
    // Entries are cut from the end, so the first 128 given stay.
    if (entries.size() > MaxEntries)
        entries.resize(MaxEntries);
    // The search fills the list from its worker; the view and the selection live here.
    runOnThreadOf(this, [this, &entries] {
        beginResetModel();
        rows = std::move(entries);
        endResetModel();
        // The selection is emptied after the rows change, so no earlier choice points into the new
        // rows.
        selection.clear();
    });
}

void DeviceList::selectRow(int row)
{
    selection.select(index(row, 0),
                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool DeviceList::hasSelection() const
{
    return firstSelectedRow() >= 0;
}

QString DeviceList::selectedRowText(int column) const
{
    const int row = firstSelectedRow();
    return row < 0 ? QString() : columnText(rows[row], column);
}

int DeviceList::firstSelectedRow() const
{
    int first = -1;
    // One index comes per selected cell, in no fixed order, so the smallest row is sought; indexes
    // past the rows are skipped. With rows 3 and 1 selected, 1 is returned.
    for (const QModelIndex& index : selection.selectedIndexes()) {
        if (index.row() < rows.size() && (first < 0 || index.row() < first))
            first = index.row();
    }
    return first;
}

QString DeviceList::columnText(const DeviceEntry& entry, int column)
{
    switch (column) {
    case NameColumn:
        return entry.name;
    case AddressColumn:
        return entry.address;
    case AccessModeColumn:
        return accessModeText(entry.accessMode);
    case VersionColumn:
        return entry.version;
    default:
        return {};
    }
}

int DeviceList::rowCount(const QModelIndex& parent) const
{
    // Flat table: only the root has rows, so a valid parent gets none.
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

int DeviceList::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DeviceList::data(const QModelIndex& index, int role) const
{
    // Only display text is served, and rows past the end give an empty value.
    if (!index.isValid() || index.row() >= rows.size() || role != Qt::DisplayRole)
        return {};
    return columnText(rows[index.row()], index.column());
}

QVariant DeviceList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn:
        return text(TextId::DeviceName);
    case AddressColumn:
        return text(TextId::IpAddress);
    case AccessModeColumn:
        return text(TextId::AccessMode);
    case VersionColumn:
        return text(TextId::Version);
    default:
        return {};
    }
}
