#include "shell/settingswindow.h"

#include "discovery/devicelist.h"
#include "shell/uitext.h"

#include <QTimer>

SettingsWindow::SettingsWindow(ApplicationContext& context, QWidget* parent,
                               std::optional<TextId> applyCaption)
    : QDialog(parent), context(context), selectedBox(new QLineEdit(this)),
      cancelPush(applyCaption ? new QPushButton(uiText(TextId::Cancel), this) : nullptr),
      apply(applyCaption ? new QPushButton(uiText(*applyCaption), this) : nullptr)
{
    selectedBox->setReadOnly(true);
    connect(&context.tasks, &TaskRunner::finished, this, &SettingsWindow::taskFinished);
}

void SettingsWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (opened)
        return;
    opened = true;
    if (deviceAddress.isEmpty())
        deviceAddress = context.selectedRowText(DeviceList::AddressColumn);
    if (deviceName.isEmpty())
        deviceName = context.selectedRowText(DeviceList::NameColumn);
    // Started from the window's own event loop, so that an end asked for by the read always
    // finds the loop running.
    QTimer::singleShot(0, this, &SettingsWindow::startRead);
}

void SettingsWindow::endWindow(int result)
{
    handOver([this, result] { endNow(result); });
}

void SettingsWindow::endNow(int result)
{
    if (pendingResult)
        return;
    pendingResult = result;
    if (!context.tasks.running())
        done(result);
}

void SettingsWindow::taskFinished()
{
    if (pendingResult)
        done(*pendingResult);
}

void SettingsWindow::reject()
{
    // While a task runs the wait window stands in front; anything else waits for it.
    if (!context.tasks.running())
        cancel();
}

bool SettingsWindow::startTask(TextId title, TextId text, std::function<void()> task)
{
    if (context.tasks.running())
        return false;
    context.mainWait.waitTitle = uiText(title);
    context.mainWait.waitText = uiText(text);
    return context.tasks.start(std::move(task));
}

bool SettingsWindow::startBehindMainWait(TextId title, TextId text, std::function<void()> task)
{
    return context.runBehindMainWait(title, text, std::move(task));
}

void SettingsWindow::customEvent(QEvent* event)
{
    if (!isWindowMessage(event))
        return QDialog::customEvent(event);
    switch (static_cast<WindowMessageEvent*>(event)->message()) {
    case WindowMessage::ReadSucceeded:
        showValues();
        break;
    case WindowMessage::EndWindow:
        endNow(closeCode);
        break;
    default:
        break;
    }
}
