// The simulator's command parser, executeCommand: arbitrary lines, one after another on the same
// module memory, as a client session sends them.

#include "fuzzcheck.h"
#include "modulecommands.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

const simulator::ModuleIdentity Identity{"127.0.0.2", "02:4b:4f:12:34:ab", "4.00.1",
                                         "Apr 19 2013 11:48:16", false};

bool startsWith(const std::string& text, std::string_view prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, std::string_view suffix)
{
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void runLine(const std::string& line, simulator::ModuleMemory& memory, bool storingFails)
{
    const simulator::ModuleMemory before = memory;
    const simulator::CommandOutcome outcome =
        simulator::executeCommand(line, memory, Identity, storingFails);
    const std::string& reply = outcome.reply;

    // Every reply echoes the line and, unless the module goes off to reboot, ends in the prompt.
    FUZZ_CHECK(startsWith(reply, line + "\r\n"));
    FUZZ_CHECK(outcome.reboot == (line == "reboot"));
    FUZZ_CHECK(endsWith(reply, simulator::commandPrompt(Identity.firmwareVersion)) !=
               outcome.reboot);
    FUZZ_CHECK(!outcome.led || startsWith(line, "set sys iofunc"));

    // Only "set" commands change the running settings and only when accepted; only "save" and the
    // factory reset touch the stored copy.
    const bool factoryReset = line == "factory RESET";
    if (memory.running != before.running)
        FUZZ_CHECK(factoryReset ||
                   (startsWith(line, "set ") && reply.find("\r\nAOK\r\n") != std::string::npos));
    if (memory.stored != before.stored)
        FUZZ_CHECK(factoryReset || (line == "save" && !storingFails));
    if (outcome.query || reply.find("\r\nERR: ") != std::string::npos) {
        FUZZ_CHECK(memory.running == before.running);
        FUZZ_CHECK(memory.stored == before.stored);
    }

    // Every command is idempotent: the same line once more answers alike and changes nothing.
    const simulator::ModuleMemory after = memory;
    const simulator::CommandOutcome again =
        simulator::executeCommand(line, memory, Identity, storingFails);
    FUZZ_CHECK(again.reply == reply && again.query == outcome.query && again.led == outcome.led);
    FUZZ_CHECK(memory.running == after.running && memory.stored == after.stored);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool storingFails = input.ConsumeBool();
    const std::string session = input.ConsumeRemainingBytesAsString();
    simulator::ModuleMemory memory;
    // One line per LF; CR, NUL and anything else stay in the line.
    std::size_t start = 0;
    for (int lines = 0; start <= session.size() && lines < 64; ++lines) {
        const std::size_t end = std::min(session.find('\n', start), session.size());
        runLine(session.substr(start, end - start), memory, storingFails);
        start = end + 1;
    }
    return 0;
}
