// The version rule of the heartbeat, heartbeatVersion: arbitrary datagrams in the character sets
// users run with, and the simulator's heartbeats, whose version must come back.

#include "heartbeat.h"

#include "discovery/heartbeatlistener.h"
#include "fuzzcheck.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

// "BOGUS" stands for a locale whose character set iconv does not know.
const char* const Charsets[] = {"UTF-8", "ISO-8859-1", "EUC-JP", "SHIFT_JIS", "BOGUS"};

void checkArbitraryDatagram(FuzzedDataProvider& input)
{
    const LocaleCharset charset(QByteArray(input.PickValueInArray(Charsets)));
    const std::string datagram = input.ConsumeRemainingBytesAsString();
    const QString version = heartbeatVersion(datagram, charset);
    if (version.isEmpty())
        return;
    FUZZ_CHECK(QByteArrayView(datagram).contains("Ver"));
    FUZZ_CHECK(!version.contains(u' ') && !version.contains(u','));
}

// A version the version field holds in full, followed by its comma, comes back.
void readBackHeartbeat(FuzzedDataProvider& input)
{
    simulator::HeartbeatFields fields;
    fields.address = "127.0.0.2";
    fields.upTime = std::chrono::seconds(input.ConsumeIntegral<std::uint32_t>());
    fields.sequence = input.ConsumeIntegral<std::uint16_t>();
    fields.pinReport = input.ConsumeIntegralInRange<std::uint16_t>(0, 0x3ff);
    fields.firmwareVersion = input.ConsumeRandomLengthString(60);
    std::erase_if(fields.firmwareVersion, [](char c) { return c <= ' ' || c == ',' || c > '~'; });
    fields.buildDate = input.ConsumeRandomLengthString(40);
    fields.deviceId = input.ConsumeRandomLengthString(40);
    const std::string datagram = simulator::heartbeatDatagram(fields);

    const QString version = heartbeatVersion(datagram, fuzz::utf8());
    // "Ver " before it and ", " after it must fit the 47 bytes of text.
    if (fields.firmwareVersion.size() + 5 <= 47)
        FUZZ_CHECK(version == QString::fromStdString(fields.firmwareVersion));
    else
        FUZZ_CHECK(version.isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    if (input.ConsumeIntegralInRange(0, 3) == 0)
        readBackHeartbeat(input);
    else
        checkArbitraryDatagram(input);
    return 0;
}
