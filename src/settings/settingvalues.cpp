/*
 * Turns the raw texts an adapter reports into numbers and display texts, and the serial window's
 * choices into the flags text the adapter takes. The number parsers build on each other:
 * reportedCharacterCode narrows reportedNumber, which adds the empty case to leadingNumber. The
 * baud lists are function-local statics built once, on first call, and baudRateItems is derived
 * from offeredBaudRates, so the two keep the same order.
 */
#include "settings/settingvalues.h"

#include "resources/texttable.h"

#include <limits>

QString versionFromVerReply(const QString& reply)
{
    // Only runs of blanks separate the tokens; CR and LF belong to the token they touch.
    const QStringList tokens = reply.split(u' ', Qt::SkipEmptyParts);
    // Example: "a b 1.2,x" gives three tokens, and the third yields "1.2". A reply with fewer than
    // three tokens returns empty.
    if (tokens.size() < 3)
        return {};
    const qsizetype comma = tokens[2].indexOf(u',');
    return comma < 0 ? QString() : tokens[2].left(comma);
}

QString addressWithoutPort(const QString& value)
{
    return value.size() < 5 ? QString() : value.chopped(5);
}

int leadingNumber(const QString& value)
{
    qsizetype position = 0;
    while (position < value.size() && (value[position] == u' ' || value[position] == u'\t'))
        ++position;
    bool negative = false;
    if (position < value.size() && (value[position] == u'+' || value[position] == u'-')) {
        negative = value[position] == u'-';
        ++position;
    }
    long long number = 0;
    // The limit is one past INT_MAX so that a negated value can still reach INT_MIN. Capping every
    // step also keeps number * 10 from overflowing on long runs of digits.
    constexpr long long limit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    // The < 0x80 test keeps to ASCII digits, because isDigit also accepts other Unicode decimal
    // digits whose code minus '0' is not their value.
    for (; position < value.size() && value[position].isDigit() && value[position] < u'\x80';
         ++position) {
        number = std::min(limit, number * 10 + (value[position].unicode() - u'0'));
    }
    if (negative)
        number = -number;
    return static_cast<int>(std::clamp<long long>(number, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

std::optional<int> reportedNumber(const QString& value)
{
    if (value.isEmpty())
        return std::nullopt;
    return leadingNumber(value);
}

std::optional<int> reportedCharacterCode(const QString& value)
{
    const std::optional<int> code = reportedNumber(value);
    if (!code || *code < 0 || *code > 0xff)
        return std::nullopt;
    return code;
}

QString terminateCharacterText(std::optional<int> code)
{
    // Comparing the optional with 0 is true only for a held 0. A nullopt fails the test and prints
    // through value_or as "0 h"; 13 gives "d h".
    if (code == 0)
        return text(TextId::NotSet);
    return QString::number(code.value_or(0), 16) + QStringLiteral(" h");
}

QString leaseHoursText(std::optional<int> leaseSeconds)
{
    return QString::number(leaseSeconds.value_or(0) / 3600);
}

QString stringOrNotSet(const QString& value)
{
    return value.isEmpty() ? text(TextId::NotSet) : value;
}

const QList<int>& offeredBaudRates()
{
    static const QList<int> rates = {2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
    return rates;
}

const QList<int>& adapterBaudRates()
{
    static const QList<int> rates = offeredBaudRates() + QList<int>{460800, 921600};
    return rates;
}

const QStringList& baudRateItems()
{
    static const QStringList items = [] {
        QStringList texts;
        for (const int rate : offeredBaudRates())
            texts.append(QString::number(rate));
        return texts;
    }();
    return items;
}

int baudIndexFor(int baudrate)
{
    const qsizetype index = baudRateItems().indexOf(QString::number(baudrate));
    // The lookup goes by text. An adapter-only rate such as 460800 finds nothing and falls to
    // DefaultBaudIndex.
    return index < 0 ? Serial::DefaultBaudIndex : static_cast<int>(index);
}

Serial::Parity parityFromFlags(unsigned flags)
{
    if (!(flags & Serial::ParityBit))
        return Serial::NoParity;
    return flags & Serial::OddParityBit ? Serial::OddParity : Serial::EvenParity;
}

Serial::FlowControl flowControlFromFlags(unsigned flags)
{
    return flags & Serial::HardwareFlowBit ? Serial::HardwareFlowControl : Serial::NoFlowControl;
}

QString serialFlagsText(Serial::Parity parity, Serial::FlowControl flowControl)
{
    // The flow digit follows the parity text: odd parity with hardware flow gives "0x31", and none
    // of either gives "0x00".
    const char* parityText = parity == Serial::OddParity    ? "0x3"
                             : parity == Serial::EvenParity ? "0x2"
                                                            : "0x0";
    return QLatin1String(parityText) +
           QLatin1Char(flowControl == Serial::HardwareFlowControl ? '1' : '0');
}
