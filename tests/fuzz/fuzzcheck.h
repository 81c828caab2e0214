#pragma once

// What every fuzz target shares: the property check and the ways inputs become replies.

#include "link/replybuffer.h"
#include "platform/localecharset.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

// A property that must hold for every input. A broken one aborts like a crash, so that libFuzzer
// keeps the input and stops the run.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace fuzz {

// The buffer as one receive leaves it: at most ReceiveLimit bytes, the rest zero.
inline void receive(ReplyBuffer& reply, std::string_view bytes)
{
    reply.clear();
    std::memcpy(reply.data(), bytes.data(), std::min(bytes.size(), ReplyBuffer::ReceiveLimit));
}

// Replies are decoded in the character set of the locale; UTF-8 is the usual one.
inline const LocaleCharset& utf8()
{
    static const LocaleCharset charset(QByteArrayLiteral("UTF-8"));
    return charset;
}

// The reply text as the settings windows see it.
inline QString replyText(const ReplyBuffer& reply)
{
    return utf8().decode(reply.text());
}

// Bytes without the ones a reply line cannot carry (NUL ends the buffer, CR and LF end a line),
// made valid UTF-8, so that they decode to one text whatever surrounds them.
inline std::string lineText(std::string bytes, std::size_t limit)
{
    bytes.erase(std::remove_if(bytes.begin(), bytes.end(),
                               [](char c) { return c == '\0' || c == '\r' || c == '\n'; }),
                bytes.end());
    bytes.resize(std::min(bytes.size(), limit));
    return QString::fromUtf8(bytes).toStdString();
}

} // namespace fuzz
