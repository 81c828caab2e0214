#include "link/moduleconnection.h"

#include "link/socketio.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = SocketIo::Clock;

bool waitFor(int descriptor, short events, milliseconds timeout)
{
    return SocketIo::waitUntil(descriptor, events, Clock::now() + timeout);
}

} // namespace

ModuleConnection::ModuleConnection(UserDialogs& dialogs, SelectedDevice& selected,
                                   LocaleCharset charset, Timing timing, std::uint16_t port)
    : dialogs_(dialogs), selected(selected), charset_(std::move(charset)), timing_(timing),
      port(port)
{}

ModuleConnection::~ModuleConnection()
{
    closeConnection();
}

LinkResult ModuleConnection::connectModule(const QString& address)
{
    closeConnection();

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    const std::optional<QByteArray> addressBytes = charset_.encode(address);
    if (address.size() > MaxAddressLength || !addressBytes ||
        ::inet_pton(AF_INET, addressBytes->constData(), &peer.sin_addr) != 1)
        return Link::Failure;

    socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return Link::Failure;

    // Connect without blocking and wait for the outcome, so that a silent address costs the same
    // bounded wait as every other step rather than the system's much longer connect timeout.
    if (!setNonBlocking(true)) {
        closeConnection();
        return Link::Failure;
    }
    bool connected = ::connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
    if (!connected && errno == EINPROGRESS && waitFor(socket, POLLOUT, timing_.connectWait)) {
        int error = 0;
        socklen_t length = sizeof error;
        connected = ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    if (!connected || !setNonBlocking(false)) {
        closeConnection();
        return Link::Failure;
    }
    return Link::Success;
}

LinkResult ModuleConnection::greet(const QString& address, bool untilQuiet)
{
    // The module accepts the second connection more reliably than a first one after it booted.
    connectModule(address);
    closeConnection();
    if (const LinkResult result = connectModule(address); result != Link::Success)
        return openFailed(OpenFailure::Connect, result);

    // Read the greeting without waiting beyond the pause: a module may send none.
    reply.clear();
    if (!setNonBlocking(true)) {
        closeConnection();
        return openFailed(OpenFailure::Connect, Link::Failure);
    }
    if (untilQuiet)
        SocketIo::waitUntilQuiet(socket, timing_.greetingPause, timing_.dataGreetingQuiet);
    else
        pauseFor(timing_.greetingPause);
    const LinkResult greeting = receiveReply(false);
    heard = reply.text().toByteArray();
    if (isOpen() && !setNonBlocking(false)) {
        closeConnection();
        return openFailed(OpenFailure::Connect, Link::Failure);
    }

    if (greeting != Link::Success) {
        closeConnection();
        if (const LinkResult result = connectModule(address); result != Link::Success)
            return openFailed(OpenFailure::Connect, result);
        reply.clear(); // no greeting: no password is sent
        heard.clear();
        // Closed at once twice without a greeting: the module gives its one data connection to
        // another client and turns every other away.
        if (greeting == Link::PeerClosed && closedUnheard()) {
            closeConnection();
            return openFailed(OpenFailure::Busy, Link::PeerClosed);
        }
    }
    return Link::Success;
}

bool ModuleConnection::closedUnheard()
{
    if (!waitFor(socket, POLLIN, timing_.greetingPause))
        return false;
    char next = 0;
    ssize_t count = 0;
    do {
        count = ::recv(socket, &next, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (count < 0 && errno == EINTR);
    return count == 0;
}

LinkResult ModuleConnection::answerPassword(const QString& end)
{
    if (selected.password.isEmpty()) {
        if (const std::optional<QString> typed = dialogs_.askPassword())
            selected.password = *typed;
    }
    // Whatever went wrong with the password, the next attempt asks for it again.
    if (sendLine(selected.password, end) != Link::Success) {
        closeConnection();
        forgetPassword();
        return Link::Failure;
    }
    if (const LinkResult result = receiveReply(true); result != Link::Success) {
        forgetPassword();
        return result;
    }
    heard += reply.text();
    if (reply.data()[0] == '\0') {
        closeConnection();
        forgetPassword();
        return Link::EmptyPasswordReply;
    }
    // A module that asks again has refused the password but keeps the connection.
    if (reply.contains("PASS?")) {
        forgetPassword();
        return Link::Failure;
    }
    return Link::Success;
}

LinkResult ModuleConnection::openCommandMode(const QString& address, bool noPrompt)
{
    if (const LinkResult result =
            openPastPassword(address, noPrompt, QStringLiteral("\r\n"), false);
        result != Link::Success)
        return result;

    pauseFor(timing_.commandModePause);
    if (sendLine(QStringLiteral("$$$")) != Link::Success) {
        closeConnection();
        return openFailed(OpenFailure::CommandModeNotSent, Link::Failure);
    }
    pauseFor(timing_.commandModePause);
    if (const LinkResult result = receiveReply(true); result != Link::Success)
        return openFailed(OpenFailure::CommandModeUnanswered, result);
    return Link::Success;
}

LinkResult ModuleConnection::openDataMode(const QString& address, bool noPrompt)
{
    // After the password every byte goes to the serial port: the LF of a CR LF would reach the
    // device.
    return openPastPassword(address, noPrompt, QStringLiteral("\r"), true);
}

LinkResult ModuleConnection::openPastPassword(const QString& address, bool noPrompt,
                                              const QString& end, bool dataMode)
{
    openFailure = OpenFailure::None;
    heard.clear();
    if (const LinkResult result = greet(address, dataMode); result != Link::Success)
        return result;

    if (reply.contains("PASS?")) {
        if (noPrompt) {
            closeConnection();
            return openFailed(OpenFailure::PasswordRequired, Link::PasswordNotAllowed);
        }
        for (int refused = 1;; ++refused) {
            const LinkResult answered = answerPassword(end);
            if (answered == Link::Success)
                break;
            if (!dialogs_.askPasswordAgain(refused)) {
                closeConnection();
                return openFailed(OpenFailure::PasswordRejected, answered);
            }
            // A module that closed after the refusal is asked on a new connection.
            if (!isOpen()) {
                if (const LinkResult result = greet(address, dataMode); result != Link::Success)
                    return result;
                if (!reply.contains("PASS?"))
                    break;
            }
        }
    }
    return Link::Success;
}

int ModuleConnection::releaseSocket()
{
    const int released = socket;
    socket = -1;
    return released;
}

LinkResult ModuleConnection::openFailed(OpenFailure failure, LinkResult result)
{
    openFailure = failure;
    return result;
}

LinkResult ModuleConnection::sendLine(const QString& command)
{
    return sendLine(command, QStringLiteral("\r\n"));
}

LinkResult ModuleConnection::sendLine(const QString& command, const QString& end)
{
    lastRefusal = checkLine(command);
    if (lastRefusal != LineRefusal::None)
        return Link::Failure;
    const QByteArray line = *charset_.encode(command + end);
    if (!isOpen())
        return Link::Failure;
    // The whole line goes out, however the kernel splits it, within the same wait as a reply: a
    // module that stops reading must not hold the program for ever.
    const auto deadline = Clock::now() + timing_.replyWait;
    std::size_t sent = 0;
    return SocketIo::sendAll(socket, line.constData(), static_cast<std::size_t>(line.size()),
                             deadline, sent);
}

LineRefusal ModuleConnection::checkLine(const QString& command) const
{
    // A line break or NUL inside a typed value would end the line early and let the rest reach
    // the module as a command of its own.
    for (const QChar c : command) {
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return LineRefusal::LineBreak;
    }
    const std::optional<QByteArray> line = charset_.encode(command + QStringLiteral("\r\n"));
    if (!line)
        return LineRefusal::Unencodable;
    if (line->size() > MaxLineBytes)
        return LineRefusal::TooLong;
    return LineRefusal::None;
}

LinkResult ModuleConnection::receiveReply(bool waitForData)
{
    if (waitForData && !waitUntilReadable()) {
        closeConnection();
        return Link::Timeout;
    }
    return receiveOnce();
}

LinkResult ModuleConnection::receiveOnce()
{
    reply.clear();
    if (!isOpen())
        return Link::Failure;
    ssize_t received = 0;
    do {
        received = ::recv(socket, reply.data(), ReplyBuffer::ReceiveLimit, 0);
    } while (received < 0 && errno == EINTR);
    if (received > 0)
        return Link::Success;
    closeConnection();
    return received == 0 ? Link::PeerClosed : Link::Failure;
}

LinkResult ModuleConnection::query(const QString& command)
{
    return query(command, timing_.replyPause);
}

LinkResult ModuleConnection::query(const QString& command, milliseconds pause)
{
    if (const LinkResult sent = sendLine(command); sent != Link::Success) {
        closeConnection();
        return sent;
    }
    pauseFor(pause);
    return receiveReply(true);
}

LinkResult ModuleConnection::sendCommandAwaitAok(const QString& command)
{
    if (sendLine(command) != Link::Success)
        return Link::SendFailed;
    for (int pass = 0; pass < 5; ++pass) {
        pauseFor(timing_.replyPause);
        if (const LinkResult result = receiveReply(true); result != Link::Success)
            return result;
        // Each receive is judged on its own: replies are not put together.
        if (reply.contains("AOK"))
            return Link::Success;
        if (reply.contains("ERR:"))
            return Link::ErrorReply;
    }
    return Link::NoMarker;
}

void ModuleConnection::closeConnection()
{
    if (!isOpen())
        return;
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    socket = -1;
}

QString ModuleConnection::replyText() const
{
    return charset_.decode(reply.text());
}

bool ModuleConnection::waitUntilReadable()
{
    return !isOpen() || waitFor(socket, POLLIN, timing_.replyWait);
}

bool ModuleConnection::setNonBlocking(bool on)
{
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0)
        return false;
    return ::fcntl(socket, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}
