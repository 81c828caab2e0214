#pragma once

#include "platform/handover.h"
#include "resources/textid.h"
#include "shell/applicationcontext.h"
#include "shell/windowmessage.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <optional>

// What every settings window shares: it is modal over the main window, keeps its own state
// beside its controls, and runs its reads and Applies as tasks of the application's runner.
// A worker hands over to the window directly (runOnThreadOf) and posts the window messages.
//
// The window never ends while its worker runs: an end asked for meanwhile, by the worker or by
// the messages it posts, takes effect once the runner reports the worker joined, so exec()
// returns only after everything the worker touches is no longer used. The first end counts.
class SettingsWindow : public QDialog
{
    Q_OBJECT

public:
    // With an Apply caption the window gets a Cancel button and the Apply button so captioned;
    // every window gets the read-only box with the adapter's name.
    SettingsWindow(ApplicationContext& context, QWidget* parent,
                   std::optional<TextId> applyCaption = std::nullopt);

    QLineEdit* selectedDeviceBox() const { return selectedBox; }
    QPushButton* applyButton() const { return apply; }
    QPushButton* cancelButton() const { return cancelPush; }

    // The adapter the window works on; empty when the window opens means the selected row's.
    QString deviceName;
    QString deviceAddress;

    // Ends the window with the result, from any thread; deferred while a task runs.
    void endWindow(int result);
    // The result the window ends with on WindowMessage::EndWindow.
    int closeCode = 0;

    // Escape and the window's close button count as the window's cancel action.
    void reject() override;

protected:
    // Starts the task behind the main window's wait window with the two texts: the worker asks
    // for the wait window before the task and closes it after. False when a task runs already.
    bool startBehindMainWait(TextId title, TextId text, std::function<void()> task);
    // Starts the task as it is; it asks for the main window's wait window itself, with the texts
    // given here, through postToMainWindow.
    bool startTask(TextId title, TextId text, std::function<void()> task);
    void postToMainWindow(WindowMessage message) { postWindowMessage(context.mainWindow, message); }
    // Posts the message to this window; it is handled after every message posted before it.
    void post(WindowMessage message) { postWindowMessage(this, message); }
    // Runs the function on the window's thread and returns when it has run.
    template <typename Function> void handOver(Function&& function)
    {
        runOnThreadOf(this, std::forward<Function>(function));
    }

    // Starts the read of the window's settings, once, from the window's own event loop.
    virtual void startRead() = 0;
    // The read succeeded: show the state in the controls.
    virtual void showValues() {}
    // Escape, the close button and the window's Cancel button.
    virtual void cancel() { endWindow(closeCode); }
    void customEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

    ApplicationContext& context;
    QLineEdit* const selectedBox;
    QPushButton* const cancelPush;
    QPushButton* const apply;

private:
    void endNow(int result);
    void taskFinished();

    std::optional<int> pendingResult;
    bool opened = false;
};
