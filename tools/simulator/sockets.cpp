/*
 * Thin wrappers over POSIX sockets: listening and accepted TCP sockets, datagram senders, a
 * wake-up pipe, and UniqueFd, which owns a descriptor and closes it. Functions taking an error
 * string report failure by returning an empty UniqueFd and filling that string with the address,
 * port and strerror text. Each descriptor they hand back has gone through makeNonBlocking.
 */
#include "sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace simulator {

namespace {

// The port is stored in network byte order. Returns false when the text is not a dotted IPv4
// address.
bool toSocketAddress(const std::string& address, uint16_t port, sockaddr_in& result)
{
    std::memset(&result, 0, sizeof result);
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    return inet_pton(AF_INET, address.c_str(), &result.sin_addr) == 1;
}

// F_SETFD sets the descriptor flags to FD_CLOEXEC alone.
void makeNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Reads errno when called, so it must run right after the failing system call, before anything
// else can change errno.
std::string failure(const char* what, const std::string& address, uint16_t port)
{
    return std::string(what) + " " + address + ":" + std::to_string(port) + ": " +
           std::strerror(errno);
}

} // namespace

// Without the self-assignment check, reset would close the very descriptor about to be taken over.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) {
        reset();
        fd = other.release();
    }
    return *this;
}

// The caller now owns the descriptor and must close it, since this object no longer will.
int UniqueFd::release()
{
    const int result = fd;
    fd = -1;
    return result;
}

void UniqueFd::reset()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

UniqueFd openTcpListener(const std::string& address, uint16_t port, std::string& error)
{
    sockaddr_in where;
    if (!toSocketAddress(address, port, where)) {
        error = "not an IPv4 address: " + address;
        return {};
    }
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
    if (!fd) {
        error = failure("cannot create a socket for", address, port);
        return {};
    }
    const int on = 1;
    // SO_REUSEADDR lets the listener bind an address whose earlier connections still linger in
    // TIME_WAIT.
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        error = failure("cannot bind", address, port);
        return {};
    }
    if (::listen(fd.get(), 16) != 0) {
        error = failure("cannot listen on", address, port);
        return {};
    }
    makeNonBlocking(fd.get());
    return fd;
}

// Returns 0 on failure. For a socket bound to port 0, it gives the port the kernel picked.
uint16_t localPort(int fd)
{
    sockaddr_in where;
    socklen_t length = sizeof where;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) != 0)
        return 0;
    return ntohs(where.sin_port);
}

namespace {

UniqueFd bindDatagramSocket(const sockaddr_in& where, const std::string& address,
                            std::string& error)
{
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM, 0));
    if (!fd) {
        error = failure("cannot create a datagram socket for", address, 0);
        return {};
    }
    // A heartbeat target may be a broadcast address.
    const int on = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        error = failure("cannot bind", address, 0);
        return {};
    }
    makeNonBlocking(fd.get());
    return fd;
}

} // namespace

UniqueFd openDatagramSender(const std::string& address, uint16_t keepFree, std::string& error)
{
    sockaddr_in where;
    // Port 0 lets the kernel choose the local port, which is then checked against keepFree.
    if (!toSocketAddress(address, 0, where)) {
        error = "not an IPv4 address: " + address;
        return {};
    }
    UniqueFd fd = bindDatagramSocket(where, address, error);
    if (fd && localPort(fd.get()) == keepFree) {
        // The kernel handed out the one port to stay off; while this socket holds it, the next
        // one bound to the same address gets another.
        return bindDatagramSocket(where, address, error);
    }
    return fd;
}

UniqueFd acceptConnection(int listener)
{
    // On a non-blocking listener with no waiting connection, accept fails at once and an empty
    // UniqueFd comes back.
    UniqueFd fd(::accept(listener, nullptr, nullptr));
    if (!fd)
        return {};
    makeNonBlocking(fd.get());
    const int on = 1;
    // TCP_NODELAY sends small writes straight away instead of holding them back to coalesce.
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

bool openWakePipe(UniqueFd& readEnd, UniqueFd& writeEnd)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return false;
    // Both ends are owned before their flags are set, so they are closed on any later return.
    readEnd = UniqueFd(ends[0]);
    writeEnd = UniqueFd(ends[1]);
    makeNonBlocking(ends[0]);
    makeNonBlocking(ends[1]);
    return true;
}

void sendDatagram(int fd, const std::string& address, uint16_t port, const std::string& bytes)
{
    sockaddr_in where;
    if (!toSocketAddress(address, port, where))
        return;
    // A lost heartbeat is what the real network does too; the next one follows.
    (void)::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&where),
                   sizeof where);
}

// Uses the same inet_pton test as toSocketAddress, so an address accepted here also converts
// there.
bool isIpv4Address(const std::string& text)
{
    in_addr unused;
    return inet_pton(AF_INET, text.c_str(), &unused) == 1;
}

} // namespace simulator
