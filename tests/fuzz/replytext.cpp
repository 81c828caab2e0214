// The reply buffer and findReplyValue: arbitrary receives searched for the keys of the settings
// replies, and "get comm" replies of the simulator whose values must come back unchanged.

#include "fuzzcheck.h"
#include "link/replyparsing.h"
#include "modulecommands.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

const char* const Keys[] = {"IP",    "NM",        "GW",        "DHCP",       "SSID",
                            "Join",  "Password",  "OPEN",      "CLOSE",      "REMOTE",
                            "Lease", "FlushSize", "MatchChar", "FlushTimer", "Mac Addr"};

QString pickKey(FuzzedDataProvider& input)
{
    if (input.ConsumeBool())
        return QString::fromUtf8(input.ConsumeRandomLengthString(12));
    return QString::fromLatin1(input.PickValueInArray(Keys));
}

// Whatever arrived: the value is a piece of one line of the text, and only a text holding the
// key has one.
void searchArbitraryReply(FuzzedDataProvider& input)
{
    const QString key = pickKey(input);
    const std::string marker = input.ConsumeRandomLengthString(8);
    ReplyBuffer reply;
    fuzz::receive(reply, input.ConsumeRemainingBytesAsString());

    const QByteArrayView bytes = reply.text();
    FUZZ_CHECK(static_cast<std::size_t>(bytes.size()) <= ReplyBuffer::ReceiveLimit);
    FUZZ_CHECK(!bytes.contains('\0'));
    FUZZ_CHECK(reply.contains(marker.c_str()) ==
               bytes.contains(QByteArrayView(marker.c_str(), std::strlen(marker.c_str()))));

    const QString text = fuzz::replyText(reply);
    const QString value = findReplyValue(text, key);
    FUZZ_CHECK(!value.contains(u'\r') && !value.contains(u'\n'));
    if (!value.isEmpty()) {
        FUZZ_CHECK(!key.isEmpty() && text.contains(key));
        FUZZ_CHECK(text.contains(value));
    }
    if (key.isEmpty() || !text.contains(key))
        FUZZ_CHECK(value.isEmpty());
}

// The simulator writes the numbers of "get comm" before the strings, so the first string and
// every number are read back exactly whatever the string holds.
void readBackCommReply(FuzzedDataProvider& input)
{
    simulator::ModuleMemory memory;
    memory.running.matchChar = input.ConsumeIntegral<int>();
    memory.running.flushSize = input.ConsumeIntegral<int>();
    memory.running.flushTimer = input.ConsumeIntegral<int>();
    memory.running.closeString = fuzz::lineText(input.ConsumeRandomLengthString(400), 400);
    memory.running.openString = fuzz::lineText(input.ConsumeRandomLengthString(400), 400);
    const simulator::ModuleIdentity identity{"127.0.0.2", "02:4b:4f:12:34:ab", "4.00.1", "", false};
    const simulator::CommandOutcome outcome =
        simulator::executeCommand("get comm", memory, identity, false);
    // Two long strings of multi-byte characters make a reply beyond what one receive takes;
    // such a reply is cut, and what it then reads is the arbitrary case's business.
    if (outcome.reply.size() > ReplyBuffer::ReceiveLimit)
        return;

    ReplyBuffer reply;
    fuzz::receive(reply, outcome.reply);
    const QString text = fuzz::replyText(reply);
    FUZZ_CHECK(findReplyValue(text, QStringLiteral("CLOSE")) ==
               QString::fromStdString(memory.running.closeString));
    FUZZ_CHECK(findReplyValue(text, QStringLiteral("MatchChar")) ==
               QString::number(memory.running.matchChar));
    FUZZ_CHECK(findReplyValue(text, QStringLiteral("FlushSize")) ==
               QString::number(memory.running.flushSize));
    FUZZ_CHECK(findReplyValue(text, QStringLiteral("FlushTimer")) ==
               QString::number(memory.running.flushTimer));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    if (input.ConsumeIntegralInRange(0, 3) == 0)
        readBackCommReply(input);
    else
        searchArbitraryReply(input);
    return 0;
}
