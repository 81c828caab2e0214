#pragma once

#include "discovery/devicelist.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <utility>

// The Prometheus text format (version 0.0.4): each family once, with its HELP and TYPE lines
// before its samples.
class MetricsText
{
public:
    using Labels = QList<std::pair<QString, QString>>;

    void family(const char* name, const char* type, const char* help);
    void sample(const char* name, const Labels& labels, double value);
    void sample(const char* name, double value) { sample(name, {}, value); }

    const QByteArray& text() const { return written; }

private:
    QByteArray written;
};

// A label value as the text format wants it: backslash, double quote and line feed escaped.
QByteArray escapedLabelValue(const QString& value);

// What the exporter knows of the adapters from their heartbeats and their one identification
// each. The caller gives every time and holds the lock: the book runs on any clock, a test's
// included.
class AdapterBook
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int SilentIntervals = 3;
    static constexpr int RememberedGaps = 8;
    // An adapter that could not be identified is tried again at its first heartbeat after this.
    static constexpr std::chrono::seconds IdentifyRetry{30};

    explicit AdapterBook(std::chrono::milliseconds fallbackInterval) : fallback(fallbackInterval) {}

    // A heartbeat from the address at the time (unixTime: the same moment as Unix time). True
    // when the adapter is to be identified now: it is new, its heartbeat carries another
    // version, it comes back after a silence, or its last identification failed a while ago.
    bool heard(const QString& address, const QString& version, Clock::time_point when,
               double unixTime);
    // How the identification the book asked for ended; true when it is to be made again at
    // once, because the adapter changed while it ran. An adapter whose MAC address was known at
    // another address has moved: the old address is forgotten.
    bool identified(const QString& address, const std::optional<DeviceEntry>& entry,
                    Clock::time_point now);

    // The version of the adapter's last heartbeat.
    QString versionOf(const QString& address) const;
    // The address of the identified adapter with this name (any case) or MAC address.
    std::optional<QString> addressOf(const QString& nameOrMac) const;

    // The series of the heartbeats; the exporter's own series are the caller's.
    void render(MetricsText& metrics, Clock::time_point now) const;

    qsizetype size() const { return static_cast<qsizetype>(adapters.size()); }

private:
    struct Adapter
    {
        QString version;
        Clock::time_point last;
        double lastUnixTime = 0;
        std::deque<Clock::duration> gaps; // the newest last
        quint64 heartbeats = 0;
        std::optional<DeviceEntry> identity;
        bool identifying = false;
        bool again = false; // it changed while it was being identified
        std::optional<Clock::time_point> failedAt;
    };

    Clock::duration intervalOf(const Adapter& adapter) const;

    std::chrono::milliseconds fallback;
    std::map<QString, Adapter> adapters; // by address
};
