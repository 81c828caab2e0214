// The "show io" parse, readDipSwitch1: arbitrary receives, and pin reports written as the module
// writes them, whose bit 9 must come back.

#include "fuzzcheck.h"
#include "link/deviceprobes.h"
#include "modulecommands.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

// A pin report stands behind a line feed.
void readArbitraryReply(FuzzedDataProvider& input)
{
    ReplyBuffer reply;
    fuzz::receive(reply, input.ConsumeRemainingBytesAsString());
    if (readDipSwitch1(reply))
        FUZZ_CHECK(reply.text().contains('\n'));
}

// Four hex digits of either case after the echoed command and its blank line, then anything.
void readWrittenReport(FuzzedDataProvider& input)
{
    const auto report = input.ConsumeIntegral<std::uint16_t>();
    char digits[5];
    std::snprintf(digits, sizeof digits, input.ConsumeBool() ? "%04X" : "%04x", report);
    ReplyBuffer reply;
    fuzz::receive(reply,
                  "show io\r\n\r\n" + std::string(digits) + input.ConsumeRemainingBytesAsString());
    FUZZ_CHECK(readDipSwitch1(reply) == ((report & 0x200) != 0));
}

void readSimulatorReport(FuzzedDataProvider& input)
{
    simulator::ModuleIdentity identity{"127.0.0.2", "02:4b:4f:12:34:ab", "4.00.1", "", false};
    identity.dipSwitch1 = input.ConsumeBool();
    identity.firmwareVersion = input.ConsumeRandomLengthString(20);
    simulator::ModuleMemory memory;
    ReplyBuffer reply;
    fuzz::receive(reply, simulator::executeCommand("show io", memory, identity, false).reply);
    FUZZ_CHECK(readDipSwitch1(reply) == identity.dipSwitch1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
        readWrittenReport(input);
        break;
    case 1:
        readSimulatorReport(input);
        break;
    default:
        readArbitraryReply(input);
        break;
    }
    return 0;
}
