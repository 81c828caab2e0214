#pragma once

#include "link/userdialogs.h"
#include "resources/textid.h"

#include <QString>
#include <optional>

// The checks every settings window runs on its fields before it sends anything to an adapter.
// A refused field is reported at once: the field's label followed by what is wrong with it, in a
// message box without an icon. The non-zero results tell the windows which rule refused it.
using InputCheckResult = int;
namespace InputCheck {
inline constexpr InputCheckResult Accepted = 0, Empty = 10, TooLong = 12, BadCharacter = 24,
                                  AboveMaximum = 25;
} // namespace InputCheck

// A disabled field always passes. Otherwise the text must not be empty and, when a maximum is
// given, must hold no more UTF-16 code units than it.
InputCheckResult checkTextInput(UserDialogs& dialogs, TextId label, bool enabled,
                                const QString& text,
                                std::optional<int> maximumCharacters = std::nullopt);
// Only the digits 0 to 9 (leading zeros allowed, no sign, no blanks), at most the maximum.
InputCheckResult checkDecimalInput(UserDialogs& dialogs, TextId label, const QString& text,
                                   qint32 maximum);
// Only hex digits of either case (no "0x"), at most the maximum.
InputCheckResult checkHexInput(UserDialogs& dialogs, TextId label, const QString& text,
                               qint32 maximum);

// The length message of fields that hold more than they may, with the limit filled in.
QString entryTooLongMessage(int limit);
