#include "easysetup/jointransaction.h"

#include "easysetup/easysetupsequence.h"
#include "resources/texttable.h"
#include "settings/settingvalues.h"

namespace {

using Status = TransactionResult::Status;
using Step = JoinResult::Step;

// The change as the log and the verification see it: the network, its security and key, and the
// serial settings asked.
SettingChange joinChange(const JoinRequest& request)
{
    SettingChange change = request.serial;
    change.insert_or_assign(SettingKey::Ssid, request.ssid);
    change.insert_or_assign(
        SettingKey::Auth,
        descriptorOf(SettingKey::Auth).choices.value(static_cast<int>(request.security)));
    if (request.security != SecurityClass::None)
        change.insert_or_assign(SettingKey::Key, request.key);
    return change;
}

// What the join sends, in its order, once the serial line it writes is known. The settings asked
// are changed; the rest it sends (the channel, DHCP on, no password, the serial settings not
// asked, the join itself) are touched.
SettingPlan joinPlan(const JoinRequest& request, const SerialLine& line,
                     const AdapterConfiguration& read)
{
    const auto asked = [&request](SettingKey key) {
        return request.serial.count(key) > 0 ? QList<SettingKey>{key} : QList<SettingKey>{};
    };
    QList<PlannedCommand> commands = {
        {QStringLiteral("set wlan chan 0"), {}},
        {QStringLiteral("set wlan ssid ") + request.ssid, {SettingKey::Ssid}},
        {QStringLiteral("set ip dhcp 1"), {}},
    };
    if (request.security == SecurityClass::Wep)
        commands.append({QStringLiteral("set wlan key ") + request.key, {SettingKey::Key}});
    else if (request.security == SecurityClass::Wpa)
        commands.append({QStringLiteral("set wlan phrase ") + request.key, {SettingKey::Key}});
    commands.append({QStringLiteral("set opt password 0"), {}});
    commands.append({QStringLiteral("set uart baud ") + QString::number(line.baudRate),
                     asked(SettingKey::Baud)});
    commands.append(
        {QStringLiteral("set uart flow ") + serialFlagsText(line.parity, line.flowControl),
         asked(SettingKey::Parity) + asked(SettingKey::Flow)});
    commands.append({QStringLiteral("set wlan join 1"), {}});
    SettingPlan plan = fixedPlan(commands, true);
    // What the serial settings not asked were: the write keeps them.
    for (TouchedSetting& touched : plan.touched) {
        if (touched.name == u"baud" && read.baudRate)
            touched.current = QString::number(*read.baudRate);
        else if (touched.name == u"flow" && read.parity && read.flowControl)
            touched.current = serialFlagsText(*read.parity, *read.flowControl);
    }
    return plan;
}

bool stopAsked(const TransactionContext& context)
{
    return context.stop && context.stop->load();
}

void begin(const TransactionContext& context, TransactionPhase phase)
{
    if (context.phase)
        context.phase(phase);
}

void markAll(TransactionResult& result, SettingState state)
{
    for (const SettingKey key : result.plan.changed)
        result.settings[key] = state;
}

// A step of the write failed: its outcome is the one to report.
JoinResult& failed(JoinResult& result, Step step, const Outcome& outcome, SettingState state,
                   Status status = Status::Failed)
{
    result.step = step;
    result.transaction.write.emplace();
    result.transaction.write->outcome = outcome;
    result.transaction.status = status;
    markAll(result.transaction, state);
    return result;
}

} // namespace

JoinResult runJoin(ModuleConnection& connection, DeviceSearch& search, const QString& address,
                   const JoinRequest& request, const TransactionContext& context,
                   const QList<SettingsQuery>& queries, const std::function<void()>& searching)
{
    JoinResult result;
    TransactionResult& transaction = result.transaction;
    transaction.change = joinChange(request);
    // Until the serial line is read, the plan holds what the join asks.
    transaction.plan.changed.append(SettingKey::Ssid);
    if (request.security != SecurityClass::None)
        transaction.plan.changed.append(SettingKey::Key);
    for (const auto& entry : request.serial)
        transaction.plan.changed.append(entry.first);

    if (stopAsked(context)) {
        transaction.interrupted = Interruption::BeforeWrite;
        transaction.status = Status::Failed;
        markAll(transaction, SettingState::NotWritten);
        return result;
    }
    EasySetupSequence sequence(connection, search);
    begin(context, TransactionPhase::Writing);
    if (const Outcome applied =
            sequence.applyAccessPoint(address, request.ssid, request.security, request.key);
        !applied.succeeded())
        return failed(result, Step::AccessPoint, applied, SettingState::NotWritten);

    result.step = Step::SerialRead;
    begin(context, TransactionPhase::Reading);
    transaction.before = sequence.readSerialLine();
    if (!transaction.before.outcome.succeeded()) {
        sequence.cancel();
        transaction.status = Status::Failed;
        markAll(transaction, SettingState::NotWritten);
        return result;
    }
    const std::optional<SerialLine> line =
        transaction.before.unreported.isEmpty()
            ? serialLineWith(transaction.before.configuration, request.serial)
            : std::nullopt;
    if (!line) {
        // Nothing was saved yet: the restart makes the adapter forget the network.
        sequence.cancel();
        transaction.plan.refusals.append(
            {SettingKey::Flow, text(TextId::SettingUnreported).arg(QStringLiteral("flow")),
             SettingRefusal::Unreported});
        transaction.status = Status::Refused;
        markAll(transaction, SettingState::NotWritten);
        return result;
    }
    transaction.plan = joinPlan(request, *line, transaction.before.configuration);

    // Nothing is kept yet: a stop now leaves the adapter as it was, once restarted.
    if (stopAsked(context)) {
        sequence.cancel();
        transaction.interrupted = Interruption::BeforeWrite;
        transaction.status = Status::Failed;
        markAll(transaction, SettingState::NotWritten);
        return result;
    }
    // The serial line's save is the first that keeps anything: the log has the change before it.
    if (context.beforeWrite && !context.beforeWrite(transaction)) {
        sequence.cancel();
        transaction.stoppedBeforeWrite = true;
        transaction.status = Status::Failed;
        markAll(transaction, SettingState::NotWritten);
        return result;
    }
    begin(context, TransactionPhase::Writing);
    if (const Outcome written = sequence.writeSerialLine(*line); !written.succeeded()) {
        sequence.cancel();
        return failed(result, Step::SerialWrite, written, SettingState::NotWritten);
    }

    begin(context, TransactionPhase::Restarting);
    const Outcome switched = sequence.switchToInfrastructure();
    result.mac = sequence.record().mac;
    transaction.before.configuration.mac = result.mac;
    if (!switched.succeeded()) {
        // The network and the serial line are saved; without the restart, the adapter joins at
        // its next one.
        if (switched.failedStep == FailedStep::Reboot && context.pending && !result.mac.isEmpty())
            context.pending->add(result.mac, true);
        return failed(result, Step::Switch, switched, SettingState::WrittenNotVerified,
                      switched.failedStep == FailedStep::Reboot ? Status::SavedNotRestarted
                                                                : Status::Failed);
    }
    transaction.write.emplace();
    transaction.write->outcome = switched;
    markAll(transaction, SettingState::WrittenNotVerified);

    result.step = Step::Search;
    if (stopAsked(context)) {
        transaction.interrupted = Interruption::BeforeReturn;
        transaction.status = Status::NotVerified;
        return result;
    }
    if (searching)
        searching();
    begin(context, TransactionPhase::Returning);
    const MacSearchResult found = sequence.findMovedAdapter([](int) {});
    transaction.status = Status::NotVerified;
    if (!found.address) {
        result.heartbeatPortTaken = found.report.heartbeatPortTaken;
        transaction.notBack = true;
        return result;
    }
    result.step = Step::Done;
    transaction.addressAfter = *found.address;
    // Back at its own address, the adapter fell back to its own network: it did not join, most
    // likely for a wrong key.
    if (*found.address == address) {
        result.fellBack = true;
        return result;
    }
    // Found by the MAC it gives without a password, which the join cleared: the read goes to
    // the adapter and no other host.
    begin(context, TransactionPhase::Verifying);
    verifyAt(connection, *found.address, queries, transaction);
    return result;
}
