// The field checks, checkTextInput, checkDecimalInput and checkHexInput, on arbitrary field texts
// and maximums. A number field's verdict is compared with Qt's own reading of the digits.

#include "settings/inputchecks.h"

#include "fuzzcheck.h"
#include "resources/texttable.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

// Counts the messages instead of showing them; the checks ask nothing else.
class CountingDialogs : public UserDialogs
{
public:
    MessageAnswer showMessage(const QString& text, MessageStyle style) override
    {
        ++messages;
        lastText = text;
        lastStyle = style;
        return MessageAnswer::Ok;
    }
    std::optional<QString> askPassword() override { std::abort(); }
    void showDipSwitchWindow() override { std::abort(); }
    void closeMainWindow(int) override { std::abort(); }

    int messages = 0;
    QString lastText;
    MessageStyle lastStyle = MessageStyle::Warning;
};

const TextId Labels[] = {TextId::IpAddress, TextId::SubnetMask, TextId::Ssid,
                         TextId::KeyOrPassphrase, TextId::Password};

// A refusal shows exactly one plain message that starts with the label; an acceptance none.
void checkReport(const CountingDialogs& dialogs, TextId label, InputCheckResult result)
{
    if (result == InputCheck::Accepted) {
        FUZZ_CHECK(dialogs.messages == 0);
        return;
    }
    FUZZ_CHECK(dialogs.messages == 1);
    FUZZ_CHECK(dialogs.lastStyle == MessageStyle::Plain);
    FUZZ_CHECK(dialogs.lastText.startsWith(text(label)));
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

    CountingDialogs dialogs;
    InputCheckResult result = InputCheck::Accepted;
    switch (rule) {
    case 0:
        result = checkTextInput(dialogs, label, enabled, field,
                                limited ? std::optional<int>(maximum) : std::nullopt);
        if (!enabled)
            FUZZ_CHECK(result == InputCheck::Accepted);
        else if (field.isEmpty())
            FUZZ_CHECK(result == InputCheck::Empty);
        else if (limited && field.size() > maximum)
            FUZZ_CHECK(result == InputCheck::TooLong);
        else
            FUZZ_CHECK(result == InputCheck::Accepted);
        break;
    case 1:
        result = checkDecimalInput(dialogs, label, field, maximum);
        checkNumberVerdict(field, maximum, 10, result);
        break;
    default:
        result = checkHexInput(dialogs, label, field, maximum);
        checkNumberVerdict(field, maximum, 16, result);
        break;
    }
    checkReport(dialogs, label, result);
    return 0;
}
