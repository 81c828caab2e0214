#include "discovery/heartbeatlistener.h"

#include "discovery/heartbeatreceiver.h"

#include <QByteArray>
#include <QStringList>
#include <algorithm>
#include <chrono>

namespace {

constexpr int EmptyPollLimit = 20;

} // namespace

QString heartbeatVersion(QByteArrayView datagram, const LocaleCharset& charset)
{
    QByteArray bytes(datagram.data(), datagram.size());
    bytes.replace('\0', ' ');
    const qsizetype marker = bytes.indexOf("Ver");
    if (marker < 0)
        return {};
    const QStringList tokens =
        charset.decode(QByteArrayView(bytes).sliced(marker)).split(u' ', Qt::SkipEmptyParts);
    if (tokens.size() < 2)
        return {};
    const qsizetype comma = tokens[1].indexOf(u',');
    return comma < 0 ? QString() : tokens[1].left(comma);
}

std::optional<QList<HeardDevice>> listenForHeartbeats(bool wantVersions,
                                                      const LocaleCharset& charset,
                                                      const Timing& timing, std::uint16_t port,
                                                      const ListenLimits& limits)
{
    QList<HeardDevice> heard;
    HeartbeatReceiver receiver(port, charset, wantVersions);
    if (receiver.portTaken())
        return std::nullopt;
    if (!receiver.listening())
        return heard;

    int emptyPolls = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + limits.duration.value_or(milliseconds{});
    const auto listening = [&] {
        if (limits.maxSenders > 0 && heard.size() >= limits.maxSenders)
            return false;
        if (limits.expected > 0 && heard.size() >= limits.expected)
            return false;
        if (limits.duration)
            return std::chrono::steady_clock::now() < deadline;
        return emptyPolls < EmptyPollLimit;
    };
    while (listening()) {
        milliseconds wait{0};
        if (limits.waitsForData()) {
            wait = timing.heartbeatPollPause;
            if (limits.duration) {
                wait = std::min(wait, std::chrono::ceil<milliseconds>(
                                          deadline - std::chrono::steady_clock::now()));
            }
            wait = std::max(wait, milliseconds{0});
        }
        const std::optional<ReceivedHeartbeat> heartbeat = receiver.next(wait);
        if (!heartbeat) {
            ++emptyPolls;
            if (!limits.waitsForData())
                pauseFor(timing.heartbeatPollPause);
            continue;
        }
        const bool known =
            std::any_of(heard.cbegin(), heard.cend(), [&](const HeardDevice& device) {
                return device.address == heartbeat->address;
            });
        if (!known) {
            heard.append({heartbeat->address, heartbeat->version});
            if (limits.newSender)
                limits.newSender(heard.back());
            if (limits.heard)
                limits.heard(heard.size());
        }
    }
    return heard;
}
