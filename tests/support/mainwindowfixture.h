#pragma once

#include "shell/ckovsl47dlg.h"
#include "shell/qtuserdialogs.h"
#include "support/fixedwireless.h"
#include "support/simulatedadapters.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <functional>
#include <memory>

// Runs the event loop until the condition holds or the time is up.
inline bool processUntil(const std::function<bool()>& condition, int milliseconds = 10000)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

// The main window over simulated adapters whose heartbeats reach this test's own port. Every
// object the window or a worker may reach is a member, so a test that stops early leaves
// nothing behind that a worker could still use.
class MainWindowFixture : public SimulatedAdapters
{
protected:
    MainWindowFixture() { sendHeartbeatsTo(port); }
    ~MainWindowFixture() override
    {
        // A worker still running finishes before the objects it uses go.
        if (context)
            processUntil([this] { return !context->tasks.running(); }, 60000);
    }

    // The window talks to the adapters through the given connection, by default the one whose
    // messages and password prompts the recorder answers.
    CKOVSL47Dlg& openWindow(ModuleConnection* through = nullptr)
    {
        if (!link)
            start();
        ModuleConnection& used = through ? *through : connection();
        WindowDialogs& shown = through && otherDialogs ? *otherDialogs : dialogs;
        search = std::make_unique<DeviceSearch>(used, neighbours, port);
        context = std::make_unique<ApplicationContext>(shown, selected, used, *search, wireless);
        window = std::make_unique<CKOVSL47Dlg>(*context);
        window->showConnectionHelp = [this] { ++helpShown; };
        window->show();
        return *window;
    }

    // A second connection to the simulator that reaches the user through the given windows.
    ModuleConnection& connectionThrough(WindowDialogs& shownThrough, Timing timing = testTiming())
    {
        if (!link)
            start();
        otherDialogs = &shownThrough;
        other = std::make_unique<ModuleConnection>(shownThrough, selected, LocaleCharset("UTF-8"),
                                                   timing, simulated->commandPort());
        return *other;
    }

    // The real windows of the core, on this thread.
    QtUserDialogs& realDialogs()
    {
        if (!qtDialogs)
            qtDialogs = std::make_unique<QtUserDialogs>(qApp);
        return *qtDialogs;
    }

    bool searchDone()
    {
        return processUntil(
            [this] { return !window->workerRunning() && !window->waitWindow().isVisible(); });
    }

    const std::uint16_t port = freeUdpPort();
    FixedNeighbourTable neighbours;
    std::unique_ptr<QtUserDialogs> qtDialogs;
    std::unique_ptr<ModuleConnection> other;
    WindowDialogs* otherDialogs = nullptr;
    std::unique_ptr<DeviceSearch> search;
    FixedWireless wireless;
    std::unique_ptr<ApplicationContext> context;
    std::unique_ptr<CKOVSL47Dlg> window;
    int helpShown = 0;
};
