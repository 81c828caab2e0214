#include "settings/settingtransaction.h"
#include "support/simulatedadapters.h"
#include "support/timingcheck.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

void sendHeartbeat(std::uint16_t port, const char* from)
{
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    ::bind(sender, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(sender, "Ver 4.00.1, x", 13, 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
    ::close(sender);
}

bool heardWithin(const HeartbeatBoard& board, const QString& address)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!board.heard(address)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

} // namespace

// A board listens with a receive wait far longer than a test: its end must not sit that out,
// and a sender heard before a restart never counts as new after it.
TEST(HeartbeatBoardTest, onlyNewSendersCountAndTheBoardEndsWithoutFinishingItsWait)
{
    Timing timing = testTiming();
    timing.heartbeatPollPause = 5s;
    const std::uint16_t port = freeUdpPort();
    std::chrono::steady_clock::time_point ending;
    {
        HeartbeatBoard board(LocaleCharset("UTF-8"), timing, port);
        sendHeartbeat(port, "127.0.0.5");
        ASSERT_TRUE(heardWithin(board, QStringLiteral("127.0.0.5")));

        const HeartbeatBoard::Clock::time_point restarted = HeartbeatBoard::Clock::now();
        sendHeartbeat(port, "127.0.0.5");
        sendHeartbeat(port, "127.0.0.6");
        ASSERT_TRUE(heardWithin(board, QStringLiteral("127.0.0.6")));
        EXPECT_EQ(board.newSince(restarted), QStringList{QStringLiteral("127.0.0.6")});
        EXPECT_FALSE(board.heard(QStringLiteral("127.0.0.7")));

        // The listen is back in its receive wait by now.
        std::this_thread::sleep_for(50ms);
        ending = std::chrono::steady_clock::now();
    }
    EXPECT_TRUE(tookNoLongerThan(std::chrono::steady_clock::now() - ending, 0ms));
}
