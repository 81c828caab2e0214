// The conversions of reported values: the "ver" token rule on arbitrary texts and on the
// simulator's "ver" reply, the address of "IP", and the number readers.

#include "settings/settingvalues.h"

#include "fuzzcheck.h"
#include "link/replyparsing.h"
#include "modulecommands.h"
#include "resources/texttable.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <limits>

namespace {

constexpr int IntMax = std::numeric_limits<int>::max();

void checkVersionOf(const QString& reply)
{
    const QString version = versionFromVerReply(reply);
    if (version.isEmpty())
        return;
    FUZZ_CHECK(!version.contains(u' ') && !version.contains(u','));
    FUZZ_CHECK(reply.contains(version + u','));
}

void checkValueConversions(const QString& value)
{
    const QString address = addressWithoutPort(value);
    FUZZ_CHECK(value.startsWith(address));
    FUZZ_CHECK(address.isEmpty() || address.size() == value.size() - 5);

    // A sign in front of plain digits negates the number, as long as it did not stop at the end
    // of the range.
    const int number = leadingNumber(value);
    if (!value.isEmpty() && value[0].isDigit() && value[0] < u'\x80' && number < IntMax)
        FUZZ_CHECK(leadingNumber(u'-' + value) == -number);

    const QString terminate = terminateCharacterText(reportedCharacterCode(value));
    FUZZ_CHECK(terminate == text(TextId::NotSet) || terminate.endsWith(QLatin1String(" h")));

    bool ok = false;
    const int hours = leaseHoursText(reportedNumber(value)).toInt(&ok);
    FUZZ_CHECK(ok && hours <= IntMax / 3600 && hours >= -(IntMax / 3600) - 1);
}

// Every int written out is read back, also behind blanks and before other text.
void readBackNumber(FuzzedDataProvider& input)
{
    const int number = input.ConsumeIntegral<int>();
    const QString blanks(input.ConsumeIntegralInRange(0, 3), u' ');
    const QString tail = QString::fromUtf8(input.ConsumeRandomLengthString(8));
    const QString written = blanks + QString::number(number);
    FUZZ_CHECK(leadingNumber(written) == number);
    if (tail.isEmpty() || !tail[0].isDigit())
        FUZZ_CHECK(leadingNumber(written + tail) == number);
    FUZZ_CHECK(leaseHoursText(reportedNumber(written)) == QString::number(number / 3600));
}

// The simulator's "ver" and "get ip" replies: the version and the address come back.
void readBackReplies(FuzzedDataProvider& input)
{
    simulator::ModuleIdentity identity{"127.0.0.2", "02:4b:4f:12:34:ab", "4.00.1",
                                       "Apr 19 2013 11:48:16", false};
    identity.firmwareVersion = fuzz::lineText(input.ConsumeRandomLengthString(40), 40);
    std::erase_if(identity.firmwareVersion, [](char c) { return c == ' ' || c == ','; });
    identity.buildDate = fuzz::lineText(input.ConsumeRandomLengthString(40), 40);
    identity.address = fuzz::lineText(input.ConsumeRandomLengthString(40), 40);
    simulator::ModuleMemory memory;

    ReplyBuffer reply;
    fuzz::receive(reply, simulator::executeCommand("ver", memory, identity, false).reply);
    const QString version = versionFromVerReply(fuzz::replyText(reply));
    FUZZ_CHECK(version == QString::fromStdString(identity.firmwareVersion));

    fuzz::receive(reply, simulator::executeCommand("get ip", memory, identity, false).reply);
    const QString address = addressWithoutPort(findReplyValue(fuzz::replyText(reply), "IP"));
    FUZZ_CHECK(address == QString::fromStdString(identity.address));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
        readBackNumber(input);
        break;
    case 1:
        readBackReplies(input);
        break;
    default: {
        const QString value = fuzz::utf8().decode(input.ConsumeRemainingBytesAsString());
        checkVersionOf(value);
        checkValueConversions(value);
        break;
    }
    }
    return 0;
}
