#include "cli/utils.h"

#include "cli/clidialogs.h"
#include "cli/portholder.h"
#include "cli/progress.h"
#include "resources/texttable.h"
#include "settings/profile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <termios.h>
#include <unistd.h>
#include <uniwidth.h>

namespace Utils {

namespace {

// Guarded by the lock of stdout.
bool printed = false;
// Guarded by the lock of stderr.
QStringList told;

std::recursive_mutex outputLock;
std::recursive_mutex errorLock;
// The terminal's questions, one at a time.
std::mutex terminalLock;

QTextStream& stream(FILE* file)
{
    // The terminal's own character set, as every other program on it writes.
    static QTextStream output(stdout);
    static QTextStream errors(stderr);
    static const bool encoded = [] {
        output.setEncoding(QStringConverter::System);
        errors.setEncoding(QStringConverter::System);
        return true;
    }();
    Q_UNUSED(encoded);
    return file == stdout ? output : errors;
}

} // namespace

Writer out()
{
    Writer writer(stream(stdout), outputLock);
    // The progress line on stderr goes before any result: err() erases it under its lock.
    if (Progress::allowed())
        err();
    return writer;
}

Writer err()
{
    Writer writer(stream(stderr), errorLock);
    Progress::eraseHeld();
    return writer;
}

OutputLock::OutputLock()
{
    outputLock.lock();
    errorLock.lock();
}

OutputLock::~OutputLock()
{
    errorLock.unlock();
    outputLock.unlock();
}

QString cliText(TextId id)
{
    return text(id).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QString portTakenMessage(std::uint16_t port)
{
    // A program of another user shows no sockets: it stays unnamed.
    const QString holders = portHoldersText(udpPortHolders(port));
    return holders.isEmpty() ? cliText(TextId::CliPortHeldByUnknown).arg(port)
                             : cliText(TextId::CliPortHeldBy).arg(port).arg(holders);
}

namespace {
thread_local QStringList* capturing = nullptr;
}

MessageCapture::MessageCapture() : outer(capturing)
{
    capturing = &messages;
}

MessageCapture::~MessageCapture()
{
    capturing = outer;
}

void tell(const QString& message)
{
    if (capturing) {
        capturing->append(message);
        return;
    }
    const OutputLock lock;
    told.append(message);
    out().flush();
    err() << message << Qt::endl;
}

void tell(TextId id)
{
    tell(cliText(id));
}

void printJson(const QJsonValue& document)
{
    const QByteArray json =
        document.isArray() ? QJsonDocument(document.toArray()).toJson(QJsonDocument::Indented)
                           : QJsonDocument(document.toObject()).toJson(QJsonDocument::Indented);
    Writer output = out();
    printed = true;
    output.flush();
    std::fwrite(json.constData(), 1, static_cast<std::size_t>(json.size()), stdout);
    std::fflush(stdout);
}

void printJsonLine(const QJsonObject& object)
{
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    Writer output = out();
    printed = true;
    output.flush();
    std::fwrite(json.constData(), 1, static_cast<std::size_t>(json.size()), stdout);
    std::fflush(stdout);
}

bool jsonPrinted()
{
    const Writer output = out();
    return printed;
}

QStringList messagesTold()
{
    const Writer errors = err();
    return told;
}

bool canAsk()
{
    return ::isatty(STDIN_FILENO) == 1;
}

std::optional<QString> ask(const QString& prompt, bool hidden)
{
    if (!canAsk())
        return std::nullopt;
    const std::lock_guard question(terminalLock);
    const ProgressPause noProgress;
    // Echo goes off before the prompt shows: an answer typed as soon as it shows is never echoed
    // nor flushed away with what was typed before.
    termios saved{};
    const bool echoOff = hidden && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (echoOff) {
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        silent.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    {
        const OutputLock lock;
        out().flush();
        err() << prompt << Qt::flush;
    }
    QByteArray line;
    bool ended = false;
    for (;;) {
        char byte = 0;
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got <= 0) {
            ended = line.isEmpty();
            break;
        }
        if (byte == '\n')
            break;
        line.append(byte);
    }
    if (echoOff)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (ended)
        return std::nullopt;
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromLocal8Bit(line);
}

Secret readSecret(const QString& given, const QString& prompt)
{
    Secret secret;
    if (given == u"-") {
        secret.value = ask(prompt, true);
        if (!secret.value)
            secret.error = cliText(TextId::CliNoTerminalForSecret);
    } else if (given.startsWith(u'@') && given.size() > 1) {
        secret.value = ::readFirstLine(given.mid(1), &secret.error);
    } else {
        secret.error = cliText(TextId::CliSecretInArguments);
    }
    return secret;
}

namespace {

// The columns a text takes on a terminal: two for a wide character such as a Japanese one. The
// width of the characters whose width depends on the language (East Asian ambiguous) is the one
// of the locale's character set.
qsizetype displayWidth(const QString& text)
{
    return static_cast<qsizetype>(
        u16_strwidth(reinterpret_cast<const uint16_t*>(text.utf16()), locale_charset()));
}

} // namespace

Secret readNewPassword(const QString& given)
{
    if (given != u"-")
        return readSecret(given, QString());
    const QString adapter = AskingAbout::adapter();
    const QString prompt = adapter.isEmpty() ? cliText(TextId::CliNewPasswordPrompt)
                                             : cliText(TextId::CliNewPasswordPromptOf).arg(adapter);
    Secret secret;
    for (int tries = 0; tries < CliDialogs::PasswordTries; ++tries) {
        if (tries > 0)
            tell(TextId::CliNewPasswordsDiffer);
        const std::optional<QString> first = ask(prompt + u' ', true);
        const std::optional<QString> second =
            first ? ask(cliText(TextId::CliNewPasswordAgainPrompt) + u' ', true) : std::nullopt;
        if (!first || !second) {
            secret.error = cliText(TextId::CliNoTerminalForSecret);
            return secret;
        }
        if (*first == *second) {
            secret.value = first;
            return secret;
        }
    }
    secret.error = cliText(TextId::CliNewPasswordsNeverMatched);
    return secret;
}

QString columns(const QList<QStringList>& rows)
{
    QList<qsizetype> widths;
    for (const QStringList& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (qsizetype column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], displayWidth(row[column]));
    }
    QString shown;
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype column = 0; column < row.size(); ++column) {
            line += row[column];
            if (column + 1 < row.size())
                line += QString(widths[column] - displayWidth(row[column]) + 2, u' ');
        }
        // An empty first cell keeps its place; only the padding after the last one goes.
        while (line.endsWith(u' '))
            line.chop(1);
        shown += line + u'\n';
    }
    return shown;
}

} // namespace Utils
