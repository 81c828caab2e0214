#include "settings/applysequence.h"

#include "resources/texttable.h"

bool saveSettings(ModuleConnection& connection)
{
    if (connection.sendLine(QStringLiteral("save")) != Link::Success)
        return false;
    pauseFor(connection.timing().savePause);
    if (connection.receiveReply(true) != Link::Success)
        return false;
    return connection.replyBuffer().contains("Storing in config");
}

ApplyResult rebootAndReport(ModuleConnection& connection, bool saved)
{
    const bool rebooted = saved && connection.sendLine(QStringLiteral("reboot")) == Link::Success;
    showWarning(connection.dialogs(), rebooted ? TextId::SettingsChanged : TextId::SaveFailed);
    connection.closeConnection();
    return rebooted ? ApplyResult::Saved : ApplyResult::Failed;
}
