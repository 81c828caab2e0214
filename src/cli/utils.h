#pragma once

#include "resources/textid.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <cstdint>
#include <optional>

// The streams and the terminal of kovsl47-cli: results go to stdout, messages to stderr, and
// questions to the controlling terminal, so that a result piped into another program never
// holds a prompt.
namespace Utils {

QTextStream& out();
QTextStream& err();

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
// terminal or the input ended.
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
// The first line of a file, without its line break.
std::optional<QString> readFirstLine(const QString& path, QString* error);

// Lines of columns, each as wide as its widest cell.
QString columns(const QList<QStringList>& rows);

} // namespace Utils
