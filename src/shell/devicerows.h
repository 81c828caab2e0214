#pragma once

#include "discovery/devicelist.h"

#include <QSortFilterProxyModel>

// The device list as the main window shows it: sorted by the column the user clicked (in the
// order the adapters were heard until then) and narrowed to the adapters whose name, address or
// MAC address holds the filter text.
class DeviceRows : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit DeviceRows(DeviceList& devices, QObject* parent = nullptr);

    void setFilterText(const QString& text);
    // The entry of a row of this model; nothing for an index outside it.
    const DeviceEntry* entryAt(const QModelIndex& index) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    DeviceList& devices;
    QString filterText;
};
