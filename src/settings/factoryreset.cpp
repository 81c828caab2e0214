#include "settings/factoryreset.h"

#include "settings/applysequence.h"

Outcome factoryReset(ModuleConnection& connection, const QString& address)
{
    Outcome outcome;
    if (!openForApply(connection, address, outcome))
        return outcome;
    const QString reset = QStringLiteral("factory RESET");
    // Only silence after a sent line counts as done: a line that did not go out did not reset.
    if (const LinkResult sent = connection.sendLine(reset); sent != Link::Success) {
        outcome.fail(FailedStep::Command, reset, sent);
    } else {
        pauseFor(connection.timing().replyPause);
        LinkResult result = connection.receiveReply(true);
        if (result == Link::Success && connection.replyBuffer().contains("ERR:"))
            result = Link::ErrorReply;
        if (result != Link::Success && result != Link::Timeout)
            outcome.fail(FailedStep::Command, reset, result);
    }
    connection.closeConnection();
    return outcome;
}
