// The neighbour-table parser, findHardwareAddress: arbitrary listings asked for addresses taken
// from them, and listings that end in entries of addresses found nowhere else.

#include "platform/neighbourtable.h"

#include "fuzzcheck.h"

#include <QList>
#include <cstdio>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

// Appended after the listing, with addresses the read-back case first makes sure it does not hold:
// a complete entry, one with fuzzed flags, and their common prefix, which names no line.
constexpr char AppendedPrefix[] = "203.0.113.7";
constexpr char CompleteAddress[] = "203.0.113.77";
constexpr char FlaggedAddress[] = "203.0.113.78";
constexpr char AppendedHardware[] = "02:4b:4f:77:88:99";
constexpr unsigned CompleteFlag = 0x2;

void checkFound(const QByteArray& listing, const std::optional<QString>& hardware)
{
    if (!hardware)
        return;
    FUZZ_CHECK(!hardware->isEmpty());
    FUZZ_CHECK(*hardware != QLatin1String("00:00:00:00:00:00"));
    const QByteArray bytes = hardware->toLatin1();
    FUZZ_CHECK(listing.contains(bytes));
    for (const char c : bytes)
        FUZZ_CHECK(c != ' ' && c != '\t' && c != '\n' && c != '\r');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool appendEntry = input.ConsumeBool();
    const std::size_t wantedLine = input.ConsumeIntegral<std::uint8_t>();
    const unsigned flags = input.ConsumeIntegral<std::uint8_t>();
    QByteArray listing = QByteArray::fromStdString(input.ConsumeRemainingBytesAsString());

    // The first column of some line, so that the search reaches the columns behind it.
    const QList<QByteArray> lines = listing.split('\n');
    const QList<QByteArray> columns = lines[wantedLine % lines.size()].simplified().split(' ');
    const QString wanted = QString::fromLatin1(columns.first());
    checkFound(listing, findHardwareAddress(listing, wanted));

    if (appendEntry && !listing.contains(AppendedPrefix)) {
        if (listing.isEmpty())
            listing =
                "IP address       HW type     Flags       HW address            Mask     Device";
        char flagged[100];
        std::snprintf(flagged, sizeof flagged, "\n%s  0x1  0x%x  %s  *  wlan0", FlaggedAddress,
                      flags, AppendedHardware);
        listing += QByteArray("\n") + CompleteAddress + "     0x1         0x2         " +
                   AppendedHardware + "     *        eth0" + flagged + "\n";
        const QString hardware = QString::fromLatin1(AppendedHardware);
        FUZZ_CHECK(findHardwareAddress(listing, QString::fromLatin1(CompleteAddress)) == hardware);
        FUZZ_CHECK(findHardwareAddress(listing, QString::fromLatin1(FlaggedAddress)) ==
                   ((flags & CompleteFlag) ? std::optional(hardware) : std::nullopt));
        FUZZ_CHECK(!findHardwareAddress(listing, QString::fromLatin1(AppendedPrefix)));
    }
    return 0;
}
