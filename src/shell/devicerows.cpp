#include "shell/devicerows.h"

#include <QCollator>
#include <QHostAddress>

namespace {

// MAC addresses are typed with colons, dashes or nothing between the octets, in either case.
QString macDigits(const QString& text)
{
    QString digits;
    for (const QChar c : text) {
        if (c.isLetterOrNumber())
            digits.append(c.toLower());
    }
    return digits;
}

} // namespace

DeviceRows::DeviceRows(DeviceList& devices, QObject* parent)
    : QSortFilterProxyModel(parent), devices(devices)
{
    setSourceModel(&devices);
}

void DeviceRows::setFilterText(const QString& text)
{
    filterText = text.trimmed();
    invalidateFilter();
}

const DeviceEntry* DeviceRows::entryAt(const QModelIndex& index) const
{
    const QModelIndex source = mapToSource(index);
    if (!source.isValid() || source.row() >= devices.entries().size())
        return nullptr;
    return &devices.entries()[source.row()];
}

bool DeviceRows::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (filterText.isEmpty() || sourceParent.isValid())
        return true;
    if (sourceRow >= devices.entries().size())
        return false;
    const DeviceEntry& entry = devices.entries()[sourceRow];
    if (entry.name.contains(filterText, Qt::CaseInsensitive) || entry.address.contains(filterText))
        return true;
    const QString digits = macDigits(filterText);
    return !digits.isEmpty() && !entry.mac.isEmpty() && macDigits(entry.mac).contains(digits);
}

bool DeviceRows::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QString a = left.data().toString();
    const QString b = right.data().toString();
    // 127.0.0.10 comes after 127.0.0.9, not before 127.0.0.2.
    if (left.column() == DeviceList::AddressColumn)
        return QHostAddress(a).toIPv4Address() < QHostAddress(b).toIPv4Address();
    QCollator collator;
    collator.setNumericMode(true); // firmware 4.00.10 after 4.00.9
    return collator.compare(a, b) < 0;
}
