#include "shell/comboaccesspoints.h"

#include "platform/handover.h"

#include <QComboBox>

void ComboAccessPoints::clear()
{
    runOnThreadOf(list, [this] { list->clear(); });
}

void ComboAccessPoints::append(const QString& name)
{
    runOnThreadOf(list, [this, &name] { list->addItem(name); });
}

QString ComboAccessPoints::itemText(int row) const
{
    QString text;
    runOnThreadOf(list, [this, row, &text] { text = list->itemText(row); });
    return text;
}

void ComboAccessPoints::select(int row)
{
    runOnThreadOf(list, [this, row] { list->setCurrentIndex(row); });
}
