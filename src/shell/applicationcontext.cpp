/*
 * Holds the references the shell shares and runs one background task at a time behind the main
 * window's wait display.
 */
#include "shell/applicationcontext.h"

#include "shell/uitext.h"
#include "shell/windowmessage.h"

ApplicationContext::ApplicationContext(WindowDialogs& dialogs, SelectedDevice& selected,
                                       ModuleConnection& connection, DeviceSearch& search,
                                       WirelessService& wireless)
    : windowDialogs(dialogs), selected(selected), connection(connection), search(search),
      wireless(wireless), scan(wireless, connection, accessPoints)
{}

bool ApplicationContext::runBehindMainWait(TextId title, TextId text, std::function<void()> task)
{
    // While a task runs, the call returns false and leaves the wait texts untouched.
    if (tasks.running())
        return false;
    mainWait.waitTitle = uiText(title);
    mainWait.waitText = uiText(text);
    // The task runs between the two posted messages: ShowWaitWindow before it, WorkerDone after it
    // returns.
    return tasks.start([this, task = std::move(task)] {
        postWindowMessage(mainWindow, WindowMessage::ShowWaitWindow);
        task();
        postWindowMessage(mainWindow, WindowMessage::WorkerDone);
    });
}
