#include "discovery/devicesearch.h"

#include "discovery/devicegate.h"
#include "link/adaptername.h"
#include "link/deviceprobes.h"
#include "link/replyparsing.h"
#include "link/selecteddevice.h"
#include "link/userdialogs.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The identifying connections never ask: a locked adapter is named from the neighbour table.
class NoDialogs : public UserDialogs
{
public:
    std::optional<QString> askPassword() override { return std::nullopt; }
    void showDipSwitchWindow() override {}
};

// What one sender's identification gives, with what kept it from being asked.
template <typename Answer> struct Identified
{
    Answer answer;
    SearchReport report;
};

template <typename Answer> struct Pipelined
{
    std::optional<QList<HeardDevice>> heard; // nothing when the port could not be bound
    std::vector<Identified<Answer>> answers; // in the order heard
};

// Listens with the listen given and hands each sender to a worker the moment it is heard, up to
// jobs workers at once; a worker takes the next sender waiting when it is done with one. The
// workers are started as senders come, so a quiet network costs no thread.
template <typename Answer>
Pipelined<Answer>
identifyWhileListening(const std::function<std::optional<QList<HeardDevice>>(ListenLimits)>& listen,
                       const ListenLimits& limits, int jobs,
                       const std::function<Answer(const HeardDevice&, SearchReport&)>& work,
                       const DeviceSearch::ProgressCallback& progress)
{
    std::mutex mutex;
    std::condition_variable wake;
    QList<HeardDevice> heard;
    std::vector<std::optional<Identified<Answer>>> answers;
    std::deque<qsizetype> waiting;
    qsizetype identified = 0;
    int idleWorkers = 0;
    bool listening = true;
    std::vector<std::thread> workers;

    // With the lock held, so that the counts told never go back.
    const auto tell = [&] {
        if (progress)
            progress({identified, heard.size(), listening});
    };
    const auto worker = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            ++idleWorkers;
            wake.wait(lock, [&] { return !waiting.empty() || !listening; });
            --idleWorkers;
            if (waiting.empty())
                return;
            const qsizetype index = waiting.front();
            waiting.pop_front();
            const HeardDevice device = heard[index];
            lock.unlock();
            Identified<Answer> done;
            done.answer = work(device, done.report);
            lock.lock();
            answers[static_cast<std::size_t>(index)] = std::move(done);
            ++identified;
            tell();
        }
    };

    ListenLimits handing = limits;
    handing.newSender = [&](const HeardDevice& sender) {
        {
            const std::lock_guard lock(mutex);
            heard.append(sender);
            answers.emplace_back();
            waiting.push_back(heard.size() - 1);
            tell();
            if (idleWorkers >= static_cast<int>(waiting.size()) ||
                static_cast<int>(workers.size()) >= jobs) {
                wake.notify_one();
                return;
            }
        }
        workers.emplace_back(worker);
    };
    Pipelined<Answer> result;
    result.heard = listen(handing);
    {
        const std::lock_guard lock(mutex);
        listening = false;
        tell();
    }
    wake.notify_all();
    for (std::thread& running : workers)
        running.join();
    for (std::optional<Identified<Answer>>& answer : answers)
        result.answers.push_back(std::move(*answer));
    return result;
}

void addReport(SearchReport& into, const SearchReport& from)
{
    into.commandModeNotSent.append(from.commandModeNotSent);
}

} // namespace

DeviceSearch::DeviceSearch(ModuleConnection& connection, NeighbourTable& neighbours,
                           std::uint16_t heartbeatPort)
    : connection(connection), neighbours(neighbours), port(heartbeatPort)
{}

SearchResult DeviceSearch::search()
{
    return search({});
}

SearchResult DeviceSearch::search(const ListenLimits& limits)
{
    connection.forgetPassword();
    return serial ? searchOneAtATime(limits) : searchWhileListening(limits);
}

void DeviceSearch::tell(const SearchProgress& state) const
{
    if (progress)
        progress(state);
}

SearchResult DeviceSearch::searchOneAtATime(const ListenLimits& limits)
{
    SearchResult result;
    ListenLimits counting = limits;
    counting.heard = [this, &limits](qsizetype heard) {
        if (limits.heard)
            limits.heard(heard);
        tell({0, heard, true});
    };
    const std::optional<QList<HeardDevice>> heard = listen(true, counting);
    if (!heard) {
        result.report.heartbeatPortTaken = true;
        return result;
    }
    result.report.stoppedAtListSize = limits.maxSenders > 0 && heard->size() >= limits.maxSenders;
    tell({0, heard->size(), false});
    for (qsizetype index = 0; index < heard->size(); ++index) {
        const HeardDevice& device = (*heard)[index];
        if (std::optional<DeviceEntry> row = identify(device, result.report))
            result.devices.append(std::move(*row));
        else
            result.unidentified.append(device.address);
        connection.closeConnection();
        tell({index + 1, heard->size(), false});
    }
    return result;
}

SearchResult DeviceSearch::searchWhileListening(const ListenLimits& limits)
{
    const std::function<std::optional<DeviceEntry>(const HeardDevice&, SearchReport&)> work =
        [this](const HeardDevice& device, SearchReport& report) {
            NoDialogs silent;
            SelectedDevice noPassword;
            ModuleConnection own(silent, noPassword, connection.charset(), connection.timing(),
                                 connection.commandPort());
            DeviceSearch identifier(own, neighbours, port);
            std::optional<DeviceEntry> row = identifier.identify(device, report);
            own.closeConnection();
            return row;
        };
    const Pipelined<std::optional<DeviceEntry>> done = identifyWhileListening(
        {[this](const ListenLimits& handing) { return listen(true, handing); }}, limits, jobs, work,
        progress);
    SearchResult result;
    if (!done.heard) {
        result.report.heartbeatPortTaken = true;
        return result;
    }
    result.report.stoppedAtListSize =
        limits.maxSenders > 0 && done.heard->size() >= limits.maxSenders;
    for (std::size_t index = 0; index < done.answers.size(); ++index) {
        const Identified<std::optional<DeviceEntry>>& answer = done.answers[index];
        addReport(result.report, answer.report);
        if (answer.answer)
            result.devices.append(*answer.answer);
        else
            result.unidentified.append((*done.heard)[static_cast<qsizetype>(index)].address);
    }
    return result;
}

SearchReport DeviceSearch::searchDevices(DeviceList& devices)
{
    devices.clear();
    SearchResult result = search();
    if (!result.devices.isEmpty())
        devices.setEntries(std::move(result.devices));
    return result.report;
}

std::optional<QList<HeardDevice>> DeviceSearch::listen(bool wantVersions,
                                                       const ListenLimits& limits)
{
    std::optional<QList<HeardDevice>> heard =
        listenForHeartbeats(wantVersions, connection.charset(), connection.timing(), port, limits);
    portTaken = !heard;
    return heard;
}

LinkResult DeviceSearch::open(const QString& address, SearchReport& report)
{
    const LinkResult opened = connection.openCommandMode(address, true);
    if (connection.lastOpenFailure() == OpenFailure::CommandModeNotSent)
        report.commandModeNotSent.append(address);
    return opened;
}

std::optional<DeviceEntry> DeviceSearch::identify(const HeardDevice& device, SearchReport& report)
{
    const LinkResult opened = open(device.address, report);
    if (opened == Link::PasswordNotAllowed) {
        const std::optional<QString> hardware = lookUpHardwareAddress(device.address);
        if (!hardware)
            return std::nullopt;
        return DeviceEntry{adapterNameWithSuffix(macSuffix(*hardware)), device.address,
                           AccessMode::PassLocked, device.version, *hardware};
    }
    if (opened != Link::Success)
        return std::nullopt;
    const std::optional<QString> mac = readMac();
    if (!mac)
        return std::nullopt;
    return DeviceEntry{adapterNameOfMac(*mac), device.address, accessMode(device.version),
                       device.version, *mac};
}

std::optional<QString> DeviceSearch::readMac()
{
    if (connection.query(QStringLiteral("get mac")) != Link::Success)
        return std::nullopt;
    const std::optional<QByteArray> mac = matchMacReply(connection.replyBuffer());
    if (!mac)
        return std::nullopt;
    return connection.charset().decode(*mac);
}

AccessMode DeviceSearch::accessMode(const QString& version)
{
    const int switchState = probeDipSwitch(connection);
    if (switchState == Probe::DipSwitchOn) {
        return version == QLatin1String(RefusedFirmwareVersion) ? AccessMode::AdHoc
                                                                : AccessMode::AccessPoint;
    }
    if (switchState != Probe::DipSwitchOff)
        return AccessMode::Unknown;
    if (connection.query(QStringLiteral("get wlan")) != Link::Success)
        return AccessMode::Unknown;
    const QString join = findReplyValue(connection.replyText(), QStringLiteral("Join"));
    if (join == u"4")
        return AccessMode::AdHoc;
    if (join == u"7")
        return AccessMode::AccessPoint;
    return AccessMode::Infrastructure;
}

MacSearchResult DeviceSearch::findDeviceByMac(const QString& mac)
{
    return serial ? findOneAtATime(mac) : findWhileListening(mac);
}

MacSearchResult DeviceSearch::findWhileListening(const QString& mac)
{
    const std::function<std::optional<QString>(const HeardDevice&, SearchReport&)> work =
        [this](const HeardDevice& device, SearchReport& report) -> std::optional<QString> {
        NoDialogs silent;
        SelectedDevice noPassword;
        ModuleConnection own(silent, noPassword, connection.charset(), connection.timing(),
                             connection.commandPort());
        DeviceSearch asker(own, neighbours, port);
        std::optional<QString> reported;
        if (asker.open(device.address, report) == Link::Success)
            reported = asker.readMac();
        own.closeConnection();
        return reported;
    };
    const Pipelined<std::optional<QString>> done = identifyWhileListening(
        {[this](const ListenLimits& handing) { return listen(false, handing); }}, {}, jobs, work,
        progress);
    MacSearchResult result;
    if (!done.heard) {
        result.report.heartbeatPortTaken = true;
        return result;
    }
    // Of several that answer with the MAC the one heard last wins, the one the search asked
    // last when it asks one after the other.
    for (std::size_t index = 0; index < done.answers.size(); ++index) {
        addReport(result.report, done.answers[index].report);
        if (done.answers[index].answer == mac)
            result.address = (*done.heard)[static_cast<qsizetype>(index)].address;
    }
    return result;
}

MacSearchResult DeviceSearch::findOneAtATime(const QString& mac)
{
    MacSearchResult result;
    const std::optional<QList<HeardDevice>> heard = listen(false);
    if (!heard) {
        result.report.heartbeatPortTaken = true;
        return result;
    }
    for (const HeardDevice& device : *heard) {
        if (open(device.address, result.report) == Link::Success) {
            const std::optional<QString> reported = readMac();
            if (reported && *reported == mac)
                result.address = device.address;
        }
        connection.closeConnection();
    }
    return result;
}

std::optional<QString> DeviceSearch::lookUpHardwareAddress(const QString& address)
{
    neighbours.refresh(address, connection.timing().neighbourReplyWait);
    return neighbours.hardwareAddress(address);
}

std::optional<QString> DeviceSearch::lookUpMacSuffix(const QString& address)
{
    const std::optional<QString> hardware = lookUpHardwareAddress(address);
    if (!hardware)
        return std::nullopt;
    return macSuffix(*hardware);
}

QString macSuffix(const QString& hardwareAddress)
{
    // The last octet: the two digits after the last separator, as the table prints them.
    const qsizetype separator = hardwareAddress.lastIndexOf(u':');
    return hardwareAddress.mid(separator + 1, 2);
}
