#include "cli/clidialogs.h"

#include "cli/utils.h"
#include "settings/profile.h"

namespace {
thread_local const AskingAbout* innermost = nullptr;
}

AskingAbout::AskingAbout(const QString& adapter) : label(adapter), outer(innermost)
{
    innermost = this;
}

AskingAbout::~AskingAbout()
{
    innermost = outer;
}

QString AskingAbout::adapter()
{
    return innermost ? innermost->label : QString();
}

std::optional<QString> CliDialogs::askPassword()
{
    if (!passwordFile.isEmpty()) {
        if (std::optional<QString> password = readFirstLine(passwordFile, &fileError))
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
    const QString adapter = AskingAbout::adapter();
    if (Utils::canAsk()) {
        Utils::ask((adapter.isEmpty()
                        ? Utils::cliText(TextId::CliTurnDipSwitchOffThenEnter)
                        : Utils::cliText(TextId::CliTurnDipSwitchOffOfThenEnter).arg(adapter)) +
                       u' ',
                   false);
        return;
    }
    // Without a terminal nobody can answer: the request is told once for each adapter, and the
    // probes go on.
    {
        const std::lock_guard lock(dipSwitch);
        if (dipSwitchTold.contains(adapter))
            return;
        dipSwitchTold.insert(adapter);
    }
    Utils::tell(adapter.isEmpty() ? Utils::cliText(TextId::CliTurnDipSwitchOff)
                                  : Utils::cliText(TextId::CliTurnDipSwitchOffOf).arg(adapter));
}

std::optional<QString> SharedDialogs::askPassword()
{
    const std::lock_guard lock(password);
    if (!answered) {
        answer = dialogs.askPassword();
        answered = true;
    }
    return answer;
}

void SharedDialogs::showDipSwitchWindow()
{
    dialogs.showDipSwitchWindow();
}
