#pragma once

#include <QList>
#include <QWidget>

// Sets the keyboard's order through a window to the order given, top to bottom as it is seen:
// controls created in another order, or moved into rows after their creation, keep it too.
inline void setTabOrderChain(const QList<QWidget*>& widgets)
{
    for (qsizetype index = 1; index < widgets.size(); ++index)
        QWidget::setTabOrder(widgets[index - 1], widgets[index]);
}
