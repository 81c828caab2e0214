// The two reply templates, matchUartReply and matchMacReply: arbitrary receives, and the
// simulator's "get uart" and "get mac" replies, whose numbers and MAC text must come back.

#include "fuzzcheck.h"
#include "link/replyparsing.h"
#include "modulecommands.h"

#include <cctype>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

const simulator::ModuleIdentity Identity{"127.0.0.2", "02:4b:4f:12:34:ab", "4.00.1", "", false};

// A number or a MAC text only comes from a reply that holds the template's key text.
void matchArbitraryReply(FuzzedDataProvider& input)
{
    ReplyBuffer reply;
    fuzz::receive(reply, input.ConsumeRemainingBytesAsString());
    const QByteArrayView text = reply.text();

    const UartReply uart = matchUartReply(reply);
    if (uart.baudrate)
        FUZZ_CHECK(text.contains("Baudrate="));
    if (uart.flow)
        FUZZ_CHECK(uart.baudrate && text.contains("Flow="));

    if (const std::optional<QByteArray> mac = matchMacReply(reply)) {
        FUZZ_CHECK(!mac->isEmpty() && mac->size() <= 19);
        FUZZ_CHECK(text.contains("Addr="));
        FUZZ_CHECK(text.contains(*mac));
        for (const char c : *mac)
            FUZZ_CHECK(c != '\0' && !std::isspace(static_cast<unsigned char>(c)));
    }
}

void readBackUartReply(FuzzedDataProvider& input)
{
    simulator::ModuleMemory memory;
    memory.running.baudrate = input.ConsumeIntegral<int>();
    memory.running.flow = input.ConsumeIntegral<unsigned>();
    ReplyBuffer reply;
    fuzz::receive(reply, simulator::executeCommand("get uart", memory, Identity, false).reply);
    const UartReply uart = matchUartReply(reply);
    FUZZ_CHECK(uart.baudrate == memory.running.baudrate);
    FUZZ_CHECK(uart.flow == memory.running.flow);
    FUZZ_CHECK(!matchMacReply(reply));
}

// Any MAC text without blanks comes back, cut to 19 bytes.
void readBackMacReply(FuzzedDataProvider& input)
{
    simulator::ModuleIdentity identity = Identity;
    identity.mac = input.ConsumeRandomLengthString(40);
    std::erase_if(identity.mac,
                  [](char c) { return c == '\0' || std::isspace(static_cast<unsigned char>(c)); });
    if (identity.mac.empty())
        return;
    simulator::ModuleMemory memory;
    ReplyBuffer reply;
    fuzz::receive(reply, simulator::executeCommand("get mac", memory, identity, false).reply);
    const std::optional<QByteArray> mac = matchMacReply(reply);
    FUZZ_CHECK(mac && *mac == QByteArray::fromStdString(identity.mac.substr(0, 19)));
    FUZZ_CHECK(!matchUartReply(reply).baudrate);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
        readBackUartReply(input);
        break;
    case 1:
        readBackMacReply(input);
        break;
    default:
        matchArbitraryReply(input);
        break;
    }
    return 0;
}
