#include "discovery/devicesearch.h"
#include "support/simulatedadapters.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <map>
#include <mutex>
#include <thread>

using simulator::Clock;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

namespace {

// One connection an adapter accepted, from its accept to the last line it received: the search
// sent that line before it closed the connection, so two spans of one identifying thread, one
// closed and the next opened, never overlap. A connection that received nothing is left out (the
// simulator's own check of its port as it starts).
struct Span
{
    Clock::time_point from;
    Clock::time_point to;
};

std::vector<Span> connectionSpans(const std::vector<simulator::Adapter*>& adapters)
{
    std::vector<Span> spans;
    for (const simulator::Adapter* adapter : adapters) {
        std::map<int, Span> byConnection;
        std::map<int, bool> received;
        for (const simulator::TranscriptEntry& entry : adapter->transcript()) {
            if (entry.direction == simulator::Direction::Connected) {
                byConnection[entry.connection] = {entry.when, entry.when};
            } else if (entry.direction == simulator::Direction::Received) {
                byConnection[entry.connection].to = entry.when;
                received[entry.connection] = true;
            }
        }
        for (const auto& [number, span] : byConnection) {
            if (received[number])
                spans.push_back(span);
        }
    }
    return spans;
}

int mostAtOnce(const std::vector<Span>& spans)
{
    std::vector<std::pair<Clock::time_point, int>> changes;
    for (const Span& span : spans) {
        changes.emplace_back(span.from, +1);
        changes.emplace_back(span.to, -1);
    }
    // At one instant an end counts before a start.
    std::sort(changes.begin(), changes.end());
    int open = 0;
    int most = 0;
    for (const auto& [when, change] : changes) {
        open += change;
        most = std::max(most, open);
    }
    return most;
}

Clock::time_point firstConnect(const std::vector<Span>& spans)
{
    Clock::time_point first = Clock::time_point::max();
    for (const Span& span : spans)
        first = std::min(first, span.from);
    return first;
}

simulator::Faults silentFaults()
{
    simulator::Faults silent;
    silent.noHeartbeats = true;
    return silent;
}

// The table of a PC whose neighbours take their time to answer.
class PausingNeighbourTable : public FixedNeighbourTable
{
public:
    void refresh(const QString& address, std::chrono::milliseconds wait) override
    {
        std::this_thread::sleep_for(pause);
        FixedNeighbourTable::refresh(address, wait);
    }

    std::chrono::milliseconds pause{0};
};

} // namespace

class ParallelSearchTest : public SimulatedAdapters
{
protected:
    ParallelSearchTest() { sendHeartbeatsTo(port); }

    DeviceSearch& search()
    {
        if (!searcher) {
            searcher = std::make_unique<DeviceSearch>(connection(), neighbours, port);
            searcher->setProgress([this](const SearchProgress& state) {
                const std::lock_guard lock(progressGuard);
                if (!seen.empty()) {
                    EXPECT_GE(state.identified, seen.back().identified);
                }
                if (!state.listening && listenEnded == Clock::time_point{})
                    listenEnded = Clock::now();
                const bool another = seen.empty() || state.heard > seen.back().heard;
                seen.push_back(state);
                if (another && onHeard)
                    onHeard(state.heard);
            });
        }
        return *searcher;
    }

    // One adapter per address, the MAC text ending in the number of the address.
    simulator::Adapter& addNumbered(int host)
    {
        simulator::AdapterConfig config = adapterAt("127.0.0." + std::to_string(host));
        char mac[32];
        std::snprintf(mac, sizeof mac, "02:4b:4f:00:01:%02x", host);
        config.mac = mac;
        return addAdapter(config);
    }

    static QString address(int host) { return QStringLiteral("127.0.0.%1").arg(host); }

    // The adapters of the hosts start silent and send heartbeats in the order given, each once
    // the one before it has been heard, so that the order heard is that one.
    void sendInTurn(const std::vector<int>& hosts)
    {
        for (int host : hosts) {
            if (!hasAdapter(host))
                addNumbered(host);
        }
        startInTurn(hosts);
    }
    // The same with the silent adapters added already.
    void startInTurn(const std::vector<int>& hosts)
    {
        turns = hosts;
        for (int host : hosts)
            adapterOf(host).setFaults(silentFaults());
        start();
        onHeard = [this](qsizetype heard) {
            if (heard < static_cast<qsizetype>(turns.size()))
                sending(turns[static_cast<std::size_t>(heard)]);
        };
        sending(turns.front());
    }

    void sending(int host) { adapterOf(host).setFaults({}); }

    simulator::Adapter* findAdapter(int host) const
    {
        if (!simulated)
            return nullptr;
        for (simulator::Adapter* adapter : simulated->adapters()) {
            if (adapter->address() == "127.0.0." + std::to_string(host))
                return adapter;
        }
        return nullptr;
    }
    bool hasAdapter(int host) const { return findAdapter(host) != nullptr; }
    simulator::Adapter& adapterOf(int host)
    {
        if (simulator::Adapter* adapter = findAdapter(host))
            return *adapter;
        throw std::runtime_error("no adapter at that host");
    }

    const std::uint16_t port = freeUdpPort();
    PausingNeighbourTable neighbours;
    std::unique_ptr<DeviceSearch> searcher;
    std::mutex progressGuard;
    std::vector<SearchProgress> seen;
    Clock::time_point listenEnded;
    std::function<void(qsizetype heard)> onHeard;
    std::vector<int> turns;
};

TEST_F(ParallelSearchTest, rowsKeepTheOrderTheAdaptersWereFirstHeardIn)
{
    const std::vector<int> order = {9, 2, 15, 4, 11, 6, 17, 3, 13, 8, 16, 5, 10, 14, 7, 12};
    // The first ones heard are locked, and the neighbour table is slow to name them: their
    // identifications end after later ones'.
    neighbours.pause = std::chrono::milliseconds(300);
    for (int host : {9, 2, 15, 4}) {
        addNumbered(host).setPassword("secret");
        neighbours.entries[address(host)] =
            QStringLiteral("02:00:5e:10:34:%1").arg(host, 2, 16, QChar(u'0'));
    }
    sendInTurn(order);
    ListenLimits limits;
    limits.expected = static_cast<int>(order.size());

    const SearchResult result = search().search(limits);

    QStringList listed;
    for (const DeviceEntry& row : result.devices) {
        listed.append(row.address);
        EXPECT_EQ(row.name, QStringLiteral("DaVad-UZA-%1")
                                .arg(row.address.section(u'.', 3).toInt(), 2, 16, QChar(u'0')));
    }
    QStringList heard;
    for (int host : order)
        heard.append(address(host));
    EXPECT_EQ(listed, heard);
    EXPECT_THAT(result.unidentified, IsEmpty());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().identified, 16);
    EXPECT_EQ(seen.back().heard, 16);
    EXPECT_FALSE(seen.back().listening);
}

// How many identifications run at once, and whether they start while the listen goes on.
struct OrderCase
{
    const char* name;
    bool oneAtATime;
    int jobs;
    int mostAtOnce;
    bool startsWhileListening;
};

class ParallelSearchOrderTest : public ParallelSearchTest,
                                public testing::WithParamInterface<OrderCase>
{};

TEST_P(ParallelSearchOrderTest, identificationsRunSideBySideUpToTheLimit)
{
    const OrderCase& order = GetParam();
    for (int host = 2; host < 18; ++host)
        addNumbered(host);
    start();
    search().setOneAtATime(order.oneAtATime);
    search().setJobs(order.jobs);

    const SearchResult result = search().search();

    EXPECT_EQ(result.devices.size(), 16);
    EXPECT_THAT(result.unidentified, IsEmpty());
    const std::vector<Span> spans = connectionSpans(simulated->adapters());
    EXPECT_EQ(spans.size(), 16u);
    EXPECT_EQ(mostAtOnce(spans), order.mostAtOnce);
    ASSERT_NE(listenEnded, Clock::time_point{});
    EXPECT_EQ(firstConnect(spans) < listenEnded, order.startsWhileListening);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().identified, 16);
    EXPECT_EQ(seen.back().heard, 16);
}

INSTANTIATE_TEST_SUITE_P(, ParallelSearchOrderTest,
                         testing::Values(OrderCase{"eightAtOnce", false, 8, 8, true},
                                         OrderCase{"threeAtOnce", false, 3, 3, true},
                                         OrderCase{"oneAtATime", true, 8, 1, false}),
                         [](const testing::TestParamInfo<OrderCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ParallelSearchTest, lockedAndSilentAdaptersAreReportedAsOneAtATime)
{
    addNumbered(2);
    addNumbered(3).setPassword("secret");
    addNumbered(4).setPassword("secret"); // not in the neighbour table
    simulator::Faults refusing;
    refusing.refuseTcp = true;
    addNumbered(5).setFaults(refusing);
    simulator::Faults garbled;
    garbled.garbage = true;
    addNumbered(6).setFaults(garbled);
    start();
    neighbours.entries[address(3)] = QStringLiteral("02:00:5e:10:34:c7");

    for (const bool oneAtATime : {false, true}) {
        SCOPED_TRACE(oneAtATime ? "one at a time" : "side by side");
        seen.clear();
        // A password the connection knew is not tried on any adapter.
        connection().setPassword(QStringLiteral("secret"));
        search().setOneAtATime(oneAtATime);

        const SearchResult result = search().search();

        QStringList names;
        for (const DeviceEntry& row : result.devices)
            names.append(row.name + u' ' + row.address);
        EXPECT_THAT(names, UnorderedElementsAre(QStringLiteral("DaVad-UZA-02 127.0.0.2"),
                                                QStringLiteral("DaVad-UZA-c7 127.0.0.3")));
        EXPECT_THAT(result.unidentified, UnorderedElementsAre(address(4), address(5), address(6)));
        EXPECT_THAT(result.report.commandModeNotSent, IsEmpty());
        EXPECT_FALSE(result.report.heartbeatPortTaken);
        EXPECT_FALSE(result.report.stoppedAtListSize);
        for (const int locked : {3, 4}) {
            for (const std::string& line : receivedTexts(adapterOf(locked)))
                EXPECT_NE(line, "secret");
        }
    }
    EXPECT_THAT(dialogs.events(), IsEmpty());
}

TEST_F(ParallelSearchTest, movedAdapterIsFoundAmongManyAskedSideBySide)
{
    for (int host = 2; host < 12; ++host)
        addNumbered(host);
    addNumbered(20);
    addNumbered(21).setPassword("secret");
    start();

    const MacSearchResult found = search().findDeviceByMac(QStringLiteral("02:4b:4f:00:01:14"));

    EXPECT_EQ(found.address, address(20));
    EXPECT_GT(mostAtOnce(connectionSpans(simulated->adapters())), 1);
    // The locked one is passed by without a prompt.
    EXPECT_THAT(receivedTexts(adapterOf(21)), IsEmpty());
    EXPECT_THAT(dialogs.events(), IsEmpty());
}

TEST_F(ParallelSearchTest, ofTwoAdaptersWithTheMacTheOneHeardLastWins)
{
    simulator::AdapterConfig twin = adapterAt("127.0.0.2");
    twin.mac = "02:4b:4f:00:01:03";
    addAdapter(twin);
    addNumbered(3);
    // 127.0.0.3 is heard first, then 127.0.0.2 with the same MAC.
    startInTurn({3, 2});

    const MacSearchResult found = search().findDeviceByMac(QStringLiteral("02:4b:4f:00:01:03"));

    EXPECT_EQ(found.address, address(2));
}
