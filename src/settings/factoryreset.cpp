#include "settings/factoryreset.h"

#include "resources/texttable.h"

void factoryReset(ModuleConnection& connection, const QString& address)
{
    UserDialogs& dialogs = connection.dialogs();
    if (dialogs.showMessage(text(TextId::ConfirmFactoryReset), MessageStyle::PlainQuestion) !=
        MessageAnswer::Yes)
        return;
    const bool sent = connection.openCommandMode(address, false) == Link::Success &&
                      connection.sendLine(QStringLiteral("factory RESET")) == Link::Success;
    connection.closeConnection();
    showWarning(dialogs, sent ? TextId::FactoryResetDone : TextId::FactoryResetFailed);
}
