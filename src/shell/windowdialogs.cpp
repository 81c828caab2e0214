#include "shell/windowdialogs.h"

#include "resources/texttable.h"

void showWarning(WindowDialogs& dialogs, TextId id)
{
    dialogs.showMessage(text(id), MessageStyle::Warning);
}
