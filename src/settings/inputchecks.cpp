#include "settings/inputchecks.h"

#include "resources/texttable.h"

using namespace Qt::StringLiterals;

namespace {

// The label and the suffix are joined without a separator: the suffixes are written to follow
// a label directly.
FieldCheck refuse(TextId label, const QString& suffix, InputCheckResult result, qint32 limit = 0)
{
    return {result, text(label) + suffix, limit};
}

// The suffix texts keep the placeholder of a formatted string; only that one is filled in.
QString withNumber(TextId suffix, QLatin1StringView placeholder, const QString& number)
{
    return text(suffix).replace(placeholder, number);
}

// Only called for characters the rule's digit set holds.
int digitValue(QChar character)
{
    const char16_t code = character.unicode();
    return code <= u'9' ? code - u'0' : (code | 0x20) - u'a' + 10;
}

struct NumberRule
{
    int base;
    QLatin1StringView digits;
    TextId notNumber;
    TextId aboveMaximum;
    QLatin1StringView placeholder;
};

FieldCheck checkNumberInput(TextId label, const QString& input, qint32 maximum,
                            const NumberRule& rule)
{
    if (input.isEmpty())
        return refuse(label, text(TextId::SuffixEmpty), InputCheck::Empty);

    // The value is followed only while it can still be at or below the maximum, so that a long
    // digit string cannot wrap round to an accepted value.
    qint64 value = 0;
    bool aboveMaximum = false;
    for (const QChar character : input) {
        if (!rule.digits.contains(character))
            return refuse(label, text(rule.notNumber), InputCheck::BadCharacter);
        if (!aboveMaximum) {
            value = value * rule.base + digitValue(character);
            aboveMaximum = value > maximum;
        }
    }
    if (aboveMaximum) {
        const QString shown = QString::number(maximum, rule.base);
        return refuse(label, withNumber(rule.aboveMaximum, rule.placeholder, shown),
                      InputCheck::AboveMaximum, maximum);
    }
    return {};
}

} // namespace

FieldCheck checkTextInput(TextId label, bool enabled, const QString& input,
                          std::optional<int> maximumCharacters)
{
    if (!enabled)
        return {};
    if (input.isEmpty())
        return refuse(label, text(TextId::SuffixEmpty), InputCheck::Empty);
    if (maximumCharacters && input.size() > *maximumCharacters) {
        const QString suffix = withNumber(TextId::SuffixTooManyCharacters, "%d"_L1,
                                          QString::number(*maximumCharacters));
        return refuse(label, suffix, InputCheck::TooLong, *maximumCharacters);
    }
    return {};
}

FieldCheck checkDecimalInput(TextId label, const QString& input, qint32 maximum)
{
    static constexpr NumberRule decimal{10, "1234567890"_L1, TextId::SuffixNotDecimal,
                                        TextId::SuffixAboveDecimalMaximum, "%d"_L1};
    return checkNumberInput(label, input, maximum, decimal);
}

FieldCheck checkHexInput(TextId label, const QString& input, qint32 maximum)
{
    static constexpr NumberRule hex{16, "1234567890abcdefABCDEF"_L1, TextId::SuffixNotHex,
                                    TextId::SuffixAboveHexMaximum, "%x"_L1};
    return checkNumberInput(label, input, maximum, hex);
}

QString emptyFieldMessage(TextId label)
{
    return text(label) + text(TextId::SuffixEmpty);
}

QString entryTooLongMessage(int limit)
{
    return withNumber(TextId::EntryTooLong, "%1"_L1, QString::number(limit));
}
