#include "settings/inputchecks.h"

#include "resources/texttable.h"
#include "support/qtprinting.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

enum class Rule
{
    Text,
    Decimal,
    Hex
};

// A message as each language's table composes it.
struct Message
{
    const char* english;
    const char* japanese;
};

struct InputCheckCase
{
    const char* name;
    Rule rule;
    TextId label;
    QString input;
    std::optional<int> maximum; // characters for text, the value for numbers
    bool enabled;
    InputCheckResult result;
    std::optional<Message> message; // none when the field is accepted
};

void PrintTo(const InputCheckCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

InputCheckCase accepted(const char* name, Rule rule, TextId label, const QString& input,
                        std::optional<int> maximum, bool enabled = true)
{
    return {name, rule, label, input, maximum, enabled, InputCheck::Accepted, std::nullopt};
}

InputCheckCase refused(const char* name, Rule rule, TextId label, const QString& input,
                       std::optional<int> maximum, InputCheckResult result, Message message)
{
    return {name, rule, label, input, maximum, true, result, message};
}

FieldCheck runCheck(const InputCheckCase& testCase)
{
    switch (testCase.rule) {
    case Rule::Text:
        return checkTextInput(testCase.label, testCase.enabled, testCase.input, testCase.maximum);
    case Rule::Decimal:
        return checkDecimalInput(testCase.label, testCase.input, *testCase.maximum);
    case Rule::Hex:
        return checkHexInput(testCase.label, testCase.input, *testCase.maximum);
    }
    return {-1, {}};
}

// The message of the language the program picked at start.
QString expectedText(const Message& message)
{
    const bool japanese = TextTable::current().language() == TextLanguage::Japanese;
    return QString::fromUtf8(japanese ? message.japanese : message.english);
}

constexpr TextId size = TextId::SerialDataReceiveSize;
constexpr TextId terminator = TextId::SerialTerminateCharacter;
constexpr Message sizeNotANumber{"Serial Data Receive Size must be input number.",
                                 "シリアルデータ受信サイズは数字で入力してください。"};
constexpr Message sizeAbove1420{"Serial Data Receive Size must be input up to 1420.",
                                "シリアルデータ受信サイズは1420以下で入力してください。"};
constexpr Message terminatorNotHex{"Serial Terminate Character must be input hex value.",
                                   "シリアル終端文字は16進数で入力してください。"};
constexpr Message terminatorAbove7f{"Serial Terminate Character must be input up to 7f.",
                                    "シリアル終端文字は7f以下で入力してください。"};
constexpr Message deviceNameAbove31{"Device Name must be input up to 31 characters.",
                                    "デバイス名は31文字以下で入力してください。"};

const QString japanese31(31, u'あ');
const QString japanese32(32, u'あ');
const QString fortyDigits = u"1234567890"_s.repeated(4);

const InputCheckCase cases[] = {
    // Text fields.
    accepted("disabledEmptyTextPasses", Rule::Text, TextId::Ssid, u""_s, 31, false),
    accepted("disabledOverlongTextPasses", Rule::Text, TextId::Ssid, japanese32, 31, false),
    refused("emptyTextAsksForInput", Rule::Text, TextId::Ssid, u""_s, 31, InputCheck::Empty,
            {"SSIDinput", "SSIDを入力してください。"}),
    accepted("blankTextIsNotEmpty", Rule::Text, TextId::DeviceName, u" "_s, std::nullopt),
    accepted("thirtyOneJapaneseCharactersFitThirtyOne", Rule::Text, TextId::DeviceName, japanese31,
             31),
    refused("thirtyTwoJapaneseCharactersAreTooMany", Rule::Text, TextId::DeviceName, japanese32, 31,
            InputCheck::TooLong, deviceNameAbove31),
    // Sixteen characters outside the basic plane take 32 code units.
    refused("surrogatePairsCountAsTwo", Rule::Text, TextId::DeviceName, u"😀"_s.repeated(16), 31,
            InputCheck::TooLong, deviceNameAbove31),
    accepted("textWithoutMaximumHasNoLengthLimit", Rule::Text, TextId::Ssid, QString(300, u'x'),
             std::nullopt),

    // Decimal fields, at most 1420.
    refused("emptyDecimalAsksForInputNotForANumber", Rule::Decimal, TextId::IpAddress, u""_s, 1420,
            InputCheck::Empty, {"IP Addressinput", "IPアドレスを入力してください。"}),
    accepted("leadingZerosAreAccepted", Rule::Decimal, size, u"0005"_s, 1420),
    accepted("zeroIsAccepted", Rule::Decimal, size, u"0"_s, 1420),
    accepted("maximumIsAccepted", Rule::Decimal, size, u"1420"_s, 1420),
    accepted("manyLeadingZerosBeforeTheMaximumAreAccepted", Rule::Decimal, size,
             u"00000000000000001420"_s, 1420),
    refused("plusSignIsRefused", Rule::Decimal, size, u"+5"_s, 1420, InputCheck::BadCharacter,
            sizeNotANumber),
    refused("minusSignIsRefused", Rule::Decimal, size, u"-5"_s, 1420, InputCheck::BadCharacter,
            sizeNotANumber),
    refused("leadingBlankIsRefused", Rule::Decimal, size, u" 5"_s, 1420, InputCheck::BadCharacter,
            sizeNotANumber),
    refused("trailingBlankIsRefused", Rule::Decimal, size, u"5 "_s, 1420, InputCheck::BadCharacter,
            sizeNotANumber),
    refused("groupSeparatorIsRefused", Rule::Decimal, size, u"1,420"_s, 1420,
            InputCheck::BadCharacter, sizeNotANumber),
    refused("fullWidthDigitIsRefused", Rule::Decimal, size, u"１"_s, 1420, InputCheck::BadCharacter,
            sizeNotANumber),
    // The characters are checked before the value.
    refused("badCharacterAfterALargeNumberIsABadCharacter", Rule::Decimal, size, u"99999x"_s, 1420,
            InputCheck::BadCharacter, sizeNotANumber),
    refused("oneAboveTheMaximumIsRefused", Rule::Decimal, size, u"1421"_s, 1420,
            InputCheck::AboveMaximum, sizeAbove1420),
    // 4294968716 is 2^32 + 1420.
    refused("numberThatWrapsTo1420In32BitsIsRefused", Rule::Decimal, size, u"4294968716"_s, 1420,
            InputCheck::AboveMaximum, sizeAbove1420),
    refused("fortyDigitsAreRefused", Rule::Decimal, size, fortyDigits, 1420,
            InputCheck::AboveMaximum, sizeAbove1420),

    // Hex fields, at most 7f.
    refused("emptyHexAsksForInputNotForAHexValue", Rule::Hex, terminator, u""_s, 0x7f,
            InputCheck::Empty,
            {"Serial Terminate Characterinput", "シリアル終端文字を入力してください。"}),
    accepted("upperCaseHexIsAccepted", Rule::Hex, terminator, u"7F"_s, 0x7f),
    accepted("lowerCaseHexIsAccepted", Rule::Hex, terminator, u"7f"_s, 0x7f),
    refused("hexAboveTheMaximumIsRefused", Rule::Hex, terminator, u"80"_s, 0x7f,
            InputCheck::AboveMaximum, terminatorAbove7f),
    refused("hexMaximumIsShownInLowerCase", Rule::Hex, terminator, u"ABCE"_s, 0xabcd,
            InputCheck::AboveMaximum,
            {"Serial Terminate Character must be input up to abcd.",
             "シリアル終端文字はabcd以下で入力してください。"}),
    refused("hexPrefixIsRefused", Rule::Hex, terminator, u"0x7f"_s, 0x7f, InputCheck::BadCharacter,
            terminatorNotHex),
    refused("letterBeyondFIsRefused", Rule::Hex, terminator, u"7g"_s, 0x7f,
            InputCheck::BadCharacter, terminatorNotHex),
    // 10000007f wraps to 7f in 32 bits.
    refused("hexThatWrapsTo7fIn32BitsIsRefused", Rule::Hex, terminator, u"10000007f"_s, 0x7f,
            InputCheck::AboveMaximum, terminatorAbove7f),
    refused("fortyHexDigitsAreRefused", Rule::Hex, terminator, fortyDigits, 0x7f,
            InputCheck::AboveMaximum, terminatorAbove7f),

    // A label the text table lacks reads as empty; the message is given all the same.
    refused("labelMissingFromTheTableLeavesTheSuffix", Rule::Decimal, static_cast<TextId>(149),
            u"x"_s, 10, InputCheck::BadCharacter,
            {" must be input number.", "は数字で入力してください。"}),
};

class InputCheckTest : public testing::TestWithParam<InputCheckCase>
{};

} // namespace

// The expected message is the one of the language the program picked at start, so that the run
// as on a Japanese desktop (tests/CMakeLists.txt) checks the Japanese composition.
TEST_P(InputCheckTest, refusesWithItsMessageOrAcceptsSilently)
{
    const InputCheckCase& testCase = GetParam();

    const FieldCheck check = runCheck(testCase);

    EXPECT_EQ(check.result, testCase.result);
    EXPECT_EQ(check.accepted(), testCase.result == InputCheck::Accepted);
    EXPECT_EQ(check.message, testCase.message ? expectedText(*testCase.message) : QString());
}

INSTANTIATE_TEST_SUITE_P(Fields, InputCheckTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<InputCheckCase>& info) {
                             return std::string(info.param.name);
                         });

// The address fields of the network window are refused with the message of an empty text field.
TEST(InputCheckMessageTest, emptyFieldMessageIsTheOneOfAnEmptyTextField)
{
    EXPECT_EQ(emptyFieldMessage(TextId::IpAddress),
              expectedText({"IP Addressinput", "IPアドレスを入力してください。"}));
    for (const TextId label : {TextId::SubnetMask, TextId::DefaultGateway, TextId::Ssid})
        EXPECT_EQ(emptyFieldMessage(label), checkTextInput(label, true, {}).message);
}

TEST(InputCheckMessageTest, entryTooLongMessageNamesTheLimit)
{
    EXPECT_EQ(entryTooLongMessage(31), u"31 文字以内で入力してください。"_s);
    EXPECT_EQ(entryTooLongMessage(1420), u"1420 文字以内で入力してください。"_s);
}

// The run as on a Japanese desktop names the language it expects, so that it cannot pass in
// English unnoticed.
TEST(InputCheckMessageTest, textsAreInTheLanguageTheRunExpects)
{
    const QByteArray expected = qgetenv("KOV_EXPECTED_TEXT_LANGUAGE");
    if (expected.isEmpty())
        GTEST_SKIP() << "only the run as on a Japanese desktop names a language";
    EXPECT_EQ(TextTable::current().language() == TextLanguage::Japanese, expected == "ja");
}
