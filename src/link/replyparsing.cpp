#include "link/replyparsing.h"

#include <QRegularExpression>
#include <QStringList>
#include <charconv>
#include <climits>
#include <string_view>
#include <variant>
#include <vector>

QString findReplyValue(const QString& text, const QString& key)
{
    if (key.isEmpty())
        return {};
    // Every CR and every LF ends a line; the empty lines between them never match.
    static const QRegularExpression separators(QStringLiteral("[\r\n]"));
    const QStringList lines = text.split(separators, Qt::SkipEmptyParts);
    // A line that starts with the key and its separator is the key's own line. Only when there
    // is none does the first line holding the key anywhere count: a value may hold another
    // key's name ("CLOSE=*REOPEN*" before "OPEN=..."), and must not be read in its place.
    const QString ownLine = key + u'=';
    for (const QString& line : lines) {
        if (line.startsWith(ownLine))
            return line.mid(key.size() + 1);
    }
    for (const QString& line : lines) {
        if (line.contains(key))
            return line.mid(key.size() + 1);
    }
    return {};
}

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

using ScannedField = std::variant<long long, QByteArray>;

// Matches the NUL-terminated input against a template the way the C library's formatted scan
// does: a run of white space in the template matches any run of white space in the input, none
// included; %d reads a decimal int, %x a hexadecimal unsigned int (an optional "0x" before
// it), %Ns up to N bytes without white space; any other character must match exactly. Returns
// the fields read up to the first mismatch. A number beyond its type is a mismatch, where the
// C library's behaviour would be undefined.
std::vector<ScannedField> scanTemplate(const char* input, std::string_view pattern)
{
    std::vector<ScannedField> fields;
    const char* in = input;
    const auto skipBlanks = [&in] {
        while (isBlank(*in))
            ++in;
    };
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        const char p = pattern[at];
        if (isBlank(p)) {
            skipBlanks();
            continue;
        }
        if (p != '%') {
            if (*in != p)
                return fields;
            ++in;
            continue;
        }
        std::size_t width = 0;
        while (++at < pattern.size() && pattern[at] >= '0' && pattern[at] <= '9')
            width = width * 10 + static_cast<std::size_t>(pattern[at] - '0');
        const char conversion = at < pattern.size() ? pattern[at] : '\0';
        skipBlanks();
        if (conversion == 's') {
            const char* start = in;
            while (*in != '\0' && !isBlank(*in) &&
                   (width == 0 || static_cast<std::size_t>(in - start) < width))
                ++in;
            if (in == start)
                return fields;
            fields.emplace_back(QByteArray(start, in - start));
            continue;
        }
        const bool negative = *in == '-';
        if (*in == '-' || *in == '+')
            ++in;
        const int base = conversion == 'x' ? 16 : 10;
        if (base == 16 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X') && isHexDigit(in[2]))
            in += 2;
        unsigned long long magnitude = 0;
        const char* end = in;
        while (*end != '\0' && (base == 16 ? isHexDigit(*end) : (*end >= '0' && *end <= '9')))
            ++end;
        const auto [stop, error] = std::from_chars(in, end, magnitude, base);
        if (error != std::errc() || stop == in)
            return fields;
        in = stop;
        if (base == 10) {
            const unsigned long long limit =
                negative ? static_cast<unsigned long long>(INT_MAX) + 1 : INT_MAX;
            if (magnitude > limit)
                return fields;
            fields.emplace_back(negative ? -static_cast<long long>(magnitude)
                                         : static_cast<long long>(magnitude));
        } else {
            if (magnitude > UINT_MAX)
                return fields;
            // A sign before a hexadecimal number negates it modulo 2^32, as the C library does.
            const unsigned value = static_cast<unsigned>(magnitude);
            fields.emplace_back(static_cast<long long>(negative ? 0u - value : value));
        }
    }
    return fields;
}

} // namespace

UartReply matchUartReply(const ReplyBuffer& reply)
{
    const std::vector<ScannedField> fields = scanTemplate(
        reply.data(), "get uart\r\n\r\nBaudrate=%d\r\nFlow=%x\r\nMode=0x0\r\nCmd_GPIO=0");
    UartReply result;
    if (fields.size() >= 1)
        result.baudrate = static_cast<int>(std::get<long long>(fields[0]));
    if (fields.size() >= 2)
        result.flow = static_cast<unsigned>(std::get<long long>(fields[1]));
    return result;
}

std::optional<QByteArray> matchMacReply(const ReplyBuffer& reply)
{
    const std::vector<ScannedField> fields =
        scanTemplate(reply.data(), "get mac\r\n\r\nMac Addr=%19s");
    if (fields.empty())
        return std::nullopt;
    return std::get<QByteArray>(fields[0]);
}
