#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <utility>
#include <vector>

// A program run on a pseudo-terminal of its own, as a person at a terminal runs it: whenever its
// output so far ends with a prompt, the answer is typed. stdout and stderr both go to the
// terminal.
struct PtyRun
{
    int exitCode = -1;   // -1 when it did not end in time or was killed
    QString output;      // everything it wrote, with the terminal's CR LF line ends
    bool echoed = false; // whether an answer typed showed on the terminal
};

PtyRun runOnTerminal(const QString& program, const QStringList& arguments,
                     const QStringList& environment,
                     const std::vector<std::pair<QString, QString>>& answers,
                     std::chrono::milliseconds limit = std::chrono::seconds(30));
