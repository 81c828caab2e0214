#include "settings/settingplan.h"

#include "link/deviceprobes.h"
#include "resources/texttable.h"
#include "settings/applysequence.h"
#include "settings/inputchecks.h"
#include "settings/settingvalues.h"

#include <algorithm>

namespace {

// "0" tells the adapter that a string or the password is not set.
QString orNone(const QString& value)
{
    return value.isEmpty() ? QStringLiteral("0") : value;
}

QString name(SettingKey key)
{
    return descriptorOf(key).name;
}

class Planner
{
public:
    Planner(const AdapterConfiguration& current, const SettingChange& change,
            const QList<SettingsQuery>& unreported)
        : current(current), change(change), unreported(unreported)
    {}

    SettingPlan plan()
    {
        compare();
        planNetwork();
        planSerial();
        planAction();
        finish();
        return result;
    }

private:
    bool asked(SettingKey key) const { return change.count(key) > 0; }
    bool differs(SettingKey key) const { return differing.contains(key); }
    QString wantedText(SettingKey key) const { return settingText(key, change.at(key)); }
    QString nowText(SettingKey key) const
    {
        const std::optional<SettingValue> value = now(key);
        return value ? settingText(key, *value) : QString();
    }
    // The value the adapter ends with: the asked one, else its own.
    std::optional<SettingValue> after(SettingKey key) const
    {
        if (asked(key))
            return change.at(key);
        return now(key);
    }
    void refuse(SettingKey key, const QString& message,
                SettingRefusal::Reason reason = SettingRefusal::Conflict)
    {
        if (!result.refusalOf(key))
            result.refusals.append({key, message, reason});
    }
    void refuseUnreported(SettingKey key, SettingKey unknown)
    {
        refuse(key, text(TextId::SettingUnreported).arg(name(unknown)), SettingRefusal::Unreported);
    }
    // What the adapter holds, when its query answered.
    std::optional<SettingValue> now(SettingKey key) const
    {
        if (unreported.contains(descriptorOf(key).query))
            return std::nullopt;
        return currentSetting(current, key);
    }
    void send(const QString& command, QList<SettingKey> settings, bool tolerated = false,
              int skipOnRefusal = 0)
    {
        result.commands.append({command, std::move(settings), tolerated, skipOnRefusal});
    }
    // A setting the command carries without it being asked: written as it is.
    void carry(SettingKey key)
    {
        if (!asked(key))
            result.touched.append({name(key), nowText(key), nowText(key)});
    }

    void compare()
    {
        for (const auto& [key, value] : change) {
            // No adapter reports its Wi-Fi key: a key given is always sent.
            if (key == SettingKey::Key)
                continue;
            const std::optional<SettingValue> held = now(key);
            if (!held) {
                refuseUnreported(key, key);
                continue;
            }
            if (!sameSetting(key, *held, value))
                differing.append(key);
        }
    }

    void planNetwork()
    {
        const SettingKey networkKeys[] = {
            SettingKey::Dhcp, SettingKey::Ip,   SettingKey::Netmask, SettingKey::Gateway,
            SettingKey::Ssid, SettingKey::Auth, SettingKey::Key};
        const bool anyAsked = std::any_of(std::begin(networkKeys), std::end(networkKeys),
                                          [this](SettingKey key) { return asked(key); });
        if (!anyAsked)
            return;
        // The adapter on its own network (access point or ad hoc) would leave it for a network
        // by name that nobody named.
        if (unreported.contains(SettingsQuery::Network)) {
            for (const SettingKey key : networkKeys) {
                if (asked(key))
                    refuseUnreported(key, SettingKey::Ssid);
            }
            return;
        }
        const bool joinsByName = current.joinMode == 1;
        if (!joinsByName && !asked(SettingKey::Ssid)) {
            for (const SettingKey key : networkKeys) {
                if (asked(key))
                    refuse(key, text(TextId::SettingNeedsSsid).arg(name(key)));
            }
            return;
        }

        const bool dhcpAfter = std::get<bool>(after(SettingKey::Dhcp).value_or(true));
        for (const SettingKey key : {SettingKey::Ip, SettingKey::Netmask, SettingKey::Gateway}) {
            if (asked(key) && dhcpAfter)
                refuse(key, text(TextId::SettingNeedsDhcpOff).arg(name(key)));
        }
        const bool turningOff = !dhcpAfter && current.dhcp;
        if (turningOff && !asked(SettingKey::Ip))
            refuse(SettingKey::Dhcp, text(TextId::SettingDhcpOffNeedsIp));

        // The network by name, as the window sends it: joining by name on the channel found.
        const bool joining = asked(SettingKey::Ssid) && (differs(SettingKey::Ssid) || !joinsByName);
        if (joining) {
            send(QStringLiteral("set wlan join 1"), {}, true, 2);
            send(QStringLiteral("set wlan chan 0"), {}, true, 1);
            ssidCommand = result.commands.size();
            send(QStringLiteral("set wlan ssid ") + wantedText(SettingKey::Ssid),
                 {SettingKey::Ssid}, true);
            if (current.joinMode != 1) {
                result.touched.append(
                    {QStringLiteral("join"),
                     current.joinMode ? QString::number(*current.joinMode) : QString(),
                     QStringLiteral("1")});
            }
            if (current.channel != 0) {
                result.touched.append(
                    {QStringLiteral("chan"),
                     current.channel ? QString::number(*current.channel) : QString(),
                     QStringLiteral("0")});
            }
        }

        if (dhcpAfter && !current.dhcp) {
            send(QStringLiteral("set ip dhcp 1"), {SettingKey::Dhcp});
        } else if (turningOff) {
            send(QStringLiteral("set ip dhcp 0"), {SettingKey::Dhcp});
            // The fixed address goes with what the adapter uses now, unless given.
            const std::pair<SettingKey, const char*> fixed[] = {
                {SettingKey::Ip, "set ip address "},
                {SettingKey::Netmask, "set ip netmask "},
                {SettingKey::Gateway, "set ip gateway "}};
            for (const auto& [key, command] : fixed) {
                const std::optional<SettingValue> value = after(key);
                if (!value) {
                    refuseUnreported(SettingKey::Dhcp, key);
                    continue;
                }
                carry(key);
                send(QLatin1StringView(command) + settingText(key, *value),
                     asked(key) ? QList<SettingKey>{key} : QList<SettingKey>{});
            }
        } else if (!dhcpAfter) {
            const std::pair<SettingKey, const char*> fixed[] = {
                {SettingKey::Ip, "set ip address "},
                {SettingKey::Netmask, "set ip netmask "},
                {SettingKey::Gateway, "set ip gateway "}};
            for (const auto& [key, command] : fixed) {
                if (differs(key))
                    send(QLatin1StringView(command) + wantedText(key), {key});
            }
        }

        planKey(joining);
    }

    void planKey(bool joining)
    {
        const std::optional<SettingValue> auth = after(SettingKey::Auth);
        const QString security = auth ? settingText(SettingKey::Auth, *auth) : QString();
        const bool newSecurity = differs(SettingKey::Auth);
        if (security == u"open" || (!auth && !asked(SettingKey::Key))) {
            // An open network takes no key; the security follows the network's name.
            if (newSecurity && !joining)
                refuse(SettingKey::Auth,
                       text(TextId::SettingAloneSendsNothing).arg(name(SettingKey::Auth)));
            else if (newSecurity)
                result.commands[ssidCommand].settings.append(SettingKey::Auth);
            return;
        }
        if (!asked(SettingKey::Key)) {
            // A new network or security needs its key; otherwise the adapter keeps its own.
            if (joining || newSecurity)
                refuse(SettingKey::Key, text(TextId::SettingNeedsKey));
            return;
        }
        if (!auth) {
            refuseUnreported(SettingKey::Key, SettingKey::Auth);
            return;
        }
        QList<SettingKey> carried{SettingKey::Key};
        if (newSecurity)
            carried.append(SettingKey::Auth);
        const QString key = wantedText(SettingKey::Key);
        if (security == u"wep")
            send(QStringLiteral("set wlan key ") + key, carried);
        else
            send(QStringLiteral("set wlan phrase ") + key, carried, true);
    }

    void planSerial()
    {
        if (differs(SettingKey::Baud))
            send(QStringLiteral("set uart baud ") + wantedText(SettingKey::Baud),
                 {SettingKey::Baud});
        if (!differs(SettingKey::Parity) && !differs(SettingKey::Flow))
            return;
        // One command carries both: the one not asked goes as the adapter has it.
        const std::optional<SettingValue> parity = after(SettingKey::Parity);
        const std::optional<SettingValue> flow = after(SettingKey::Flow);
        if (!parity || !flow) {
            const SettingKey asking =
                differs(SettingKey::Parity) ? SettingKey::Parity : SettingKey::Flow;
            refuseUnreported(asking, parity ? SettingKey::Flow : SettingKey::Parity);
            return;
        }
        const QStringList parities = descriptorOf(SettingKey::Parity).choices;
        const auto parityChoice =
            static_cast<Serial::Parity>(parities.indexOf(settingText(SettingKey::Parity, *parity)));
        const auto flowChoice = settingText(SettingKey::Flow, *flow) == u"hardware"
                                    ? Serial::HardwareFlowControl
                                    : Serial::NoFlowControl;
        carry(SettingKey::Parity);
        carry(SettingKey::Flow);
        QList<SettingKey> carried;
        for (const SettingKey key : {SettingKey::Parity, SettingKey::Flow}) {
            if (differs(key))
                carried.append(key);
        }
        send(QStringLiteral("set uart flow ") + serialFlagsText(parityChoice, flowChoice), carried);
    }

    void planAction()
    {
        const std::pair<SettingKey, const char*> commands[] = {
            {SettingKey::Password, "set opt password "}, {SettingKey::Lease, "set dhcp lease "},
            {SettingKey::Match, "set comm match 0x"},    {SettingKey::Size, "set comm size "},
            {SettingKey::Timer, "set comm time "},       {SettingKey::Open, "set comm open "},
            {SettingKey::Close, "set comm close "},      {SettingKey::Remote, "set comm remote "}};
        for (const auto& [key, command] : commands) {
            if (!differs(key))
                continue;
            const SettingValue& value = change.at(key);
            QString argument;
            if (key == SettingKey::Lease || key == SettingKey::Size || key == SettingKey::Timer)
                argument = QString::number(std::get<qint64>(value));
            else if (key == SettingKey::Match)
                argument = QString::number(std::get<qint64>(value), 16);
            else
                argument = orNone(std::get<QString>(value));
            send(QLatin1StringView(command) + argument, {key});
        }
    }

    void finish()
    {
        for (const PlannedCommand& command : std::as_const(result.commands)) {
            for (const SettingKey key : command.settings) {
                if (!result.changed.contains(key))
                    result.changed.append(key);
            }
            if (command.command.startsWith(QLatin1StringView("set ip ")) ||
                command.command.startsWith(QLatin1StringView("set wlan ")))
                result.network = true;
        }
        std::sort(result.changed.begin(), result.changed.end());
        for (const auto& [key, value] : change) {
            if (!result.changed.contains(key) && !result.refusalOf(key))
                result.unchanged.append(key);
        }
    }

    const AdapterConfiguration& current;
    const SettingChange& change;
    const QList<SettingsQuery>& unreported;
    QList<SettingKey> differing;
    qsizetype ssidCommand = -1;
    SettingPlan result;
};

} // namespace

const SettingRefusal* SettingPlan::refusalOf(SettingKey key) const
{
    for (const SettingRefusal& refusal : refusals) {
        if (refusal.key == key)
            return &refusal;
    }
    return nullptr;
}

SettingPlan planChange(const AdapterConfiguration& current, const SettingChange& change,
                       const ModuleConnection* lines, const QList<SettingsQuery>& unreported)
{
    SettingPlan plan = Planner(current, change, unreported).plan();
    if (lines) {
        for (const PlannedCommand& command : std::as_const(plan.commands)) {
            if (lines->checkLine(command.command) == LineRefusal::None ||
                command.settings.isEmpty())
                continue;
            const SettingKey key = command.settings.constFirst();
            if (!plan.refusalOf(key))
                plan.refusals.append(
                    {key, text(TextId::CliCannotSend).arg(name(key)), SettingRefusal::Unsendable});
        }
    }
    if (plan.refused()) {
        const QList<SettingRefusal> refusals = plan.refusals;
        plan.refusals.clear();
        for (const SettingRefusal& refusal : refusals)
            refuseWhole(plan, refusal);
    }
    return plan;
}

void refuseWhole(SettingPlan& plan, const SettingRefusal& refusal)
{
    if (!plan.refusalOf(refusal.key))
        plan.refusals.append(refusal);
    // Nothing of a refused change is sent: what would have been is no longer "changed".
    for (const SettingKey key : std::as_const(plan.changed)) {
        if (!plan.refusalOf(key) && !plan.unchanged.contains(key))
            plan.unchanged.append(key);
    }
    plan.unchanged.removeIf([&plan](SettingKey key) { return plan.refusalOf(key) != nullptr; });
    plan.changed.clear();
    plan.commands.clear();
    plan.touched.clear();
    plan.network = false;
    std::sort(plan.unchanged.begin(), plan.unchanged.end());
}

SettingWrite writePlan(ModuleConnection& connection, const QString& address,
                       const SettingPlan& plan, bool askAfterLastDipReading,
                       const std::function<bool()>& afterSave)
{
    SettingWrite write;
    Outcome& outcome = write.outcome;
    if (plan.refused()) {
        outcome.fail(FailedStep::Value, name(plan.refusals.constFirst().key), Link::Success);
        return write;
    }
    if (plan.sendsNothing())
        return write;
    const auto notWritten = [&write](const PlannedCommand& command) {
        for (const SettingKey key : command.settings) {
            if (!write.notWritten.contains(key))
                write.notWritten.append(key);
        }
    };
    if (!openForApply(connection, address, outcome)) {
        for (const PlannedCommand& command : plan.commands)
            notWritten(command);
        return write;
    }
    for (qsizetype index = 0; index < plan.commands.size(); ++index) {
        const PlannedCommand& command = plan.commands[index];
        const QString shown = maskedCommand(command.command);
        if (!outcome.succeeded()) {
            notWritten(command);
            continue;
        }
        const LinkResult result = connection.sendCommandAwaitAok(command.command);
        if (result == Link::Success) {
            outcome.acknowledged.append(shown);
            write.written.append(command.settings);
            continue;
        }
        notWritten(command);
        if (command.tolerated && (result == Link::ErrorReply || result == Link::NoMarker)) {
            outcome.notStored.append(shown);
            for (int skipped = 0;
                 skipped < command.skipOnRefusal && index + 1 < plan.commands.size(); ++skipped) {
                ++index;
                outcome.notStored.append(maskedCommand(plan.commands[index].command));
                notWritten(plan.commands[index]);
            }
            continue;
        }
        outcome.fail(FailedStep::Command, shown, result);
    }
    if (!saveSettings(connection, outcome)) {
        connection.closeConnection();
    } else if (afterSave && !afterSave()) {
        write.stoppedAfterSave = true;
        connection.closeConnection();
    } else {
        restartSavedSettings(connection, plan.network, outcome, askAfterLastDipReading);
    }
    return write;
}

void restartSavedSettings(ModuleConnection& connection, bool network, Outcome& outcome,
                          bool askAfterLastDipReading)
{
    constexpr int readings = 10;
    for (int reading = 0; network && outcome.succeeded(); ++reading) {
        const int probe = probeDipSwitch(connection);
        if (probe == Probe::DipSwitchOff)
            break;
        if (!connection.isOpen()) {
            outcome.fail(FailedStep::Reboot, QStringLiteral("show io"), probe);
            break;
        }
        const bool last = reading + 1 == readings;
        if (last && !askAfterLastDipReading) {
            outcome.fail(FailedStep::DipSwitch, QStringLiteral("show io"), Link::Success);
            break;
        }
        connection.dialogs().showDipSwitchWindow();
        pauseFor(connection.timing().dipSwitchRetryPause);
        if (last) {
            outcome.fail(FailedStep::DipSwitch, QStringLiteral("show io"), Link::Success);
            break;
        }
    }
    outcome = rebootAndClose(connection, outcome);
}

SettingPlan fixedPlan(const QList<PlannedCommand>& commands, bool network)
{
    SettingPlan plan;
    plan.commands = commands;
    plan.network = network;
    for (const PlannedCommand& command : commands) {
        if (command.settings.isEmpty()) {
            // "set wlan join 1": what is set, and the value.
            const QStringList words = command.command.split(u' ');
            plan.touched.append({words.value(2), QString(), words.mid(3).join(u' ')});
            continue;
        }
        for (const SettingKey key : command.settings) {
            if (!plan.changed.contains(key))
                plan.changed.append(key);
        }
    }
    return plan;
}

QList<SettingsQuery> queriesForChange(const SettingChange& change)
{
    bool groups[3] = {};
    for (const auto& entry : change)
        groups[static_cast<int>(descriptorOf(entry.first).group)] = true;
    QList<SettingsQuery> queries;
    if (groups[static_cast<int>(SettingGroup::Network)])
        queries << SettingsQuery::Addresses << SettingsQuery::Network;
    if (groups[static_cast<int>(SettingGroup::Serial)])
        queries << SettingsQuery::SerialLine;
    if (groups[static_cast<int>(SettingGroup::Action)])
        queries << SettingsQuery::Options << SettingsQuery::Connections << SettingsQuery::Lease;
    return queries;
}

PlannedWrite serialLineWrite(const SerialLine& line)
{
    const QStringList& parities = descriptorOf(SettingKey::Parity).choices;
    PlannedWrite write;
    write.change = {
        {SettingKey::Baud, qint64{line.baudRate}},
        {SettingKey::Parity, parities.value(static_cast<int>(line.parity))},
        {SettingKey::Flow, line.flowControl == Serial::HardwareFlowControl
                               ? QStringLiteral("hardware")
                               : QStringLiteral("none")},
    };
    write.plan = fixedPlan(
        {{QStringLiteral("set uart baud ") + QString::number(line.baudRate), {SettingKey::Baud}},
         {QStringLiteral("set uart flow ") + serialFlagsText(line.parity, line.flowControl),
          {SettingKey::Parity, SettingKey::Flow}}},
        false);
    return write;
}

std::optional<SerialLine> serialLineWith(const AdapterConfiguration& current,
                                         const SettingChange& change)
{
    SerialLine line = serialLineOf(current);
    if (const auto baud = change.find(SettingKey::Baud); baud != change.end())
        line.baudRate = static_cast<int>(std::get<qint64>(baud->second));
    const auto parity = change.find(SettingKey::Parity);
    const auto flow = change.find(SettingKey::Flow);
    if ((parity != change.end()) != (flow != change.end()) && !current.flowControl)
        return std::nullopt;
    if (parity != change.end()) {
        line.parity = static_cast<Serial::Parity>(
            descriptorOf(SettingKey::Parity).choices.indexOf(std::get<QString>(parity->second)));
    }
    if (flow != change.end()) {
        line.flowControl = std::get<QString>(flow->second) == u"hardware"
                               ? Serial::HardwareFlowControl
                               : Serial::NoFlowControl;
    }
    return line;
}
