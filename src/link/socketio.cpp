#include "link/socketio.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace SocketIo {

bool waitUntil(int descriptor, short events, Clock::time_point deadline)
{
    for (;;) {
        // Rounded up, so that the wait is never shorter than asked.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd entry{descriptor, events, 0};
        const int ready = ::poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready > 0)
            return true;
        if (ready == 0 && Clock::now() >= deadline)
            return false;
        if (ready < 0 && errno != EINTR)
            return true; // a failing wait is no timeout: the caller goes on and sees the error
    }
}

LinkResult sendAll(int descriptor, const char* data, std::size_t size, Clock::time_point deadline,
                   std::size_t& sent)
{
    sent = 0;
    while (sent < size) {
        // MSG_NOSIGNAL: a peer that has closed its side makes the send fail instead of raising
        // SIGPIPE, which would end the program.
        const ssize_t count =
            ::send(descriptor, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count >= 0) {
            sent += static_cast<std::size_t>(count);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return Link::Failure;
        if (!waitUntil(descriptor, POLLOUT, deadline))
            return Link::Timeout;
    }
    return Link::Success;
}

} // namespace SocketIo
