#include "cli/clidialogs.h"

#include "cli/utils.h"

std::optional<QString> CliDialogs::askPassword()
{
    if (!passwordFile.isEmpty()) {
        if (std::optional<QString> password = Utils::readFirstLine(passwordFile, &fileError))
            return password;
        missing = true;
        return std::nullopt;
    }
    if (const QByteArray fromEnvironment = qgetenv("KOVSL47_PASSWORD"); !fromEnvironment.isNull())
        return QString::fromLocal8Bit(fromEnvironment);
    if (std::optional<QString> typed =
            Utils::ask(Utils::cliText(TextId::EnterPassword) + u' ', true)) {
        return typed;
    }
    missing = true;
    return std::nullopt;
}

void CliDialogs::showDipSwitchWindow()
{
    if (Utils::canAsk()) {
        Utils::ask(Utils::cliText(TextId::CliTurnDipSwitchOffThenEnter) + u' ', false);
        return;
    }
    // Without a terminal nobody can answer: the request is told once, and the probes go on.
    if (!dipSwitchTold.exchange(true))
        Utils::tell(TextId::CliTurnDipSwitchOff);
}

std::optional<QString> SharedDialogs::askPassword()
{
    std::lock_guard lock(asking);
    if (!answered) {
        answer = dialogs.askPassword();
        answered = true;
    }
    return answer;
}

void SharedDialogs::showDipSwitchWindow()
{
    std::lock_guard lock(asking);
    dialogs.showDipSwitchWindow();
}
