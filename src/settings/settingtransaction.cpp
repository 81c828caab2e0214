#include "settings/settingtransaction.h"

#include "link/adaptername.h"
#include "link/selecteddevice.h"
#include "link/userdialogs.h"
#include "resources/texttable.h"
#include "settings/applysequence.h"

#include <algorithm>

HeartbeatBoard::HeartbeatBoard(const LocaleCharset& charset, const Timing& timing,
                               std::uint16_t port)
    : receiver(port, charset, false), listening([this, timing] { listen(timing); })
{}

HeartbeatBoard::~HeartbeatBoard()
{
    stopping = true;
    // The listen would otherwise end only with its receive wait, after the run is over.
    receiver.interrupt();
    listening.join();
}

QStringList HeartbeatBoard::newSince(Clock::time_point since) const
{
    std::lock_guard lock(board);
    QStringList senders;
    for (const auto& [address, when] : firstHeard) {
        if (when >= since)
            senders.append(address);
    }
    return senders;
}

bool HeartbeatBoard::heard(const QString& address) const
{
    std::lock_guard lock(board);
    return firstHeard.count(address) > 0;
}

void HeartbeatBoard::listen(Timing timing)
{
    if (!receiver.listening())
        return;
    while (!stopping) {
        if (const std::optional<ReceivedHeartbeat> heartbeat =
                receiver.next(timing.heartbeatPollPause)) {
            std::lock_guard lock(board);
            firstHeard.try_emplace(heartbeat->address, Clock::now());
        }
    }
}

namespace {

using Clock = std::chrono::steady_clock;
using Status = TransactionResult::Status;

// Answers no question: a connection with it never sends a password.
class NoAnswers : public UserDialogs
{
public:
    std::optional<QString> askPassword() override { return std::nullopt; }
    void showDipSwitchWindow() override {}
};

bool stopAsked(const TransactionContext& context)
{
    return context.stop && context.stop->load();
}

void begin(const TransactionContext& context, TransactionPhase phase)
{
    if (context.phase)
        context.phase(phase);
}

bool sameMac(const QString& one, const QString& other)
{
    return !normalisedMac(one).isEmpty() && normalisedMac(one) == normalisedMac(other);
}

// The MAC of the module at the address, asked without a password. Nothing when it asks for
// one (locked is then set) or gives no MAC.
std::optional<QString> macWithoutPassword(const ModuleConnection& like, const QString& address,
                                          bool* locked)
{
    NoAnswers silent;
    SelectedDevice none;
    ModuleConnection probe(silent, none, like.charset(), like.timing(), like.commandPort());
    // No prompt: a module that asks for a password is told nothing at all.
    if (probe.openCommandMode(address, true) != Link::Success) {
        *locked = probe.lastOpenFailure() == OpenFailure::PasswordRequired;
        return std::nullopt;
    }
    const ConfigurationRead read = readOverOpenConnection(probe, {SettingsQuery::Mac});
    if (!read.outcome.succeeded() || read.configuration.mac.isEmpty())
        return std::nullopt;
    return read.configuration.mac;
}

// Where the adapter answers again after its restart: at the fixed address it was given, else at
// its old address or at a new sender of heartbeats proven to be it. A new sender is proven by
// the MAC it gives without a password, or by the neighbour table's MAC for it: the password goes
// to no other host. Nothing when the return wait ends first.
std::optional<QString> awaitReturn(ModuleConnection& connection, const QString& address,
                                   const std::optional<QString>& fixed, const QString& mac,
                                   const TransactionContext& context, Clock::time_point restarted,
                                   Clock::time_point deadline)
{
    const Timing& timing = connection.timing();
    QSet<QString> others;
    while (Clock::now() < deadline && !stopAsked(context)) {
        QStringList candidates{fixed.value_or(address)};
        // Only a sender new since the restart may be the adapter: one heard before is another
        // device, however many there are.
        if (!fixed && context.board) {
            for (const QString& sender : context.board->newSince(restarted)) {
                if (sender != address && !context.otherTargets.contains(sender) &&
                    !others.contains(sender))
                    candidates.append(sender);
            }
        }
        for (const QString& candidate : candidates) {
            if (connection.connectModule(candidate) != Link::Success)
                continue;
            connection.closeConnection();
            if (candidate == candidates.front())
                return candidate;
            bool locked = false;
            if (const std::optional<QString> there =
                    macWithoutPassword(connection, candidate, &locked);
                there && sameMac(*there, mac))
                return candidate;
            if (locked && context.neighbours) {
                context.neighbours->refresh(candidate, timing.neighbourReplyWait);
                if (const std::optional<QString> listed =
                        context.neighbours->hardwareAddress(candidate);
                    listed && sameMac(*listed, mac))
                    return candidate;
            }
            others.insert(candidate);
        }
        pauseFor(timing.returnLookPause);
    }
    return std::nullopt;
}

// Marks the settings written so far; one the adapter refused stays not written.
void markWritten(TransactionResult& result, SettingState state)
{
    for (const SettingKey key : result.plan.changed) {
        if (result.settings[key] != SettingState::NotWritten || !result.write ||
            !result.write->notWritten.contains(key))
            result.settings[key] = state;
    }
}

// Reads the adapter where it came back; every setting written must read as written. False when
// the read itself failed, as when the adapter took its restart only after it was found.
bool verify(ModuleConnection& connection, const QString& back, const QList<SettingsQuery>& queries,
            TransactionResult& result)
{
    result.addressAfter = back;
    result.after = readConfiguration(connection, back, queries);
    const ConfigurationRead& after = *result.after;
    result.status = Status::NotVerified;
    if (!after.outcome.succeeded())
        return false;
    // An adapter that did not tell its MAC before is known by its address alone.
    const QString& mac = result.before.configuration.mac;
    if (!mac.isEmpty() && !sameMac(after.configuration.mac, mac)) {
        result.otherMac =
            after.configuration.mac.isEmpty() ? QStringLiteral("?") : after.configuration.mac;
        return true;
    }
    for (const SettingKey key : result.plan.changed) {
        if (result.settings[key] == SettingState::NotWritten)
            continue;
        // No adapter reports its key: it answering on the network it joined with it is the proof.
        if (key == SettingKey::Key) {
            result.settings[key] = SettingState::WrittenVerified;
            continue;
        }
        const std::optional<SettingValue> now = after.unreported.contains(descriptorOf(key).query)
                                                    ? std::nullopt
                                                    : currentSetting(after.configuration, key);
        const SettingValue& wanted = result.change.at(key);
        if (now && sameSetting(key, *now, wanted)) {
            result.settings[key] = SettingState::WrittenVerified;
            continue;
        }
        result.settings[key] = SettingState::WrittenNotVerified;
        result.mismatches.append(
            {key, now ? settingText(key, *now) : QString(), settingText(key, wanted)});
    }
    result.status = result.mismatches.isEmpty() ? Status::Changed : Status::NotVerified;
    return true;
}

std::optional<QString> fixedAddressAfter(const TransactionResult& result, const QString& address)
{
    const auto dhcp = result.change.find(SettingKey::Dhcp);
    const bool dhcpAfter = dhcp != result.change.end() ? std::get<bool>(dhcp->second)
                                                       : result.before.configuration.dhcp;
    if (dhcpAfter)
        return std::nullopt;
    const auto ip = result.change.find(SettingKey::Ip);
    return ip != result.change.end() ? std::get<QString>(ip->second) : address;
}

// Waits for the adapter and verifies it, or only marks the settings when not asked to wait.
void returnAndVerify(ModuleConnection& connection, const QString& address,
                     const TransactionContext& context, const QList<SettingsQuery>& queries,
                     TransactionResult& result)
{
    if (!context.verify) {
        markWritten(result, SettingState::WrittenNotVerified);
        if (result.status != Status::Restarted)
            result.status = Status::Written;
        return;
    }
    const Status restartedOnly = result.status;
    markWritten(result, SettingState::WrittenNotVerified);
    const auto stopped = [&context, &result] {
        if (!stopAsked(context))
            return false;
        result.interrupted = Interruption::BeforeReturn;
        result.status = Status::NotVerified;
        return true;
    };
    if (stopped())
        return;
    begin(context, TransactionPhase::Returning);
    const Timing& timing = connection.timing();
    const Clock::time_point restarted = Clock::now();
    const Clock::time_point deadline = restarted + timing.returnWait;
    // The adapter takes the reboot a moment after the command: an answer before is its last.
    pauseFor(timing.rebootPause);
    for (;;) {
        const std::optional<QString> back =
            awaitReturn(connection, address, fixedAddressAfter(result, address),
                        result.before.configuration.mac, context, restarted, deadline);
        if (!back) {
            if (stopped())
                return;
            result.notBack = true;
            result.status = Status::NotVerified;
            return;
        }
        // A read cut short may have met the adapter on its way down: it is looked for again.
        begin(context, TransactionPhase::Verifying);
        if (verify(connection, *back, queries, result) || Clock::now() >= deadline)
            break;
        pauseFor(timing.returnPollPause);
    }
    if (restartedOnly == Status::Restarted && result.status == Status::Changed)
        result.status = Status::Restarted;
}

// The write of a plan and what follows it: the restart tried again, the pending restart noted
// or done with, the return and the verification.
void writeAndFollow(ModuleConnection& connection, const QString& address,
                    const TransactionContext& context, const QList<SettingsQuery>& queries,
                    const std::optional<bool>& pendingNetwork, TransactionResult& result)
{
    const AdapterConfiguration& before = result.before.configuration;
    begin(context, TransactionPhase::Writing);
    result.write =
        writePlan(connection, address, result.plan, context.askAfterLastDipReading, [&context] {
            if (stopAsked(context))
                return false;
            begin(context, TransactionPhase::Restarting);
            return true;
        });
    Outcome& outcome = result.write->outcome;
    for (const SettingKey written : result.plan.changed) {
        result.settings[written] = result.write->notWritten.contains(written)
                                       ? SettingState::NotWritten
                                       : SettingState::WrittenNotVerified;
    }
    // Stopped between the save and the restart: the settings wait for a restart, as after a
    // failed one.
    if (result.write->stoppedAfterSave) {
        if (context.pending && !before.mac.isEmpty())
            context.pending->add(before.mac, result.plan.network || pendingNetwork.value_or(false));
        result.interrupted = Interruption::AfterSave;
        result.status = Status::SavedNotRestarted;
        return;
    }
    // Saved, but the restart failed: once more over a new connection.
    if (outcome.failedStep == FailedStep::Reboot && context.retryRestart) {
        result.restartRetried = true;
        Outcome again;
        if (openForApply(connection, address, again))
            restartSavedSettings(connection, result.plan.network, again,
                                 context.askAfterLastDipReading);
        if (again.succeeded()) {
            outcome.failedStep = FailedStep::None;
            outcome.command.clear();
            outcome.link = Link::Success;
        }
    }
    const bool saved = outcome.succeeded() || outcome.failedStep == FailedStep::Reboot ||
                       outcome.failedStep == FailedStep::DipSwitch;
    if (!outcome.succeeded()) {
        if (!saved) {
            markWritten(result, SettingState::NotWritten);
            result.status = Status::Failed;
            return;
        }
        // Saved settings that do not run yet: a later run restarts the adapter.
        if (context.pending && !before.mac.isEmpty())
            context.pending->add(before.mac, result.plan.network);
        result.status =
            outcome.failedStep == FailedStep::Reboot ? Status::SavedNotRestarted : Status::Failed;
        return;
    }
    if (pendingNetwork)
        context.pending->remove(before.mac);
    // The adapter asks for its new password from now on: the verifying read gives it.
    if (const auto password = result.change.find(SettingKey::Password);
        context.verify && password != result.change.end() &&
        result.plan.changed.contains(SettingKey::Password))
        connection.setPassword(std::get<QString>(password->second));
    returnAndVerify(connection, address, context, queries, result);
    // What the adapter refused of the network is not in force, whatever else is.
    if (!result.write->outcome.notStored.isEmpty())
        result.status = Status::Failed;
}

} // namespace

QString addressHolder(const QString& address, const QString& mac, const ModuleConnection& like,
                      const TransactionContext& context)
{
    if (context.neighbours) {
        if (const std::optional<QString> listed = context.neighbours->hardwareAddress(address);
            listed && !sameMac(*listed, mac))
            return text(TextId::SettingHeldByNeighbour).arg(*listed);
    }
    bool locked = false;
    const std::optional<QString> there = macWithoutPassword(like, address, &locked);
    if (locked)
        return text(TextId::SettingHeldByLocked);
    if (there)
        return sameMac(*there, mac) ? QString() : text(TextId::SettingHeldByAdapter).arg(*there);
    if (context.board && context.board->heard(address))
        return text(TextId::SettingHeldByHeartbeats);
    return {};
}

TransactionResult runTransaction(ModuleConnection& connection, const QString& address,
                                 const SettingChange& change, const TransactionContext& context,
                                 const QList<SettingsQuery>& queries, bool dryRun)
{
    return runTransaction(
        connection, address, [&change](const AdapterConfiguration&) { return change; }, context,
        queries, dryRun);
}

TransactionResult runTransaction(ModuleConnection& connection, const QString& address,
                                 const ChangeFor& changeFor, const TransactionContext& context,
                                 const QList<SettingsQuery>& queries, bool dryRun)
{
    TransactionResult result;
    begin(context, TransactionPhase::Reading);
    result.before = readConfiguration(connection, address, queries);
    if (!result.before.outcome.succeeded())
        return result;
    const AdapterConfiguration& before = result.before.configuration;
    const SettingChange change = changeFor(before);

    result.change = change;
    if (context.keyOnlyWithNewNetwork)
        result.change.erase(SettingKey::Key);
    result.plan = planChange(before, result.change, &connection, result.before.unreported);
    const auto key = change.find(SettingKey::Key);
    if (context.keyOnlyWithNewNetwork && key != change.end() &&
        (result.plan.changed.contains(SettingKey::Ssid) ||
         result.plan.changed.contains(SettingKey::Auth) ||
         result.plan.refusalOf(SettingKey::Key))) {
        result.change.insert(*key);
        result.plan = planChange(before, result.change, &connection, result.before.unreported);
    }

    // A fixed address goes to this adapter only when nobody else holds it.
    if (!result.plan.refused() && result.plan.changed.contains(SettingKey::Ip)) {
        const std::optional<QString> fixed = fixedAddressAfter(result, address);
        if (fixed && *fixed != address) {
            result.heldBy = addressHolder(*fixed, before.mac, connection, context);
            if (!result.heldBy.isEmpty()) {
                refuseWhole(result.plan,
                            {SettingKey::Ip,
                             text(TextId::SettingAddressHeld).arg(*fixed, result.heldBy),
                             SettingRefusal::Conflict});
            }
        }
    }
    if (result.plan.refused()) {
        result.status = Status::Refused;
        return result;
    }

    const std::optional<bool> pendingNetwork =
        context.pending && !before.mac.isEmpty() ? context.pending->find(before.mac) : std::nullopt;
    if (result.plan.sendsNothing() && !pendingNetwork) {
        result.status = Status::Unchanged;
        return result;
    }
    if (dryRun) {
        // A restart left pending is planned like any write.
        result.status = Status::Planned;
        return result;
    }

    if (stopAsked(context)) {
        result.interrupted = Interruption::BeforeWrite;
        result.status = Status::Failed;
        return result;
    }
    if (context.beforeWrite && !context.beforeWrite(result)) {
        result.stoppedBeforeWrite = true;
        result.status = Status::Failed;
        return result;
    }
    if (result.plan.sendsNothing()) {
        // Saved before, never restarted: the restart is all that is left to do.
        result.write.emplace();
        Outcome& outcome = result.write->outcome;
        begin(context, TransactionPhase::Restarting);
        if (openForApply(connection, address, outcome))
            restartSavedSettings(connection, *pendingNetwork, outcome);
        if (!outcome.succeeded()) {
            result.status = Status::SavedNotRestarted;
            return result;
        }
        context.pending->remove(before.mac);
        result.status = Status::Restarted;
        returnAndVerify(connection, address, context, queries, result);
        return result;
    }

    writeAndFollow(connection, address, context, queries, pendingNetwork, result);
    return result;
}

TransactionResult runPlannedWrite(ModuleConnection& connection, const QString& address,
                                  const PlannedWrite& write, const TransactionContext& context)
{
    TransactionResult result;
    // Nothing was read: the read counts as done, and knows no MAC.
    result.before.outcome = Outcome();
    result.change = write.change;
    result.plan = write.plan;
    if (result.plan.refused()) {
        result.status = Status::Refused;
        return result;
    }
    if (result.plan.sendsNothing()) {
        result.status = Status::Unchanged;
        return result;
    }
    if (stopAsked(context)) {
        result.interrupted = Interruption::BeforeWrite;
        result.status = Status::Failed;
        return result;
    }
    if (context.beforeWrite && !context.beforeWrite(result)) {
        result.stoppedBeforeWrite = true;
        result.status = Status::Failed;
        return result;
    }
    QList<SettingsQuery> queries = queriesForChange(result.change);
    queries.append(SettingsQuery::Mac);
    writeAndFollow(connection, address, context, queries, std::nullopt, result);
    return result;
}

bool verifyAt(ModuleConnection& connection, const QString& address,
              const QList<SettingsQuery>& queries, TransactionResult& result)
{
    const bool read = verify(connection, address, queries, result);
    if (!read)
        result.status = Status::NotVerified;
    return read;
}

TransactionContext applyContext()
{
    TransactionContext context;
    context.verify = false;
    context.retryRestart = false;
    context.askAfterLastDipReading = true;
    return context;
}
