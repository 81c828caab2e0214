#include "link/socketio.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>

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

void waitUntilQuiet(int descriptor, std::chrono::milliseconds longest,
                    std::chrono::milliseconds quiet)
{
    const Clock::time_point deadline = Clock::now() + longest;
    if (!waitUntil(descriptor, POLLIN, deadline))
        return;
    int seen = -1;
    for (;;) {
        int waiting = 0;
        // Readable with nothing waiting: the peer closed, which the next receive tells.
        if (::ioctl(descriptor, FIONREAD, &waiting) != 0 || waiting == 0 || waiting == seen)
            return;
        seen = waiting;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return;
        std::this_thread::sleep_until(std::min(deadline, now + quiet));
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
