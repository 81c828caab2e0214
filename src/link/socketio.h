#pragma once

#include "link/outcome.h"

#include <chrono>
#include <cstddef>

// The waits and sends of the adapter's TCP connections, command and data alike.
namespace SocketIo {

using Clock = std::chrono::steady_clock;

// Waits for the events on the descriptor; false only when the deadline passed. poll rather than
// select, so that a descriptor number above FD_SETSIZE cannot overrun a descriptor set.
bool waitUntil(int descriptor, short events, Clock::time_point deadline);

// Waits at most `longest` for bytes to arrive, then until none has come for `quiet`: what a peer
// says at once is all there. Ends at once when the peer closes. Takes nothing from the socket.
void waitUntilQuiet(int descriptor, std::chrono::milliseconds longest,
                    std::chrono::milliseconds quiet);

// Sends all the bytes, waiting for room until the deadline: Link::Success, Link::Timeout, or
// Link::Failure when the peer or the socket failed. `sent` counts what went out, also when not
// all did.
LinkResult sendAll(int descriptor, const char* data, std::size_t size, Clock::time_point deadline,
                   std::size_t& sent);

} // namespace SocketIo
