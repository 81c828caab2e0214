#include "settings/applysequence.h"

bool saveSettings(ModuleConnection& connection)
{
    if (connection.sendLine(QStringLiteral("save")) != Link::Success)
        return false;
    pauseFor(connection.timing().savePause);
    if (connection.receiveReply(true) != Link::Success)
        return false;
    return connection.replyBuffer().contains("Storing in config");
}
