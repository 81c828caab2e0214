#include "cli/exportermetrics.h"

#include "cli/session.h"
#include "link/adaptername.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One heartbeat that reaches the PC twice, over two interfaces, is no interval.
constexpr std::chrono::milliseconds ShortestGap{1};

double seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

QByteArray number(double value)
{
    if (std::isnan(value))
        return QByteArrayLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("+Inf") : QByteArrayLiteral("-Inf");
    // Whole numbers as integers; the rest with enough digits for a Unix time in milliseconds.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QByteArray::number(static_cast<qint64>(value));
    return QByteArray::number(value, 'g', 15);
}

} // namespace

QByteArray escapedLabelValue(const QString& value)
{
    QByteArray escaped;
    const QByteArray utf8 = value.toUtf8();
    escaped.reserve(utf8.size());
    for (const char byte : utf8) {
        if (byte == '\\')
            escaped += "\\\\";
        else if (byte == '"')
            escaped += "\\\"";
        else if (byte == '\n')
            escaped += "\\n";
        else
            escaped += byte;
    }
    return escaped;
}

void MetricsText::family(const char* name, const char* type, const char* help)
{
    written += QByteArrayLiteral("# HELP ") + name + ' ' + help + '\n';
    written += QByteArrayLiteral("# TYPE ") + name + ' ' + type + '\n';
}

void MetricsText::sample(const char* name, const Labels& labels, double value)
{
    written += name;
    if (!labels.isEmpty()) {
        written += '{';
        for (qsizetype index = 0; index < labels.size(); ++index) {
            if (index > 0)
                written += ',';
            written += labels[index].first.toLatin1() + "=\"" +
                       escapedLabelValue(labels[index].second) + '"';
        }
        written += '}';
    }
    written += ' ' + number(value) + '\n';
}

bool AdapterBook::heard(const QString& address, const QString& version, Clock::time_point when,
                        double unixTime)
{
    auto found = adapters.find(address);
    if (found == adapters.end()) {
        Adapter adapter;
        adapter.version = version;
        adapter.last = when;
        adapter.lastUnixTime = unixTime;
        adapter.heartbeats = 1;
        adapter.identifying = true;
        adapters.emplace(address, std::move(adapter));
        return true;
    }
    Adapter& adapter = found->second;
    const bool cameBack = when - adapter.last >= SilentIntervals * intervalOf(adapter);
    if (const auto gap = when - adapter.last; gap >= ShortestGap) {
        adapter.gaps.push_back(gap);
        if (adapter.gaps.size() > RememberedGaps)
            adapter.gaps.pop_front();
    }
    adapter.last = std::max(adapter.last, when);
    adapter.lastUnixTime = std::max(adapter.lastUnixTime, unixTime);
    ++adapter.heartbeats;
    const bool changed = adapter.version != version;
    adapter.version = version;
    const bool retry =
        !adapter.identity && adapter.failedAt && when - *adapter.failedAt >= IdentifyRetry;
    if (!changed && !cameBack && !retry)
        return false;
    if (adapter.identifying) {
        adapter.again = adapter.again || changed || cameBack;
        return false;
    }
    adapter.identifying = true;
    return true;
}

bool AdapterBook::identified(const QString& address, const std::optional<DeviceEntry>& entry,
                             Clock::time_point now)
{
    const auto found = adapters.find(address);
    if (found == adapters.end())
        return false;
    Adapter& adapter = found->second;
    if (entry) {
        adapter.identity = entry;
        adapter.failedAt.reset();
        const QString mac = normalisedMac(entry->mac);
        for (auto other = adapters.begin(); other != adapters.end();) {
            const bool moved = other->first != address && other->second.identity &&
                               !mac.isEmpty() && normalisedMac(other->second.identity->mac) == mac;
            other = moved ? adapters.erase(other) : std::next(other);
        }
    } else {
        adapter.failedAt = now;
    }
    Adapter& same = adapters.at(address);
    if (same.again) {
        same.again = false;
        return true;
    }
    same.identifying = false;
    return false;
}

QString AdapterBook::versionOf(const QString& address) const
{
    const auto found = adapters.find(address);
    return found == adapters.end() ? QString() : found->second.version;
}

std::optional<QString> AdapterBook::addressOf(const QString& nameOrMac) const
{
    const QString mac = normalisedMac(nameOrMac);
    for (const auto& [address, adapter] : adapters) {
        if (!adapter.identity)
            continue;
        if (mac.isEmpty() ? adapter.identity->name.compare(nameOrMac, Qt::CaseInsensitive) == 0
                          : normalisedMac(adapter.identity->mac) == mac) {
            return address;
        }
    }
    return std::nullopt;
}

void AdapterBook::render(MetricsText& metrics, Clock::time_point now) const
{
    // The MAC address is empty until the adapter has been identified.
    const auto labels = [](const QString& address, const Adapter& adapter) {
        return MetricsText::Labels{
            {QStringLiteral("address"), address},
            {QStringLiteral("mac"), adapter.identity ? adapter.identity->mac : QString()}};
    };
    metrics.family("kovsl47_adapters", "gauge", "How many adapters the exporter knows.");
    metrics.sample("kovsl47_adapters", static_cast<double>(adapters.size()));

    metrics.family("kovsl47_adapter_up", "gauge",
                   "1 while the adapter's last heartbeat is younger than three of its usual "
                   "intervals, 0 after.");
    for (const auto& [address, adapter] : adapters) {
        const bool up = now - adapter.last < SilentIntervals * intervalOf(adapter);
        metrics.sample("kovsl47_adapter_up", labels(address, adapter), up ? 1 : 0);
    }
    metrics.family("kovsl47_adapter_last_heartbeat_timestamp_seconds", "gauge",
                   "When the adapter's last heartbeat arrived, in Unix time.");
    for (const auto& [address, adapter] : adapters) {
        metrics.sample("kovsl47_adapter_last_heartbeat_timestamp_seconds", labels(address, adapter),
                       adapter.lastUnixTime);
    }
    metrics.family("kovsl47_adapter_heartbeats_total", "counter",
                   "The heartbeats received from the adapter.");
    for (const auto& [address, adapter] : adapters) {
        metrics.sample("kovsl47_adapter_heartbeats_total", labels(address, adapter),
                       static_cast<double>(adapter.heartbeats));
    }
    metrics.family("kovsl47_adapter_heartbeat_interval_seconds", "gauge",
                   "The adapter's usual interval between heartbeats: the median of its recent "
                   "gaps.");
    for (const auto& [address, adapter] : adapters) {
        metrics.sample("kovsl47_adapter_heartbeat_interval_seconds", labels(address, adapter),
                       seconds(intervalOf(adapter)));
    }
    metrics.family("kovsl47_adapter_info", "gauge",
                   "The adapter's name, firmware, MAC address and access mode, as identified.");
    for (const auto& [address, adapter] : adapters) {
        if (!adapter.identity)
            continue;
        const DeviceEntry& identity = *adapter.identity;
        metrics.sample("kovsl47_adapter_info",
                       {{QStringLiteral("address"), address},
                        {QStringLiteral("mac"), identity.mac},
                        {QStringLiteral("name"), identity.name},
                        {QStringLiteral("firmware"), adapter.version},
                        {QStringLiteral("mode"), accessModeKey(identity.accessMode)}},
                       1);
    }
}

// The median of the recent gaps, the longer of the middle two, as the watch of the heartbeats
// takes it: a lost heartbeat does not stretch it.
AdapterBook::Clock::duration AdapterBook::intervalOf(const Adapter& adapter) const
{
    if (adapter.gaps.empty())
        return fallback;
    std::vector<Clock::duration> sorted(adapter.gaps.cbegin(), adapter.gaps.cend());
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    return *middle;
}
