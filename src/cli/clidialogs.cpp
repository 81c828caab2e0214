#include "cli/clidialogs.h"

#include "cli/utils.h"

#include <QFile>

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

QString CliDialogs::readPasswordFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Utils::cliText(TextId::CliPasswordFileUnreadable).arg(path, file.errorString());
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // An empty password is none: a file without one is a mistake, not an adapter without one.
    if (line.isEmpty())
        return Utils::cliText(TextId::CliPasswordFileEmpty).arg(path);
    filePassword = QString::fromLocal8Bit(line);
    return {};
}

std::optional<QString> CliDialogs::askPassword()
{
    typed = false;
    if (filePassword)
        return filePassword;
    if (const QByteArray fromEnvironment = qgetenv("KOVSL47_PASSWORD"); !fromEnvironment.isNull())
        return QString::fromLocal8Bit(fromEnvironment);
    const QString adapter = AskingAbout::adapter();
    const QString prompt = adapter.isEmpty()
                               ? Utils::cliText(TextId::CliPasswordPrompt)
                               : Utils::cliText(TextId::CliPasswordPromptOf).arg(adapter);
    if (std::optional<QString> answer = Utils::ask(prompt + u' ', true)) {
        typed = true;
        return answer;
    }
    missing = true;
    return std::nullopt;
}

bool CliDialogs::askPasswordAgain(int refused)
{
    if (!typed || refused >= PasswordTries)
        return false;
    Utils::tell(Utils::cliText(TextId::CliPasswordRefusedTryAgain).arg(PasswordTries - refused));
    return true;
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

namespace {
// The answer this thread was given last, by its number.
thread_local int answerTaken = 0;
} // namespace

std::optional<QString> SharedDialogs::askPassword()
{
    const std::lock_guard lock(password);
    if (!answered) {
        answer = dialogs.askPassword();
        answered = true;
        ++answers;
    }
    answerTaken = answers;
    return answer;
}

bool SharedDialogs::askPasswordAgain(int refused)
{
    const std::lock_guard lock(password);
    if (answerTaken != answers) // another adapter had it asked for again already
        return answered && answer && refused < CliDialogs::PasswordTries;
    if (!dialogs.askPasswordAgain(refused))
        return false;
    answered = false;
    return true;
}

void SharedDialogs::showDipSwitchWindow()
{
    dialogs.showDipSwitchWindow();
}
