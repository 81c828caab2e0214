#include "support/ptyprocess.h"

#include <QByteArray>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

PtyRun runOnTerminal(const QString& program, const QStringList& arguments,
                     const QStringList& environment,
                     const std::vector<std::pair<QString, QString>>& answers,
                     std::chrono::milliseconds limit)
{
    // Everything the child needs is made before the fork: after it only async-signal-safe calls.
    std::vector<QByteArray> argumentBytes{program.toLocal8Bit()};
    for (const QString& argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> environmentBytes;
    for (const QString& variable : environment)
        environmentBytes.push_back(variable.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& variable : environmentBytes)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    PtyRun run;
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0)
        return run;
    if (child == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }

    QByteArray output;
    std::size_t answered = 0;
    bool ended = false;
    qsizetype consumed = 0; // output up to the prompt answered last
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd readable{terminal, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(std::min<long>(left.count(), 100))) > 0) {
            char buffer[512];
            const ssize_t got = ::read(terminal, buffer, sizeof buffer);
            if (got <= 0) {
                ended = true; // the child closed the terminal: it has ended
                break;
            }
            output.append(buffer, got);
        }
        if (answered < answers.size() &&
            QString::fromUtf8(output.mid(consumed)).trimmed().endsWith(answers[answered].first)) {
            const QByteArray typed = answers[answered].second.toUtf8();
            const qsizetype before = output.size();
            ::write(terminal, typed.constData(), static_cast<std::size_t>(typed.size()));
            ::write(terminal, "\r", 1);
            ++answered;
            // Whatever comes back before the program reads on shows whether the terminal echoed.
            pollfd echo{terminal, POLLIN, 0};
            if (::poll(&echo, 1, 200) > 0) {
                char buffer[512];
                const ssize_t got = ::read(terminal, buffer, sizeof buffer);
                if (got > 0)
                    output.append(buffer, got);
            }
            if (!typed.isEmpty() && output.indexOf(typed, before) >= 0)
                run.echoed = true;
            // The next prompt may come along with the echo: only the answered one is passed.
            consumed = before;
        }
    }
    if (!ended)
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (ended && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    ::close(terminal);
    run.output = QString::fromUtf8(output);
    return run;
}
