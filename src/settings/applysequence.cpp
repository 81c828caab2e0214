/*
 * Carries out the steps an Apply is built from: opening command mode, sending setting commands
 * that must each be acknowledged, saving, and rebooting before closing. All steps share one
 * Outcome. sendSetting and saveSettings send nothing once it has failed, so a caller can chain
 * steps and look at the outcome once. rebootAndClose takes the outcome by value and returns it,
 * closing the connection whatever happened before.
 */
#include "settings/applysequence.h"

#include "settings/settingtable.h"

bool sendSetting(ModuleConnection& connection, const QString& command, Outcome& outcome)
{
    if (!outcome.succeeded())
        return false;
    const LinkResult result = connection.sendCommandAwaitAok(command);
    // The outcome names the command, never the secret it carried.
    if (result != Link::Success) {
        outcome.fail(FailedStep::Command, maskedCommand(command), result);
        return false;
    }
    // Only acknowledged commands are listed, in the order they were sent.
    outcome.acknowledged.append(maskedCommand(command));
    return true;
}

// An empty list returns true without looking at the outcome. Otherwise the first check in
// sendSetting stops the loop on a failed outcome.
bool sendSettings(ModuleConnection& connection, const QStringList& commands, Outcome& outcome)
{
    for (const QString& command : commands) {
        if (!sendSetting(connection, command, outcome))
            return false;
    }
    return true;
}

bool saveSettings(ModuleConnection& connection, Outcome& outcome)
{
    if (!outcome.succeeded())
        return false;
    const QString save = QStringLiteral("save");
    if (const LinkResult result = connection.query(save, connection.timing().savePause);
        result != Link::Success) {
        outcome.fail(FailedStep::Save, save, result);
        return false;
    }
    // A successful query is not enough: the reply must hold the storing marker. A reply with
    // "ERR:" is told apart from one that holds neither.
    if (!connection.replyBuffer().contains("Storing in config")) {
        outcome.fail(FailedStep::Save, save,
                     connection.replyBuffer().contains("ERR:") ? Link::ErrorReply : Link::NoMarker);
        return false;
    }
    return true;
}

Outcome rebootAndClose(ModuleConnection& connection, Outcome outcome)
{
    if (outcome.succeeded()) {
        const QString reboot = QStringLiteral("reboot");
        if (const LinkResult result = connection.sendLine(reboot); result != Link::Success)
            outcome.fail(FailedStep::Reboot, reboot, result);
    }
    // The connection is closed even when the reboot failed or was never sent.
    connection.closeConnection();
    return outcome;
}

bool openForApply(ModuleConnection& connection, const QString& address, Outcome& outcome)
{
    if (const LinkResult opened = connection.openCommandMode(address, false);
        opened != Link::Success) {
        // The whole outcome is replaced, so anything the caller recorded in it before is dropped.
        outcome = Outcome::openFailed(connection, opened);
        return false;
    }
    return true;
}
