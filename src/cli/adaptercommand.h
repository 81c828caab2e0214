#pragma once

#include "cli/command.h"
#include "cli/session.h"

// A command about one adapter, named by the first positional argument.
class AdapterCommand : public Command
{
protected:
    AdapterCommand() { takesPassword = true; }

    int execute(Session& session, const QCommandLineParser& parser) final;
    // Runs once the adapter was found at the address.
    virtual int executeAt(Session& session, const ResolvedAdapter& adapter,
                          const QCommandLineParser& parser) = 0;
    // Checks the arguments before the adapter is looked for; a non-zero exit code ends the command
    // with nothing sent.
    virtual int prepare(Session&, const QCommandLineParser&) { return 0; }
};

// The name of the adapter for a message: its name when a search found it, else its address.
QString adapterLabel(const ResolvedAdapter& adapter);
