#pragma once

#include "link/outcome.h"
#include "settings/inputchecks.h"
#include "shell/windowdialogs.h"

// How the windows tell the user what an adapter operation did. Each may be called from a worker:
// it returns once the user has closed every message.

// What the opening said, if it said anything: the wrong password or "$$$" not sent.
void showOpenFailure(WindowDialogs& dialogs, const Outcome& outcome);
// A read: on failure, what the opening said and "Failed to read the settings.". True when the
// read succeeded.
bool reportRead(WindowDialogs& dialogs, const Outcome& outcome);
// An Apply that ends with "save" and "reboot": "Changing settings had bean succeeded." or, after
// what the opening said, "Failed to save the settings.". True when the adapter stored everything.
bool reportApply(WindowDialogs& dialogs, const Outcome& outcome);
// A field the checks refused, in a message box without an icon. True when it was accepted.
bool fieldAccepted(WindowDialogs& dialogs, const FieldCheck& check);
