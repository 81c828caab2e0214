/*
 * Checks how values an adapter reports become the texts the settings window shows, how the serial
 * flags word is decoded and written, and which baud list index a rate selects. Each parameterized
 * suite pairs a case struct with an operator<< that prints only its name, and a lambda that names
 * each test after that field. The flags tests also write every parity and flow control pair with
 * serialFlagsText and decode it again, so the writer and both readers must agree on the bits.
 */
#include "settings/settingvalues.h"

#include "resources/texttable.h"

#include <gtest/gtest.h>

namespace {

struct TextCase
{
    const char* name;
    // A plain function pointer, so library conversions and the two wrappers below can sit in the
    // same row.
    QString (*convert)(const QString&);
    QString reported;
    QString shown;
};

std::ostream& operator<<(std::ostream& out, const TextCase& c)
{
    return out << c.name;
}

// The texts of reported values as the configuration reads them.
QString shownTerminateCharacter(const QString& reported)
{
    // Composes the same two steps the configuration uses, so one row checks the code extraction
    // and its display together.
    return terminateCharacterText(reportedCharacterCode(reported));
}

QString shownLease(const QString& reported)
{
    return leaseHoursText(reportedNumber(reported));
}

// Stands for the "Not Set" text of the language the test runs in.
const QString NotSetMark = QStringLiteral("<not set>");

class ShownValueTest : public ::testing::TestWithParam<TextCase>
{};

TEST_P(ShownValueTest, reportedValueIsShownAsTheWindowShowsIt)
{
    const TextCase& c = GetParam();
    // The mark is replaced at run time with the NotSet text, so the rows hold in whichever
    // language the test runs.
    const QString shown = c.shown == NotSetMark ? text(TextId::NotSet) : c.shown;
    EXPECT_EQ(c.convert(c.reported), shown);
}

// Worked rows: a reported "0" terminate character is not set, but an absent one reads as code 0
// and shows "0 h"; " +10x" keeps only its leading digits, 10, shown as "a h". A lease of 5399 s
// shows 1 hour, and 99999999999999 s stops at the int range, 2147483647 / 3600 truncating to
// 596523. Four- and five-character addresses show empty.
INSTANTIATE_TEST_SUITE_P(
    Conversions, ShownValueTest,
    ::testing::Values(
        TextCase{"versionBeforeTheComma", versionFromVerReply,
                 "ver\r\n\r\nKOV-SL47 Ver 4.00.1, Apr 19 2013 on KOV-SL47\r\n<4.00.1> ", "4.00.1"},
        TextCase{"versionWithoutCommaIsEmpty", versionFromVerReply,
                 "ver\r\n\r\nKOV-SL47 Ver 4.00.1 beta, Apr 19 2013\r\n", ""},
        TextCase{"versionOfAShortReplyIsEmpty", versionFromVerReply, "ver\r\n", ""},
        TextCase{"blankRunsSeparateVersionTokens", versionFromVerReply, "a   b  4.1,x", "4.1"},
        TextCase{"addressLosesThePort", addressWithoutPort, "192.168.0.5:2000", "192.168.0.5"},
        TextCase{"fourCharacterAddressIsEmpty", addressWithoutPort, "1.2.", ""},
        TextCase{"fiveCharacterAddressIsEmpty", addressWithoutPort, ":2000", ""},
        TextCase{"terminateCharacterZeroIsNotSet", shownTerminateCharacter, "0", NotSetMark},
        TextCase{"terminateCharacterThirteen", shownTerminateCharacter, "13", "d h"},
        TextCase{"terminateCharacter255", shownTerminateCharacter, "255", "ff h"},
        TextCase{"absentTerminateCharacterReadsAsZero", shownTerminateCharacter, "", "0 h"},
        TextCase{"terminateCharacterLeadingDigitsOnly", shownTerminateCharacter, " +10x", "a h"},
        // A code no character has is shown as an unknown one.
        TextCase{"terminateCharacterBeyond255IsUnknown", shownTerminateCharacter, "256", "0 h"},
        TextCase{"lease86400IsADay", shownLease, "86400", "24"},
        TextCase{"lease5399IsOneHour", shownLease, "5399", "1"},
        TextCase{"absentLeaseIsZero", shownLease, "", "0"},
        TextCase{"hugeLeaseStopsAtTheIntRange", shownLease, "99999999999999", "596523"},
        TextCase{"emptyStringIsNotSet", stringOrNotSet, "", NotSetMark},
        TextCase{"stringIsShownAsItIs", stringOrNotSet, "0", "0"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

struct FlagsCase
{
    const char* name;
    // A flags word as reported, expected to select the parity and flow control given after it.
    unsigned flags;
    Serial::Parity parity;
    Serial::FlowControl flowControl;
};

std::ostream& operator<<(std::ostream& out, const FlagsCase& c)
{
    return out << c.name;
}

class SerialFlagsTest : public ::testing::TestWithParam<FlagsCase>
{};

TEST_P(SerialFlagsTest, reportedFlagsSelectParityAndFlowControl)
{
    const FlagsCase& c = GetParam();
    EXPECT_EQ(parityFromFlags(c.flags), c.parity);
    EXPECT_EQ(flowControlFromFlags(c.flags), c.flowControl);
}

// From the rows, bit 0x01 selects hardware flow control, 0x20 alone even parity and 0x30 odd
// parity; 0x10 without 0x20 gives no parity, and the other bits of 0x03 are ignored.
INSTANTIATE_TEST_SUITE_P(
    Flags, SerialFlagsTest,
    ::testing::Values(
        FlagsCase{"oddWithHardware", 0x31, Serial::OddParity, Serial::HardwareFlowControl},
        FlagsCase{"evenWithoutFlowControl", 0x20, Serial::EvenParity, Serial::NoFlowControl},
        FlagsCase{"oddBitAloneIsNoParity", 0x10, Serial::NoParity, Serial::NoFlowControl},
        FlagsCase{"otherBitsAreIgnored", 0x03, Serial::NoParity, Serial::HardwareFlowControl}),
    [](const ::testing::TestParamInfo<FlagsCase>& info) { return std::string(info.param.name); });

TEST(SerialFlagsTextTest, everyChoiceIsWrittenAsFourCharacters)
{
    using namespace Serial;
    EXPECT_EQ(serialFlagsText(NoParity, NoFlowControl), QStringLiteral("0x00"));
    EXPECT_EQ(serialFlagsText(NoParity, HardwareFlowControl), QStringLiteral("0x01"));
    EXPECT_EQ(serialFlagsText(EvenParity, NoFlowControl), QStringLiteral("0x20"));
    EXPECT_EQ(serialFlagsText(EvenParity, HardwareFlowControl), QStringLiteral("0x21"));
    EXPECT_EQ(serialFlagsText(OddParity, NoFlowControl), QStringLiteral("0x30"));
    EXPECT_EQ(serialFlagsText(OddParity, HardwareFlowControl), QStringLiteral("0x31"));
    // Written and read back, every choice comes back as it was made.
    for (const Parity parity : {NoParity, EvenParity, OddParity}) {
        for (const FlowControl flow : {NoFlowControl, HardwareFlowControl}) {
            // Each written text is read back as a hex number and decoded, so all six pairs must
            // survive the round trip.
            const unsigned flags = serialFlagsText(parity, flow).toUInt(nullptr, 16);
            EXPECT_EQ(parityFromFlags(flags), parity);
            EXPECT_EQ(flowControlFromFlags(flags), flow);
        }
    }
}

TEST(BaudIndexTest, rateNotInTheListSelects9600)
{
    // Listed rates give their own index, 2400 the first and 230400 the eighth; a rate not listed,
    // negative or beyond the list's highest, falls to the index whose item is "9600".
    EXPECT_EQ(baudIndexFor(2400), 0);
    EXPECT_EQ(baudIndexFor(230400), 7);
    EXPECT_EQ(baudRateItems()[baudIndexFor(14400)], QStringLiteral("9600"));
    EXPECT_EQ(baudRateItems()[baudIndexFor(-1)], QStringLiteral("9600"));
    EXPECT_EQ(baudRateItems()[baudIndexFor(460800)], QStringLiteral("9600"));
}

} // namespace
