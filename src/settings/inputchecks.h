#pragma once

#include "resources/textid.h"

#include <QString>
#include <optional>

// The checks every front end runs on the values it was given before it sends anything to an
// adapter. A refused field comes with the message for the user: the field's label followed by
// what is wrong with it. The non-zero results tell which rule refused it.
using InputCheckResult = int;
namespace InputCheck {
inline constexpr InputCheckResult Accepted = 0, Empty = 10, TooLong = 12, BadCharacter = 24,
                                  AboveMaximum = 25;
} // namespace InputCheck

struct FieldCheck
{
    InputCheckResult result = InputCheck::Accepted;
    QString message; // empty when accepted
    // The limit the text went beyond: the most characters (TooLong) or the maximum value
    // (AboveMaximum), for a front end that words the refusal itself.
    qint32 limit = 0;

    bool accepted() const { return result == InputCheck::Accepted; }
};

// A disabled field always passes. Otherwise the text must not be empty and, when a maximum is
// given, must hold no more UTF-16 code units than it.
FieldCheck checkTextInput(TextId label, bool enabled, const QString& text,
                          std::optional<int> maximumCharacters = std::nullopt);
// Only the digits 0 to 9 (leading zeros allowed, no sign, no blanks), at most the maximum.
FieldCheck checkDecimalInput(TextId label, const QString& text, qint32 maximum);
// Only hex digits of either case (no "0x"), at most the maximum.
FieldCheck checkHexInput(TextId label, const QString& text, qint32 maximum);

// The message of a field whose text is empty.
QString emptyFieldMessage(TextId label);
// The length message of fields that hold more than they may, with the limit filled in.
QString entryTooLongMessage(int limit);
