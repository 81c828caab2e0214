#include "shell/ckovsl47app.h"

#include "discovery/devicesearch.h"
#include "platform/localecharset.h"
#include "platform/neighbourtable.h"
#include "platform/networkmanagerwireless.h"
#include "shell/ckovsl47dlg.h"
#include "shell/qtuserdialogs.h"
#include "shell/singleinstance.h"

#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <unistd.h>

QIcon CKOVSL47App::applicationIcon()
{
    // The PNG renderings, not the SVG: the SVG icon engine is a plugin a system may lack.
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/" KOV_APP_ID ".png").arg(size),
                     QSize(size, size));
    return icon;
}

void CKOVSL47App::identifyToDesktop()
{
    QApplication::setWindowIcon(applicationIcon());
    QApplication::setDesktopFileName(QStringLiteral(KOV_APP_ID));
}

int CKOVSL47App::run(int argc, char** argv)
{
    QApplication application(argc, argv);
    // The name of the executable names the lock and captions every message box.
    QApplication::setApplicationName(QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName());
    // Only the windows' own options are stored under this name: every value shown is read from the
    // adapters anew.
    QApplication::setOrganizationName(QStringLiteral("ZELKOR"));
    identifyToDesktop();

    SingleInstance instance(QApplication::applicationName());
    if (!instance.claim())
        return 0;

    QtUserDialogs dialogs(&application);
    SelectedDevice selected;
    ModuleConnection connection(dialogs, selected, LocaleCharset::ofUserLocale());
    LinuxNeighbourTable neighbours;
    DeviceSearch search(connection, neighbours);
    NetworkManagerWireless wireless(QDBusConnection::systemBus());
    ApplicationContext context(dialogs, selected, connection, search, wireless);
    auto* window = new CKOVSL47Dlg(context);
    dialogs.setMainWindow(window);
    QObject::connect(&instance, &SingleInstance::activationRequested, window, [window] {
        qInfo("Another copy was started: showing this window instead");
        window->showNormal();
        window->raise();
        window->activateWindow();
    });

    const int result = window->exec();
    // Closing the main window ends the program at once, also while a worker still waits on an
    // adapter: the process ends here without unwinding the objects the worker uses.
    if (context.tasks.running()) {
        std::fflush(nullptr);
        ::_exit(result);
    }
    delete window;
    return result;
}
