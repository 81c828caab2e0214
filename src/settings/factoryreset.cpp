#include "settings/factoryreset.h"

#include "settings/applysequence.h"

Outcome factoryReset(ModuleConnection& connection, const QString& address)
{
    Outcome outcome;
    if (!openForApply(connection, address, outcome))
        return outcome;
    const QString reset = QStringLiteral("factory RESET");
    LinkResult result = connection.sendLine(reset);
    if (result == Link::Success) {
        pauseFor(connection.timing().replyPause);
        result = connection.receiveReply(true);
        if (result == Link::Success && connection.replyBuffer().contains("ERR:"))
            result = Link::ErrorReply;
    }
    if (result != Link::Success && result != Link::Timeout)
        outcome.fail(FailedStep::Command, reset, result);
    connection.closeConnection();
    return outcome;
}
