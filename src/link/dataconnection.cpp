#include "link/dataconnection.h"

#include "link/socketio.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using Clock = SocketIo::Clock;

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
        SocketIo::waitUntil(socket, POLLIN, Clock::now() + command.timing().greetingPause)) {
        char next = 0;
        ssize_t count = 0;
        do {
            count = ::recv(socket, &next, 1, MSG_PEEK | MSG_DONTWAIT);
        } while (count < 0 && errno == EINTR);
        if (count == 0) {
            close();
            failure = OpenFailure::Busy;
            return Link::PeerClosed;
        }
    }
    // Without a password the greeting's wait has already let the client string in; after a
    // password it follows the module's answer at once, which one receive may have taken without
    // it.
    if (taken.contains("PASS?")) {
        SocketIo::waitUntilQuiet(socket, command.timing().dataGreetingQuiet,
                                 command.timing().dataGreetingQuiet);
        for (;;) {
            char buffer[ReplyBuffer::Size];
            const ssize_t count = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
            if (count < 0 && errno == EINTR)
                continue;
            if (count > 0) {
                taken.append(buffer, count);
                continue;
            }
            // The module closes a connection that passed the password while another client
            // holds the data connection.
            if (count == 0) {
                close();
                failure = OpenFailure::Busy;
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
    std::size_t done = 0;
    const LinkResult result = SocketIo::sendAll(
        socket, bytes.data(), static_cast<std::size_t>(bytes.size()), deadline, done);
    sent += done;
    if (result == Link::Failure)
        close();
    return result;
}

LinkResult DataConnection::receive(milliseconds timeout, QByteArray& bytes)
{
    if (!isOpen())
        return Link::Failure;
    if (!SocketIo::waitUntil(socket, POLLIN, Clock::now() + timeout))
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

QString readableBytes(const QByteArray& bytes)
{
    QString text;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (byte == '\r')
            text += QStringLiteral("\\r");
        else if (byte == '\n')
            text += QStringLiteral("\\n");
        else if (byte == '\\')
            text += QStringLiteral("\\\\");
        else if (value >= 0x20 && value < 0x7f)
            text += QChar(value);
        else
            text += QStringLiteral("\\x%1").arg(value, 2, 16, QChar(u'0'));
    }
    return text;
}
