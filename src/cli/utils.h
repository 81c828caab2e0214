#pragma once

#include "resources/textid.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

// The streams and the terminal of kovsl47-cli: results go to stdout, messages to stderr, and
// questions to the controlling terminal, so that a result piped into another program never
// holds a prompt. Adapters are worked on by many threads at once: each stream has one lock that
// every write to it takes, and the terminal takes one question at a time.
namespace Utils {

// A stream held under its lock while the writer lives, so that what one statement writes, such
// as `Utils::out() << a << b << '\n'`, is never split by another thread's writes. The lock is
// recursive: a value written may itself tell something.
class Writer
{
public:
    Writer(QTextStream& stream, std::recursive_mutex& lock) : held(lock), stream(&stream) {}

    template <typename Value> Writer& operator<<(Value&& value)
    {
        *stream << std::forward<Value>(value);
        return *this;
    }
    void flush() { stream->flush(); }

private:
    std::unique_lock<std::recursive_mutex> held;
    QTextStream* stream;
};

Writer out();
Writer err();

// Holds both streams while it lives, for writes that belong together, such as the lines of one
// adapter's result and its messages. Every writer that takes both takes stdout first.
class OutputLock
{
public:
    OutputLock();
    ~OutputLock();
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;
};

// A text of the table as a terminal shows it.
QString cliText(TextId id);
// The message of a heartbeat port that another program holds.
QString portTakenMessage(std::uint16_t port);
// Writes the message and a line break to stderr.
void tell(const QString& message);
void tell(TextId id);

// While one lives, what its thread tells is kept in it instead, for a command that works on many
// adapters at once to tell each adapter's messages together.
class MessageCapture
{
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    QStringList messages;

private:
    QStringList* outer;
};

// Writes exactly one JSON document, and a line break, to stdout.
void printJson(const QJsonValue& document);
// Writes the object on one line to stdout at once, for a command that prints as things happen.
void printJsonLine(const QJsonObject& object);
// Whether a JSON document has been written, and the messages told so far, for the document of
// a command that ended before it wrote its own.
bool jsonPrinted();
QStringList messagesTold();

// Whether the program can ask the user: stdin is a terminal.
bool canAsk();
// Asks on the terminal and reads one line; with echo off when hidden. Nothing when there is no
// terminal or the input ended. One question at a time: another thread's waits until this one is
// answered, while the streams stay free for everything else.
std::optional<QString> ask(const QString& prompt, bool hidden);

// A secret given on the command line as "@FILE" (the file's first line) or "-" (typed on the
// terminal without echo). Any other text is refused, so that no secret stands in the argument
// list. The error names what went wrong.
struct Secret
{
    std::optional<QString> value;
    QString error;
};
Secret readSecret(const QString& given, const QString& prompt);
// A new password of the adapter asked about (see AskingAbout), as readSecret takes a secret.
// Typed after "-", it is asked twice and asked again while the two differ, up to three times.
Secret readNewPassword(const QString& given);

// Lines of columns, each as wide as its widest cell.
QString columns(const QList<QStringList>& rows);

} // namespace Utils
