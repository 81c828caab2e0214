#pragma once

#include "link/userdialogs.h"
#include "platform/handover.h"
#include "support/mainwindowfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>

// Steps run from inside the modal loops that a tested action opens, and after it returned, in
// order, every 20 ms until each returns true. A step must not itself open a modal window (its timer
// would wait for it): such a click is queued instead. A step that never succeeds is reported, and
// the modal windows are closed so that the action returns.
class ModalScript : public QObject
{
public:
    ModalScript& then(std::function<bool()> step)
    {
        steps.append(std::move(step));
        return *this;
    }

    void runDuring(const std::function<void()>& action)
    {
        QTimer timer;
        timer.setInterval(20);
        QElapsedTimer stepClock;
        stepClock.start();
        QObject::connect(&timer, &QTimer::timeout, this, [&] {
            if (steps.isEmpty())
                return;
            if (steps.first()()) {
                steps.removeFirst();
                stepClock.restart();
            } else if (stepClock.elapsed() > 20000) {
                stuck = true;
                steps.clear();
                if (QWidget* modal = QApplication::activeModalWidget())
                    modal->close();
            }
        });
        timer.start();
        action();
        // Steps that wait for a window the action opens later, from a worker's report, go on.
        while (!steps.isEmpty() && !stuck)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    bool finished() const { return steps.isEmpty() && !stuck; }

private:
    QList<std::function<bool()>> steps;
    bool stuck = false;
};

// Passes everything on to the recorder, and first looks at the windows on their own thread,
// as a person would see them when the message or the prompt appears.
class WatchingDialogs : public WindowDialogs
{
public:
    explicit WatchingDialogs(WindowDialogs& answers) : answers(answers) {}

    MessageAnswer showMessage(const QString& text, MessageStyle style) override
    {
        runOnThreadOf(qApp, [&] { seen.append(look ? look(text) : QString()); });
        return answers.showMessage(text, style);
    }
    std::optional<QString> askPassword() override
    {
        // A hand-over to the user-interface thread, as the real prompt makes.
        std::optional<QString> typed;
        runOnThreadOf(qApp, [&] { typed = answers.askPassword(); });
        return typed;
    }
    void showDipSwitchWindow() override { answers.showDipSwitchWindow(); }
    void closeMainWindow(int result) override { answers.closeMainWindow(result); }

    // Called on the user-interface thread for each message; its result is kept in seen.
    std::function<QString(const QString&)> look;
    QStringList seen;

private:
    WindowDialogs& answers;
};

// The widgets of the list in the order the keyboard's focus chain reaches them from the first.
inline QList<QWidget*> inFocusOrder(const QList<QWidget*>& widgets)
{
    QList<QWidget*> reached;
    QWidget* current = widgets.first();
    do {
        if (widgets.contains(current) && !reached.contains(current))
            reached.append(current);
        current = current->nextInFocusChain();
    } while (current != widgets.first());
    return reached;
}

// The main window over simulated adapters, with the settings windows opened from it.
class SettingsWindowFixture : public MainWindowFixture
{
protected:
    // The main window with the adapter found and selected, talking through the watcher.
    CKOVSL47Dlg& openWithAdapter(simulator::Adapter*& adapter,
                                 simulator::AdapterConfig config = adapterAt("127.0.0.2"),
                                 Timing timing = testTiming())
    {
        adapter = &addAdapter(config);
        // A locked adapter is named from the PC's neighbour table.
        neighbours.entries[QString::fromStdString(config.ownAddress)] =
            QString::fromStdString(config.mac);
        CKOVSL47Dlg& main = openWindow(&connectionThrough(watching, timing));
        EXPECT_TRUE(searchDone());
        const QList<DeviceEntry>& rows = main.devices().entries();
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const DeviceEntry& entry) {
            return entry.address == QString::fromStdString(config.ownAddress);
        });
        EXPECT_NE(row, rows.end());
        if (row != rows.end())
            main.devices().selectRow(static_cast<int>(row - rows.begin()));
        return main;
    }

    bool idle() const { return !context->tasks.running(); }

    // Runs the window modally while the script acts in it; its result.
    template <typename Window> int runWindow(ModalScript& script)
    {
        int result = -1;
        script.runDuring([&] {
            Window opened(*context, window.get());
            result = opened.exec();
        });
        return result;
    }

    // The serial port window runs over a connection its opener has opened.
    template <typename Window> int runOverOpenConnection(ModalScript& script)
    {
        int result = -1;
        script.runDuring([&] {
            const QString address = context->selectedRowText(DeviceList::AddressColumn);
            if (context->connection.openCommandMode(address, false) != Link::Success)
                return;
            Window opened(*context, window.get());
            result = opened.exec();
        });
        return result;
    }

    template <typename Window> Window* openWindowOf() const
    {
        Window* found = window->findChild<Window*>();
        return found && found->isVisible() ? found : nullptr;
    }

    WatchingDialogs watching{dialogs};
};
