#pragma once

#include "cli/auditlog.h"
#include "resources/textid.h"
#include "settings/settingtable.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class Session;

// One command of kovsl47-cli: its name, a one-line description, its positional arguments and
// options. run() parses the arguments that follow the command's name, answers --help and hands
// the rest to execute(), whose result is the exit code.
class Command
{
public:
    virtual ~Command() = default;

    QString name;
    TextId description{};
    // How the positional arguments read in the synopsis, e.g. "ADAPTER KEY=VALUE...".
    QString positionalSyntax;
    int minimumPositionals = 0;
    int maximumPositionals = 0; // -1: any number
    QList<QCommandLineOption> options;
    // Whether the command talks to an adapter that may ask for a password.
    bool takesPassword = false;
    // Whether --json prints one compact JSON object a line, as things happen, instead of one
    // document at the end: a run that had nothing to print and ended well prints nothing, and
    // the document of an error is one line too.
    bool jsonLines = false;
    // Why the command takes no --json, which its options, help and completion then leave out;
    // nothing: it takes --json.
    std::optional<TextId> jsonRefused;
    // Whether the command changes adapters and so takes --log FILE.
    bool keepsAuditLog = false;
    // The keys of KEY=VALUE that --help lists with their values.
    QList<SettingKey> helpKeys;

    int run(const QStringList& arguments);
    // The command's --help.
    QString helpText() const;
    // Every option's long form, for the completion.
    QStringList optionNames() const;

    // Options shared by many commands.
    static QCommandLineOption jsonOption();
    static QCommandLineOption passwordFileOption();
    static QCommandLineOption helpOption();
    static QCommandLineOption logOption();
    // The document of a run that ended before it printed its own: the kind of error, the exit
    // code and the messages told; on one line for a command that prints JSON lines.
    static void printErrorDocument(int exitCode, bool lines);

protected:
    virtual int execute(Session& session, const QCommandLineParser& parser) = 0;

    // The parsed --json.
    bool json = false;
    // The audit log of --log; not open without it.
    AuditLog audit;
    // A whole number option within the range; nothing after telling the user.
    static std::optional<int> numberOption(const QCommandLineParser& parser,
                                           const QCommandLineOption& option, int minimum,
                                           int maximum, int fallback);
    // A whole number option of 1 or more, without a limit; nothing after telling the user.
    static std::optional<int> countOption(const QCommandLineParser& parser,
                                          const QCommandLineOption& option, int fallback);

private:
    QList<QCommandLineOption> allOptions() const;
    int parseAndExecute(const QStringList& arguments);
};
