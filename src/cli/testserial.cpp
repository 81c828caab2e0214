#include "cli/adaptercommand.h"
#include "cli/commands.h"
#include "cli/exitcode.h"
#include "cli/outcomereport.h"
#include "cli/utils.h"
#include "link/dataconnection.h"
#include "settings/serialsettings.h"

#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The pattern is a run of frames: a start byte, the frame's number (four bytes, least significant
// first) and eleven bytes drawn from the run's seed and that number. A frame that comes back
// exactly as sent is placed by its number; whatever lies between two placed frames is set against
// the frames that should have been there, which tells lost, corrupted and duplicated bytes apart.
constexpr qsizetype FrameSize = 16;
constexpr unsigned char FrameStart = 0xa5;
constexpr int DefaultBytes = 32768; // about 3 s at 115200 baud
constexpr int MostBytes = 100'000'000;
// Bytes in flight at most: half of the adapter's 4096-byte buffer, so that neither way overruns
// however the adapter frames what comes back.
constexpr qsizetype Window = 2048;
constexpr qsizetype ProbeSize = 8;
constexpr int ProbeCount = 50;
constexpr unsigned char ProbeStart = 0xc3;
constexpr std::chrono::milliseconds NothingBack{2000};
// Once every frame is back, a little longer for a duplicate that trails.
constexpr std::chrono::milliseconds Settle{100};
constexpr std::chrono::milliseconds DrainQuiet{50};
constexpr std::chrono::milliseconds DrainLongest{1000};

quint64 mixed(quint64 value)
{
    value += 0x9e3779b97f4a7c15ULL;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

// Every frame starts with FrameStart, never "$": a pause in the stream must not let the module
// take the bytes that follow for "$$$".
QByteArray pattern(qsizetype frames, quint32 seed)
{
    QByteArray bytes;
    bytes.reserve(frames * FrameSize);
    for (qsizetype number = 0; number < frames; ++number) {
        const auto value = static_cast<quint32>(number);
        bytes.append(static_cast<char>(FrameStart));
        for (int shift = 0; shift < 32; shift += 8)
            bytes.append(static_cast<char>((value >> shift) & 0xff));
        quint64 drawn = mixed((static_cast<quint64>(seed) << 32) | value);
        for (qsizetype at = 5; at < FrameSize; ++at) {
            if (at == 13)
                drawn = mixed(drawn);
            bytes.append(static_cast<char>(drawn & 0xff));
            drawn >>= 8;
        }
    }
    return bytes;
}

struct Counts
{
    qint64 lost = 0;
    qint64 corrupted = 0;
    qint64 duplicated = 0;

    bool clean() const { return lost == 0 && corrupted == 0 && duplicated == 0; }
};

// Larger gaps than this many byte pairs are set against each other byte for byte only.
constexpr qsizetype LongestAlignment = 4'000'000;

struct Alignment
{
    qint64 cost = 0;
    Counts counts;
};

// Sets what came back against the expected bytes that should have filled its place: the fewest
// bytes lost, corrupted and duplicated that turn the one into the other.
void countGap(QByteArrayView expected, QByteArrayView got, Counts& counts)
{
    // Bytes that match from either end are in their place.
    qsizetype same = 0;
    while (same < expected.size() && same < got.size() && expected[same] == got[same])
        ++same;
    expected = expected.sliced(same);
    got = got.sliced(same);
    qsizetype sameAtEnd = 0;
    while (sameAtEnd < expected.size() && sameAtEnd < got.size() &&
           expected[expected.size() - 1 - sameAtEnd] == got[got.size() - 1 - sameAtEnd])
        ++sameAtEnd;
    expected.chop(sameAtEnd);
    got.chop(sameAtEnd);
    if (expected.isEmpty() || got.isEmpty() || expected.size() * got.size() > LongestAlignment) {
        const qsizetype shorter = std::min(expected.size(), got.size());
        for (qsizetype at = 0; at < shorter; ++at)
            counts.corrupted += expected[at] != got[at] ? 1 : 0;
        counts.lost += expected.size() - shorter;
        counts.duplicated += got.size() - shorter;
        return;
    }
    // The least edit, a corrupted byte costing as much as a lost or a duplicated one.
    std::vector<Alignment> previous(static_cast<std::size_t>(got.size() + 1));
    std::vector<Alignment> row(previous.size());
    for (qsizetype j = 1; j <= got.size(); ++j) {
        previous[j] = previous[j - 1];
        ++previous[j].cost;
        ++previous[j].counts.duplicated;
    }
    for (qsizetype i = 1; i <= expected.size(); ++i) {
        row[0] = previous[0];
        ++row[0].cost;
        ++row[0].counts.lost;
        for (qsizetype j = 1; j <= got.size(); ++j) {
            Alignment best = previous[j - 1];
            if (expected[i - 1] != got[j - 1]) {
                ++best.cost;
                ++best.counts.corrupted;
            }
            if (previous[j].cost + 1 < best.cost) {
                best = previous[j];
                ++best.cost;
                ++best.counts.lost;
            }
            if (row[j - 1].cost + 1 < best.cost) {
                best = row[j - 1];
                ++best.cost;
                ++best.counts.duplicated;
            }
            row[j] = best;
        }
        std::swap(previous, row);
    }
    const Counts& found = previous[static_cast<std::size_t>(got.size())].counts;
    counts.lost += found.lost;
    counts.corrupted += found.corrupted;
    counts.duplicated += found.duplicated;
}

// Places the received bytes frame by frame as they come.
class Checker
{
public:
    explicit Checker(const QByteArray& sent) : sent(sent), frames(sent.size() / FrameSize) {}

    void take(const QByteArray& bytes)
    {
        received.append(bytes);
        scan(false);
    }
    // The counts once nothing more comes, of the first bytes of the pattern that went out.
    Counts finish(qsizetype sentSoFar)
    {
        scan(true);
        countGap(QByteArrayView(sent).first(sentSoFar).sliced(
                     std::min(sentSoFar, (last + 1) * FrameSize)),
                 QByteArrayView(received).sliced(gapStart), counts);
        return counts;
    }
    // The bytes of the pattern up to the last frame back: none of them is in flight any more.
    qsizetype settled() const { return (last + 1) * FrameSize; }

private:
    std::optional<qsizetype> frameAt(qsizetype at) const
    {
        if (received.size() - at < FrameSize ||
            static_cast<unsigned char>(received[at]) != FrameStart)
            return std::nullopt;
        quint32 number = 0;
        for (int index = 0; index < 4; ++index)
            number |= static_cast<quint32>(static_cast<unsigned char>(received[at + 1 + index]))
                      << (8 * index);
        if (number >= static_cast<quint64>(frames) ||
            std::memcmp(received.constData() + at, sent.constData() + number * FrameSize,
                        FrameSize) != 0)
            return std::nullopt;
        return static_cast<qsizetype>(number);
    }

    void scan(bool final)
    {
        while (position < received.size() && (final || received.size() - position >= FrameSize)) {
            const std::optional<qsizetype> number = frameAt(position);
            // A frame again, or one from before the last placed, is part of the gap.
            if (!number || *number <= last) {
                ++position;
                continue;
            }
            countGap(QByteArrayView(sent).sliced((last + 1) * FrameSize,
                                                 (*number - last - 1) * FrameSize),
                     QByteArrayView(received).sliced(gapStart, position - gapStart), counts);
            last = *number;
            position += FrameSize;
            gapStart = position;
        }
    }

    const QByteArray& sent;
    const qsizetype frames;
    QByteArray received;
    qsizetype position = 0;
    qsizetype gapStart = 0;
    qsizetype last = -1; // the last frame placed
    Counts counts;
};

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank =
        static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

double millisecondsOf(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

QString parityName(Serial::Parity parity)
{
    switch (parity) {
    case Serial::EvenParity:
        return QStringLiteral("even");
    case Serial::OddParity:
        return QStringLiteral("odd");
    case Serial::NoParity:
        break;
    }
    return QStringLiteral("none");
}

struct Run
{
    Counts counts;
    qint64 sent = 0;
    qint64 received = 0;
    bool dropped = false;
    bool nothingBack = false;
    std::vector<double> roundTrips; // ms
    double throughput = 0;          // bytes/s
};

class TestSerial : public AdapterCommand
{
public:
    TestSerial()
    {
        name = QStringLiteral("test-serial");
        description = TextId::CliTestSerialDescription;
        positionalSyntax = QStringLiteral("ADAPTER");
        minimumPositionals = maximumPositionals = 1;
        options = {bytesOption};
    }

private:
    const QCommandLineOption bytesOption{
        QStringLiteral("bytes"), Utils::cliText(TextId::CliOptionBytes), QStringLiteral("N")};
    qsizetype frames = 0;

    int prepare(Session&, const QCommandLineParser& parser) override
    {
        // The pattern and what comes back are held whole, to be set against each other.
        const std::optional<int> bytes =
            numberOption(parser, bytesOption, 1, MostBytes, DefaultBytes);
        if (!bytes)
            return ExitUsage;
        // Whole frames: the last one is placed by its number like every other.
        frames = (*bytes + FrameSize - 1) / FrameSize;
        return ExitDone;
    }

    int executeAt(Session& session, const ResolvedAdapter& adapter,
                  const QCommandLineParser&) override
    {
        // The rate the bytes can move at; nothing is changed.
        const ConfigurationRead read =
            readConfiguration(session.connection(), adapter.address, {SettingsQuery::SerialLine});
        if (const int failed = reportRead(read, session.dialogs()); failed != ExitDone)
            return failed;
        const SerialLine line = serialLineOf(read.configuration);
        const int bitsPerByte = line.parity == Serial::NoParity ? 10 : 11;
        const double lineRate = static_cast<double>(line.baudRate) / bitsPerByte;

        DataConnection data(session.connection());
        if (const LinkResult opened = data.open(adapter.address); opened != Link::Success) {
            Outcome outcome;
            outcome.failedStep = FailedStep::Open;
            outcome.link = opened;
            outcome.openFailure = data.lastOpenFailure();
            return reportOutcome(outcome, session.dialogs());
        }
        drain(data);

        const auto seed = static_cast<quint32>(std::random_device{}());
        const QByteArray sent = pattern(frames, seed);
        Run run;
        probe(data, seed, run);
        if (run.nothingBack) {
            Utils::tell(Utils::cliText(TextId::CliTestSerialNoLoopback).arg(adapterLabel(adapter)));
            return ExitNotFound;
        }
        stream(data, sent, run);
        if (run.dropped)
            Utils::tell(TextId::CliTestSerialDropped);

        const double p50 = percentile(run.roundTrips, 0.5);
        const double p99 = percentile(run.roundTrips, 0.99);
        const double share = lineRate > 0 ? run.throughput / lineRate : 0;
        if (json) {
            Utils::printJson(QJsonObject{
                {QStringLiteral("address"), adapter.address},
                {QStringLiteral("baud"), line.baudRate},
                {QStringLiteral("parity"), parityName(line.parity)},
                {QStringLiteral("bits_per_byte"), bitsPerByte},
                {QStringLiteral("seed"), static_cast<qint64>(seed)},
                {QStringLiteral("bytes_sent"), run.sent},
                {QStringLiteral("bytes_received"), run.received},
                {QStringLiteral("lost"), run.counts.lost},
                {QStringLiteral("corrupted"), run.counts.corrupted},
                {QStringLiteral("duplicated"), run.counts.duplicated},
                {QStringLiteral("line_rate"), lineRate},
                {QStringLiteral("throughput"), run.throughput},
                {QStringLiteral("throughput_share"), share},
                {QStringLiteral("round_trip_ms"),
                 QJsonObject{{QStringLiteral("probe_bytes"), static_cast<int>(ProbeSize)},
                             {QStringLiteral("probes"), static_cast<int>(run.roundTrips.size())},
                             {QStringLiteral("p50"), p50},
                             {QStringLiteral("p99"), p99}}},
                {QStringLiteral("passed"), run.counts.clean() && !run.dropped},
            });
        } else {
            Utils::out() << Utils::cliText(TextId::CliTestSerialSummary)
                                .arg(adapterLabel(adapter))
                                .arg(line.baudRate)
                                .arg(bitsPerByte)
                                .arg(run.sent)
                                .arg(run.received)
                         << '\n'
                         << Utils::cliText(TextId::CliTestSerialErrors)
                                .arg(run.counts.lost)
                                .arg(run.counts.corrupted)
                                .arg(run.counts.duplicated)
                         << '\n'
                         << Utils::cliText(TextId::CliTestSerialThroughput)
                                .arg(std::lround(run.throughput))
                                .arg(share * 100, 0, 'f', 1)
                                .arg(std::lround(lineRate))
                         << '\n'
                         << Utils::cliText(TextId::CliTestSerialRoundTrip)
                                .arg(ProbeSize)
                                .arg(p50, 0, 'f', 2)
                                .arg(p99, 0, 'f', 2)
                                .arg(run.roundTrips.size())
                         << '\n'
                         << Qt::flush;
        }
        if (run.counts.clean() && !run.dropped)
            return ExitDone;
        Utils::tell(TextId::CliTestSerialFailed);
        return ExitAdapterFailed;
    }

    // Takes what the adapter still held for a client from before, so that it is not counted.
    static void drain(DataConnection& data)
    {
        const Clock::time_point end = Clock::now() + DrainLongest;
        QByteArray stale;
        while (Clock::now() < end && data.receive(DrainQuiet, stale) == Link::Success)
            stale.clear();
    }

    // Times small probes one at a time, from the send to the return of their last byte.
    static void probe(DataConnection& data, quint32 seed, Run& run)
    {
        for (int index = 0; index < ProbeCount; ++index) {
            QByteArray sent(1, static_cast<char>(ProbeStart));
            sent.append(static_cast<char>(index));
            quint64 drawn = mixed(~static_cast<quint64>(seed) + static_cast<quint64>(index));
            while (sent.size() < ProbeSize) {
                sent.append(static_cast<char>(drawn & 0xff));
                drawn >>= 8;
            }
            const Clock::time_point start = Clock::now();
            if (data.send(sent) != Link::Success) {
                run.dropped = true;
                return;
            }
            run.sent += sent.size();
            QByteArray back;
            Clock::time_point lastByte = start;
            while (back.size() < ProbeSize) {
                const auto left =
                    std::chrono::ceil<milliseconds>(start + NothingBack - Clock::now());
                if (left.count() <= 0)
                    break;
                const LinkResult result = data.receive(left, back);
                if (result == Link::PeerClosed || result == Link::Failure) {
                    run.dropped = true;
                    break;
                }
                lastByte = Clock::now();
            }
            run.received += back.size();
            if (back.isEmpty() && index == 0 && !run.dropped) {
                run.nothingBack = true;
                return;
            }
            countGap(sent, back, run.counts);
            if (back.size() < ProbeSize)
                return; // the line is not carrying all of it: the stream shows what it does
            run.roundTrips.push_back(millisecondsOf(lastByte - start));
        }
    }

    // Sends the pattern in whole frames, never more in flight than the window, while it receives
    // what comes back.
    static void stream(DataConnection& data, const QByteArray& sent, Run& run)
    {
        Checker checker(sent);
        qsizetype done = 0;
        qint64 received = 0;
        qint64 firstPart = 0;
        std::optional<Clock::time_point> firstBack;
        Clock::time_point lastBack = Clock::now();
        Clock::time_point lastHeard = Clock::now();
        for (;;) {
            qsizetype room = std::min(Window - (done - checker.settled()), sent.size() - done);
            room -= room % FrameSize;
            if (room > 0) {
                if (data.send(QByteArrayView(sent).sliced(done, room)) != Link::Success) {
                    run.dropped = !data.isOpen();
                    break;
                }
                done += room;
            }
            const Clock::time_point now = Clock::now();
            const bool allBack = done == sent.size() && checker.settled() == sent.size();
            const Clock::time_point until = allBack ? lastHeard + Settle : lastHeard + NothingBack;
            if (now >= until)
                break;
            // While the window has room the loop comes straight back to send.
            const milliseconds wait =
                room > 0 ? milliseconds(0) : std::chrono::ceil<milliseconds>(until - now);
            QByteArray back;
            const LinkResult result = data.receive(wait, back);
            if (result == Link::PeerClosed || result == Link::Failure) {
                run.dropped = true;
                break;
            }
            if (back.isEmpty())
                continue;
            lastHeard = lastBack = Clock::now();
            if (!firstBack) {
                firstBack = lastBack;
                firstPart = back.size();
            }
            received += back.size();
            checker.take(back);
        }
        // The rate from the first part back to the last: the line, without the time to fill it.
        if (firstBack && lastBack > *firstBack)
            run.throughput = static_cast<double>(received - firstPart) /
                             std::chrono::duration<double>(lastBack - *firstBack).count();
        run.sent += done;
        run.received += received;
        const Counts counts = checker.finish(done);
        run.counts.lost += counts.lost;
        run.counts.corrupted += counts.corrupted;
        run.counts.duplicated += counts.duplicated;
    }
};

} // namespace

std::unique_ptr<Command> makeTestSerialCommand()
{
    return std::make_unique<TestSerial>();
}
