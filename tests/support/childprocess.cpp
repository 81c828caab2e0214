/*
 * Runs a program with posix_spawn, with stdin from /dev/null and stdout and stderr on separate
 * pipes. Both pipes are collected until they close or a time limit passes. runToEnd polls the two
 * pipes, calls whileRunning between polls when it is given, and kills the child if time runs out.
 * After a successful spawn it always reaps the child, so the exit code can be read.
 */
#include "support/childprocess.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Builds the null-terminated pointer array that posix_spawn takes. The pointers point into
// strings, so strings must outlive the list and must not be changed while it is in use.
std::vector<char*> pointers(std::vector<QByteArray>& strings)
{
    std::vector<char*> list;
    for (QByteArray& string : strings)
        list.push_back(string.data());
    list.push_back(nullptr);
    return list;
}

} // namespace

ChildRun runToEnd(const QString& program, const QStringList& arguments,
                  const QStringList& environment, std::chrono::milliseconds limit)
{
    return runToEnd(program, arguments, environment, limit, {});
}

ChildRun runToEnd(const QString& program, const QStringList& arguments,
                  const QStringList& environment, std::chrono::milliseconds limit,
                  const std::function<void(pid_t child)>& whileRunning)
{
    // argv[0] is the program itself. posix_spawn does not search PATH, so program must be a path.
    std::vector<QByteArray> argumentBytes{program.toLocal8Bit()};
    for (const QString& argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<QByteArray> environmentBytes;
    for (const QString& variable : environment)
        environmentBytes.push_back(variable.toLocal8Bit());
    std::vector<char*> argv = pointers(argumentBytes);
    // An empty environment list still gives a valid envp holding only the terminator, and the
    // child then runs with no variables.
    std::vector<char*> envp = pointers(environmentBytes);

    ChildRun run;
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    // O_CLOEXEC keeps these pipe ends out of the child. The dup2 actions still give the child
    // stdout and stderr, because the copy made by dup2 does not carry the flag. A failure here
    // returns run unchanged: ended false and exitCode -1.
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return run;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawned != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return run;
    }

    pollfd streams[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    QByteArray* kept[2] = {&run.out, &run.err};
    int open = 2;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // With whileRunning set, each poll waits at most 5 ms so the callback runs often. For
        // example, 1200 ms left gives a 5 ms wait, and 3 ms left gives 3 ms.
        const int wait = whileRunning ? static_cast<int>(std::min<long>(left.count(), 5))
                                      : static_cast<int>(left.count());
        if (whileRunning)
            whileRunning(child);
        // A poll timeout or error just loops back to the deadline check.
        if (::poll(streams, 2, wait) <= 0)
            continue;
        for (int stream = 0; stream < 2; ++stream) {
            if (streams[stream].fd < 0 || streams[stream].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(streams[stream].fd, buffer, sizeof buffer);
            // A read of 0 (end of file) or an error closes that stream and counts it as done.
            if (got > 0) {
                kept[stream]->append(buffer, got);
            } else {
                ::close(streams[stream].fd);
                streams[stream].fd = -1; // poll skips it from now on
                --open;
            }
        }
    }
    run.ended = open == 0;
    if (!run.ended)
        ::kill(child, SIGKILL);
    for (const pollfd& stream : streams) {
        if (stream.fd >= 0)
            ::close(stream.fd);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // exitCode is set only for a normal exit within the limit; a timeout or a signal leaves it at
    // -1.
    if (run.ended && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}
