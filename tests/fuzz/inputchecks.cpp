// The field checks, checkTextInput, checkDecimalInput and checkHexInput, on arbitrary field texts
// and maximums. A number field's verdict is compared with Qt's own reading of the digits.

#include "settings/inputchecks.h"

#include "fuzzcheck.h"
#include "resources/texttable.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

const TextId Labels[] = {TextId::IpAddress, TextId::SubnetMask, TextId::Ssid,
                         TextId::KeyOrPassphrase, TextId::Password};

// A refusal carries a message that starts with the label; an acceptance none.
void checkReport(const FieldCheck& check, TextId label)
{
    if (check.accepted()) {
        FUZZ_CHECK(check.message.isEmpty());
        return;
    }
    FUZZ_CHECK(!check.message.isEmpty());
    FUZZ_CHECK(check.message.startsWith(text(label)));
}

void checkNumberVerdict(const QString& input, qint32 maximum, int base, InputCheckResult result)
{
    const QLatin1StringView digits =
        base == 10 ? QLatin1StringView("0123456789") : QLatin1StringView("0123456789abcdefABCDEF");
    bool onlyDigits = !input.isEmpty();
    for (const QChar c : input)
        onlyDigits = onlyDigits && digits.contains(c);
    if (input.isEmpty()) {
        FUZZ_CHECK(result == InputCheck::Empty);
    } else if (!onlyDigits) {
        FUZZ_CHECK(result == InputCheck::BadCharacter);
    } else {
        // Qt fails on numbers beyond 64 bits: those lie above every maximum as well.
        bool fits = false;
        const qulonglong value = input.toULongLong(&fits, base);
        const bool withinMaximum =
            fits && maximum >= 0 && value <= static_cast<qulonglong>(maximum);
        FUZZ_CHECK(result == (withinMaximum ? InputCheck::Accepted : InputCheck::AboveMaximum));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const TextId label = input.PickValueInArray(Labels);
    const int rule = input.ConsumeIntegralInRange(0, 2);
    const bool enabled = input.ConsumeBool();
    const bool limited = input.ConsumeBool();
    const int maximum = input.ConsumeBool() ? input.ConsumeIntegral<qint32>()
                                            : input.ConsumeIntegralInRange<qint32>(0, 0xffff);
    // A text that starts with "d" is turned into digits, so that the number checks often get
    // past the first character and reach their maximum.
    std::string bytes = input.ConsumeRemainingBytesAsString();
    if (rule != 0 && !bytes.empty() && bytes[0] == 'd')
        for (char& c : bytes)
            c = static_cast<char>('0' + static_cast<unsigned char>(c) % 10);
    const QString field = QString::fromUtf8(bytes);

    FieldCheck check;
    switch (rule) {
    case 0:
        check = checkTextInput(label, enabled, field,
                               limited ? std::optional<int>(maximum) : std::nullopt);
        if (!enabled)
            FUZZ_CHECK(check.result == InputCheck::Accepted);
        else if (field.isEmpty())
            FUZZ_CHECK(check.result == InputCheck::Empty);
        else if (limited && field.size() > maximum)
            FUZZ_CHECK(check.result == InputCheck::TooLong);
        else
            FUZZ_CHECK(check.result == InputCheck::Accepted);
        break;
    case 1:
        check = checkDecimalInput(label, field, maximum);
        checkNumberVerdict(field, maximum, 10, check.result);
        break;
    default:
        check = checkHexInput(label, field, maximum);
        checkNumberVerdict(field, maximum, 16, check.result);
        break;
    }
    checkReport(check, label);
    return 0;
}
