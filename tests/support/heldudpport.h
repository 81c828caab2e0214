#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Another program holding a UDP port on every address, for as long as the object lives.
class HeldUdpPort
{
public:
    explicit HeldUdpPort(std::uint16_t port) : descriptor(::socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        held = ::bind(descriptor, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    }
    ~HeldUdpPort() { release(); }
    HeldUdpPort(const HeldUdpPort&) = delete;
    HeldUdpPort& operator=(const HeldUdpPort&) = delete;

    void release()
    {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = -1;
        held = false;
    }

    bool held = false;

private:
    int descriptor;
};
