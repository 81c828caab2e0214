#include "discovery/devicelist.h"

#include "resources/texttable.h"
#include "support/qtprinting.h"

#include <gtest/gtest.h>

namespace {

DeviceEntry entry(int number, AccessMode mode = AccessMode::AdHoc)
{
    const QString digits = QStringLiteral("%1").arg(number, 2, 16, QLatin1Char('0'));
    return {QStringLiteral("DaVad-UZA-") + digits, QStringLiteral("127.0.0.%1").arg(number + 2),
            mode, QStringLiteral("4.00.1"), QStringLiteral("02:4b:4f:00:00:") + digits};
}

} // namespace

TEST(DeviceListTest, selectedRowTextFollowsTheSelection)
{
    DeviceList devices;
    devices.setEntries({entry(1), entry(2, AccessMode::Infrastructure)});

    EXPECT_FALSE(devices.hasSelection());
    EXPECT_TRUE(devices.selectedRowText(DeviceList::NameColumn).isEmpty());

    devices.selectRow(1);
    EXPECT_EQ(devices.selectedRowText(DeviceList::NameColumn), QStringLiteral("DaVad-UZA-02"));
    EXPECT_EQ(devices.selectedRowText(DeviceList::AddressColumn), QStringLiteral("127.0.0.4"));
    EXPECT_EQ(devices.selectedRowText(DeviceList::AccessModeColumn), text(TextId::Infrastructure));
    EXPECT_EQ(devices.selectedRowText(DeviceList::VersionColumn), QStringLiteral("4.00.1"));
    EXPECT_TRUE(devices.selectedRowText(DeviceList::ColumnCount).isEmpty());

    // With several rows selected the first row in list order counts.
    devices.selectionModel()->select(devices.index(0, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(devices.selectedRowText(DeviceList::NameColumn), QStringLiteral("DaVad-UZA-01"));
}

TEST(DeviceListTest, accessModeColumnShowsTheModeInTheUsersLanguage)
{
    const std::pair<AccessMode, QString> modes[] = {
        {AccessMode::Unknown, QString()},
        {AccessMode::PassLocked, text(TextId::PassLocked)},
        {AccessMode::AdHoc, text(TextId::AdHoc)},
        {AccessMode::AccessPoint, text(TextId::AccessPoint)},
        {AccessMode::Infrastructure, text(TextId::Infrastructure)},
    };
    QList<DeviceEntry> entries;
    for (const auto& [mode, shown] : modes)
        entries.append(entry(static_cast<int>(entries.size()), mode));
    DeviceList devices;
    devices.setEntries(entries);

    for (int row = 0; row < static_cast<int>(std::size(modes)); ++row) {
        const QString& shown = modes[row].second;
        EXPECT_EQ(devices.data(devices.index(row, DeviceList::AccessModeColumn)).toString(), shown)
            << row;
        // Every mode the probes can tell has a text of its own.
        if (modes[row].first != AccessMode::Unknown) {
            EXPECT_FALSE(shown.isEmpty()) << row;
        }
    }
}

TEST(DeviceListTest, refillingEmptiesTheSelectionAndKeepsAtMost128Rows)
{
    DeviceList devices;
    devices.setEntries({entry(1)});
    devices.selectRow(0);

    QList<DeviceEntry> many;
    for (int i = 0; i < 130; ++i)
        many.append(entry(i));
    devices.setEntries(many);

    EXPECT_FALSE(devices.hasSelection());
    ASSERT_EQ(devices.rowCount(), DeviceList::MaxEntries);
    EXPECT_EQ(devices.entries().back(), entry(127));
    EXPECT_EQ(devices.data(devices.index(5, DeviceList::AddressColumn)).toString(),
              entry(5).address);

    devices.clear();
    EXPECT_EQ(devices.rowCount(), 0);
}
