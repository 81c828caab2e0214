/*
 * Adapts a combo box and a tree widget to the access point scan, handing each call to the widget's
 * thread through runOnThreadOf. scanForWindow runs the scan and then reports any opening failure.
 * When the read fails, it also reports the read failure and closes the main window.
 */
#include "shell/accesspointlists.h"

#include "platform/handover.h"
#include "shell/applicationcontext.h"
#include "shell/outcomemessages.h"

#include <QComboBox>
#include <QTreeWidget>

void ComboAccessPoints::clear()
{
    runOnThreadOf(list, [this] { list->clear(); });
}

void ComboAccessPoints::append(const QString& name)
{
    // Capturing name by reference relies on runOnThreadOf having run the lambda before append
    // returns.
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

void ListAccessPoints::clear()
{
    runOnThreadOf(list, [this] { list->clear(); });
}

void ListAccessPoints::append(const QString& name)
{
    runOnThreadOf(list, [this, &name] { list->addTopLevelItem(new QTreeWidgetItem({name})); });
}

QString ListAccessPoints::itemText(int row) const
{
    QString text;
    runOnThreadOf(list, [this, row, &text] {
        // topLevelItem gives null for a row out of range, so such a row reads as empty text and
        // selects nothing.
        if (const QTreeWidgetItem* item = list->topLevelItem(row))
            text = item->text(0);
    });
    return text;
}

void ListAccessPoints::select(int row)
{
    runOnThreadOf(list, [this, row] {
        if (QTreeWidgetItem* item = list->topLevelItem(row))
            list->setCurrentItem(item);
    });
}

ScanResult scanForWindow(ApplicationContext& context, AccessPointControl& control,
                         ScanTarget target, const QString& address)
{
    const ScanResult result = context.scan.scanAccessPoints(control, target, address);
    // The scan's last open failure is wrapped in an Outcome at the Open step and handed to
    // showOpenFailure after every scan, whatever the result.
    Outcome opening;
    opening.failedStep = FailedStep::Open;
    opening.openFailure = context.scan.lastOpenFailure();
    showOpenFailure(context.dialogs(), opening);
    if (result == Scan::ReadFailed) {
        showWarning(context.dialogs(), TextId::ReadFailed);
        context.dialogs().closeMainWindow(Scan::ReadFailed);
    }
    return result;
}
