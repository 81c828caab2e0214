#pragma once

#include "cli/command.h"

#include <memory>
#include <vector>

// The commands, each in its own file.
std::unique_ptr<Command> makeListCommand();
std::unique_ptr<Command> makeLocateCommand();
std::unique_ptr<Command> makeShowCommand();
std::unique_ptr<Command> makeSetCommand();
std::unique_ptr<Command> makeResetCommand();
std::unique_ptr<Command> makeNetworksCommand();
std::unique_ptr<Command> makeJoinCommand();
std::unique_ptr<Command> makeDoctorCommand();
std::unique_ptr<Command> makeExportCommand();
std::unique_ptr<Command> makeDiffCommand();
std::unique_ptr<Command> makeApplyCommand();
std::unique_ptr<Command> makeWatchCommand();
std::unique_ptr<Command> makeConsoleCommand();
std::unique_ptr<Command> makeExporterCommand();
std::unique_ptr<Command> makeTestSerialCommand();
std::unique_ptr<Command> makeTtyCommand();

// Every command of kovsl47-cli, in the order --help lists them.
const std::vector<std::unique_ptr<Command>>& commands();
Command* findCommand(const QString& name);

// The whole program: the arguments after the program's name; the result is the exit code.
int runCli(const QStringList& arguments);
