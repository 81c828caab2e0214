#include "settings/tcpsettings.h"

#include "link/replyparsing.h"
#include "settings/currentsettings.h"
#include "settings/inputchecks.h"
#include "settings/settingvalues.h"

const QStringList& leaseItems()
{
    static const QStringList items = {QStringLiteral("1"),  QStringLiteral("2"),
                                      QStringLiteral("3"),  QStringLiteral("6"),
                                      QStringLiteral("12"), QStringLiteral("24")};
    return items;
}

int leaseIndexFor(int seconds)
{
    if (seconds % 3600 != 0)
        return 0;
    const qsizetype index = leaseItems().indexOf(QString::number(seconds / 3600));
    return index < 0 ? 0 : static_cast<int>(index);
}

bool readTcpSettings(ModuleConnection& connection, const QString& address, TcpSettings& settings)
{
    const auto failed = [&connection] {
        connection.closeConnection();
        showWarning(connection.dialogs(), TextId::ReadFailed);
        return false;
    };
    if (connection.openCommandMode(address, false) != Link::Success)
        return failed();

    if (connection.query(QStringLiteral("get opt")) != Link::Success)
        return failed();
    settings.password = findReplyValue(connection.replyText(), QStringLiteral("Password"));

    if (connection.query(QStringLiteral("get comm")) != Link::Success)
        return failed();
    const QString comm = connection.replyText();
    settings.connectString = findReplyValue(comm, QStringLiteral("OPEN"));
    settings.disconnectString = findReplyValue(comm, QStringLiteral("CLOSE"));
    settings.clientConnectString = findReplyValue(comm, QStringLiteral("REMOTE"));
    settings.receiveSize = findReplyValue(comm, QStringLiteral("FlushSize"));
    const int matchChar = leadingNumber(findReplyValue(comm, QStringLiteral("MatchChar")));
    settings.terminateCharacter =
        matchChar == 0 ? QString() : QString::number(static_cast<unsigned>(matchChar), 16);
    settings.flushTimer = findReplyValue(comm, QStringLiteral("FlushTimer"));

    if (connection.query(QStringLiteral("get dns")) != Link::Success)
        return failed();
    settings.leaseIndex = leaseIndexFor(
        leadingNumber(findReplyValue(connection.replyText(), QStringLiteral("Lease"))));
    connection.closeConnection();

    settings.passwordChoice =
        settings.password.isEmpty() ? TcpSettings::Open : TcpSettings::Secured;
    return true;
}

std::optional<TcpSettings> checkedTcpSettings(UserDialogs& dialogs, TcpSettings typed,
                                              bool passwordEnabled)
{
    for (QString* text : {&typed.terminateCharacter, &typed.connectString, &typed.disconnectString,
                          &typed.clientConnectString}) {
        if (text->isEmpty())
            *text = QStringLiteral("0");
    }
    const bool accepted =
        checkHexInput(dialogs, TextId::SerialTerminateCharacter, typed.terminateCharacter,
                      TcpLimits::TerminateCharacter) == InputCheck::Accepted &&
        checkDecimalInput(dialogs, TextId::SerialDataReceiveSize, typed.receiveSize,
                          TcpLimits::ReceiveSize) == InputCheck::Accepted &&
        checkDecimalInput(dialogs, TextId::SerialBufferFlushTimer, typed.flushTimer,
                          TcpLimits::FlushTimer) == InputCheck::Accepted &&
        checkTextInput(dialogs, TextId::Password, passwordEnabled, typed.password,
                       TcpLimits::PasswordCharacters) == InputCheck::Accepted &&
        checkTextInput(dialogs, TextId::UartSendOnTcpConnect, true, typed.connectString,
                       TcpLimits::StringCharacters) == InputCheck::Accepted &&
        checkTextInput(dialogs, TextId::UartSendOnTcpDisconnect, true, typed.disconnectString,
                       TcpLimits::StringCharacters) == InputCheck::Accepted &&
        checkTextInput(dialogs, TextId::ClientSendOnTcpConnect, true, typed.clientConnectString,
                       TcpLimits::StringCharacters) == InputCheck::Accepted;
    if (!accepted)
        return std::nullopt;
    return typed;
}

ApplyResult writeTcpSettings(ModuleConnection& connection, const QString& address,
                             const TcpSettings& settings)
{
    const int leaseHours = leaseItems().value(settings.leaseIndex, leaseItems().first()).toInt();
    if (connection.openCommandMode(address, false) != Link::Success)
        return ApplyResult::NotOpened;

    const QString commands[] = {
        QStringLiteral("set opt password ") + (settings.passwordChoice == TcpSettings::Secured
                                                   ? settings.password
                                                   : QStringLiteral("0")),
        QStringLiteral("set dhcp lease ") + QString::number(leaseHours * 3600),
        QStringLiteral("set comm match 0x") + settings.terminateCharacter,
        QStringLiteral("set comm size ") + settings.receiveSize,
        QStringLiteral("set comm time ") + settings.flushTimer,
        QStringLiteral("set comm open ") + settings.connectString,
        QStringLiteral("set comm close ") + settings.disconnectString,
        QStringLiteral("set comm remote ") + settings.clientConnectString,
    };
    const bool accepted = std::all_of(
        std::begin(commands), std::end(commands), [&connection](const QString& command) {
            return connection.sendCommandAwaitAok(command) == Link::Success;
        });
    return rebootAndReport(connection, accepted && saveSettings(connection));
}
