#include "settings/settingvalues.h"

#include "resources/texttable.h"

#include <limits>

QString versionFromVerReply(const QString& reply)
{
    // Only runs of blanks separate the tokens; CR and LF belong to the token they touch.
    const QStringList tokens = reply.split(u' ', Qt::SkipEmptyParts);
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
    constexpr long long limit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    for (; position < value.size() && value[position].isDigit() && value[position] < u'\x80';
         ++position) {
        number = std::min(limit, number * 10 + (value[position].unicode() - u'0'));
    }
    if (negative)
        number = -number;
    return static_cast<int>(std::clamp<long long>(number, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

QString terminateCharacterText(const QString& matchChar)
{
    if (matchChar == QLatin1String("0"))
        return text(TextId::NotSet);
    // As "%x h" prints it: a negative code shows its 32-bit two's complement.
    return QString::number(static_cast<unsigned>(leadingNumber(matchChar)), 16) +
           QStringLiteral(" h");
}

QString leaseHoursText(const QString& leaseSeconds)
{
    return QString::number(leadingNumber(leaseSeconds) / 3600);
}

QString stringOrNotSet(const QString& value)
{
    return value.isEmpty() ? text(TextId::NotSet) : value;
}

const QStringList& baudRateItems()
{
    static const QStringList items = {QStringLiteral("2400"),   QStringLiteral("4800"),
                                      QStringLiteral("9600"),   QStringLiteral("19200"),
                                      QStringLiteral("38400"),  QStringLiteral("57600"),
                                      QStringLiteral("115200"), QStringLiteral("230400")};
    return items;
}

int baudIndexFor(int baudrate)
{
    const qsizetype index = baudRateItems().indexOf(QString::number(baudrate));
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
    const char* parityText = parity == Serial::OddParity    ? "0x3"
                             : parity == Serial::EvenParity ? "0x2"
                                                            : "0x0";
    return QLatin1String(parityText) +
           QLatin1Char(flowControl == Serial::HardwareFlowControl ? '1' : '0');
}
