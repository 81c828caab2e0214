#include "discovery/heartbeatreceiver.h"

#include "discovery/heartbeatlistener.h"

#include <QByteArrayView>
#include <arpa/inet.h>
#include <array>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::size_t DatagramBufferSize = 2048;

} // namespace

HeartbeatReceiver::HeartbeatReceiver(std::uint16_t port, LocaleCharset charset, bool wantVersions)
    : charset(std::move(charset)), wantVersions(wantVersions)
{
    const int made = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
    if (made < 0)
        return;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(made, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(made);
        taken = true;
        return;
    }
    descriptor = made;
}

HeartbeatReceiver::~HeartbeatReceiver()
{
    if (descriptor < 0)
        return;
    ::shutdown(descriptor, SHUT_RDWR);
    ::close(descriptor);
}

void HeartbeatReceiver::interrupt()
{
    // Shut for reading, the socket polls as readable: a select under way returns at once.
    if (descriptor >= 0)
        ::shutdown(descriptor, SHUT_RD);
}

std::optional<ReceivedHeartbeat> HeartbeatReceiver::next(milliseconds wait)
{
    if (descriptor < 0)
        return std::nullopt;
    if (wait > milliseconds{0}) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(descriptor, &readable);
        timeval timeout{static_cast<time_t>(wait.count() / 1000),
                        static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
        if (::select(descriptor + 1, &readable, nullptr, nullptr, &timeout) <= 0)
            return std::nullopt;
    }
    std::array<char, DatagramBufferSize> buffer;
    sockaddr_in sender{};
    socklen_t senderLength = sizeof sender;
    const ssize_t received = ::recvfrom(descriptor, buffer.data(), buffer.size(), 0,
                                        reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (received <= 0)
        return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
    return ReceivedHeartbeat{
        QString::fromLatin1(text),
        wantVersions ? heartbeatVersion(QByteArrayView(buffer.data(), received), charset)
                     : QString()};
}
