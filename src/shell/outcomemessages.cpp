#include "shell/outcomemessages.h"

void showOpenFailure(WindowDialogs& dialogs, const Outcome& outcome)
{
    if (outcome.failedStep != FailedStep::Open)
        return;
    if (outcome.openFailure == OpenFailure::PasswordRejected)
        showWarning(dialogs, TextId::WrongPassword);
    else if (outcome.openFailure == OpenFailure::CommandModeNotSent)
        showWarning(dialogs, TextId::SendFailed);
}

bool reportRead(WindowDialogs& dialogs, const Outcome& outcome)
{
    if (outcome.succeeded())
        return true;
    showOpenFailure(dialogs, outcome);
    showWarning(dialogs, TextId::ReadFailed);
    return false;
}

bool reportApply(WindowDialogs& dialogs, const Outcome& outcome)
{
    showOpenFailure(dialogs, outcome);
    showWarning(dialogs, outcome.succeeded() ? TextId::SettingsChanged : TextId::SaveFailed);
    return outcome.succeeded();
}

bool fieldAccepted(WindowDialogs& dialogs, const FieldCheck& check)
{
    if (check.accepted())
        return true;
    dialogs.showMessage(check.message, MessageStyle::Plain);
    return false;
}
