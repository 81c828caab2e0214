#include "link/dataconnection.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the events on the descriptor; false only when the deadline passed.
bool waitUntil(int descriptor, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
        pollfd entry{descriptor, events, 0};
        const int ready = ::poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready > 0)
            return true;
        if (ready == 0 && Clock::now() >= deadline)
            return false;
        if (ready < 0 && errno != EINTR)
            return true; // the caller goes on and sees the error
    }
}

} // namespace

DataConnection::DataConnection(ModuleConnection& command) : command(command) {}

DataConnection::~DataConnection()
{
    close();
}

LinkResult DataConnection::open(const QString& address, bool noPrompt)
{
    close();
    taken.clear();
    sent = received = 0;
    const LinkResult opened = command.openDataMode(address, noPrompt);
    failure = command.lastOpenFailure();
    if (opened != Link::Success)
        return opened;
    taken = command.heardOnOpening();
    socket = command.releaseSocket();
    // A module that greets nobody may be one that closes every connection while another client
    // has the data connection: a close within the greeting pause says so.
    if (taken.isEmpty() &&
        waitUntil(socket, POLLIN, Clock::now() + command.timing().greetingPause)) {
        char next = 0;
        ssize_t count = 0;
        do {
            count = ::recv(socket, &next, 1, MSG_PEEK | MSG_DONTWAIT);
        } while (count < 0 && errno == EINTR);
        if (count == 0) {
            close();
            failure = OpenFailure::Connect;
            return Link::PeerClosed;
        }
    }
    // Without a password the greeting pause has already let the client string in; after a
    // password it follows the module's answer, which one receive may have taken without it.
    if (taken.contains("PASS?")) {
        pauseFor(command.timing().greetingPause);
        for (;;) {
            char buffer[ReplyBuffer::Size];
            const ssize_t count = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
            if (count < 0 && errno == EINTR)
                continue;
            if (count > 0) {
                taken.append(buffer, count);
                continue;
            }
            if (count == 0) {
                close();
                failure = OpenFailure::Connect;
                return Link::PeerClosed;
            }
            break;
        }
    }
    return Link::Success;
}

LinkResult DataConnection::send(QByteArrayView bytes)
{
    if (!isOpen())
        return Link::Failure;
    const auto deadline = Clock::now() + command.timing().replyWait;
    qsizetype done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL: a module that has closed makes the send fail instead of raising SIGPIPE.
        const ssize_t count =
            ::send(socket, bytes.data() + done, static_cast<size_t>(bytes.size() - done),
                   MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count >= 0) {
            done += count;
            sent += static_cast<std::uint64_t>(count);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            close();
            return Link::Failure;
        }
        if (!waitUntil(socket, POLLOUT, deadline))
            return Link::Timeout;
    }
    return Link::Success;
}

LinkResult DataConnection::receive(milliseconds timeout, QByteArray& bytes)
{
    if (!isOpen())
        return Link::Failure;
    if (!waitUntil(socket, POLLIN, Clock::now() + timeout))
        return Link::Timeout;
    char buffer[ReplyBuffer::Size];
    ssize_t count = 0;
    do {
        count = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
    } while (count < 0 && errno == EINTR);
    if (count > 0) {
        bytes.append(buffer, count);
        received += static_cast<std::uint64_t>(count);
        return Link::Success;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return Link::Timeout;
    close();
    return count == 0 ? Link::PeerClosed : Link::Failure;
}

void DataConnection::close()
{
    if (!isOpen())
        return;
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    socket = -1;
}
