#include "cli/commands.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kovsl47-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KOV_VERSION));
    return runCli(QCoreApplication::arguments().mid(1));
}
