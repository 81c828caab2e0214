#include "cli/adaptercommand.h"
#include "cli/commands.h"
#include "cli/exitcode.h"
#include "cli/outcomereport.h"
#include "cli/settingkeys.h"
#include "cli/utils.h"
#include "cli/wirelessnetworks.h"
#include "easysetup/easysetupsequence.h"
#include "platform/networkmanagerwireless.h"

#include <QJsonObject>

namespace {

class Join : public AdapterCommand
{
public:
    Join()
    {
        name = QStringLiteral("join");
        description = TextId::CliJoinDescription;
        positionalSyntax = QStringLiteral("ADAPTER [baud=RATE] [parity=PARITY] [flow=FLOW] "
                                          "[auth=open|wep|wpa]");
        minimumPositionals = 1;
        maximumPositionals = 5;
        options = {ssid, key};
        keepsAuditLog = true;
    }

private:
    const QCommandLineOption ssid{QStringLiteral("ssid"), Utils::cliText(TextId::CliOptionSsid),
                                  QStringLiteral("NAME")};
    const QCommandLineOption key{QStringLiteral("key"), Utils::cliText(TextId::CliOptionKey),
                                 QStringLiteral("@FILE|-")};
    SettingAssignments assignments;
    QString network;
    QString networkKey;
    SecurityClass security = SecurityClass::None;

    int prepare(Session&, const QCommandLineParser& parser) override
    {
        network = parser.value(ssid);
        if (network.isEmpty()) {
            Utils::tell(TextId::CliJoinNeedsSsid);
            return ExitUsage;
        }
        assignments = parseAssignments(parser.positionalArguments().mid(1),
                                       serialKeys() + QStringList{QStringLiteral("auth")});
        if (!assignments.error.isEmpty()) {
            Utils::tell(assignments.error);
            return ExitUsage;
        }
        if (parser.isSet(key)) {
            const Utils::Secret secret = Utils::readSecret(
                parser.value(key),
                Utils::cliText(TextId::CliEnterSecret).arg(QStringLiteral("key")));
            if (!secret.value) {
                Utils::tell(QStringLiteral("--key: ") + secret.error);
                return ExitUsage;
            }
            networkKey = *secret.value;
        }

        // The security the network has, as the PC sees it, unless it is given.
        if (const QString given = assignments.values.take(QStringLiteral("auth"));
            !given.isNull()) {
            const QStringList choices = {QStringLiteral("open"), QStringLiteral("wep"),
                                         QStringLiteral("wpa")};
            if (!choices.contains(given.toLower())) {
                Utils::tell(
                    Utils::cliText(TextId::CliBadChoice)
                        .arg(QStringLiteral("auth"), given, choices.join(QStringLiteral(", "))));
                return ExitUsage;
            }
            security = static_cast<SecurityClass>(choices.indexOf(given.toLower()));
        } else {
            NetworkManagerWireless wireless;
            const std::optional<QList<VisibleNetwork>> networks = visibleNetworks(wireless);
            const auto seen =
                networks ? std::find_if(networks->cbegin(), networks->cend(),
                                        [this](const VisibleNetwork& visible) {
                                            return QString::fromUtf8(visible.ssid) == network;
                                        })
                         : QList<VisibleNetwork>::const_iterator();
            if (!networks || seen == networks->cend()) {
                Utils::tell(Utils::cliText(TextId::CliNetworkNotSeen).arg(network));
                return ExitUsage;
            }
            if (!seen->connectable) {
                Utils::tell(Utils::cliText(TextId::CliNetworkNotUsable).arg(network));
                return ExitUsage;
            }
            security = seen->security;
        }
        if (const FieldCheck ssidCheck =
                checkTextInput(TextId::Ssid, true, network, MaxSsidCharacters);
            !ssidCheck.accepted()) {
            Utils::tell(ssidCheck.message);
            return ExitUsage;
        }
        if (const FieldCheck keyCheck =
                checkTextInput(TextId::KeyOrPassphrase, security != SecurityClass::None, networkKey,
                               MaxKeyCharacters);
            !keyCheck.accepted()) {
            Utils::tell(keyCheck.message);
            return ExitUsage;
        }
        return ExitDone;
    }

    int fail(Session& session, const Outcome& outcome)
    {
        if (json)
            Utils::printJson(QJsonObject{{QStringLiteral("outcome"), outcomeJson(outcome)}});
        return reportOutcome(outcome, session.dialogs());
    }

    int executeAt(Session& session, const ResolvedAdapter& adapter,
                  const QCommandLineParser&) override
    {
        ModuleConnection& connection = session.connection();
        for (const QString& text : {network, networkKey}) {
            if (connection.checkLine(QStringLiteral("set wlan phrase ") + text) !=
                LineRefusal::None) {
                Utils::tell(Utils::cliText(TextId::CliCannotSend).arg(QStringLiteral("ssid/key")));
                return ExitUsage;
            }
        }
        EasySetupSequence sequence(connection, session.search());
        if (const Outcome applied =
                sequence.applyAccessPoint(adapter.address, network, security, networkKey);
            !applied.succeeded()) {
            return fail(session, applied);
        }
        const ConfigurationRead serial = sequence.readSerialLine();
        if (!serial.outcome.succeeded()) {
            sequence.cancel();
            return fail(session, serial.outcome);
        }
        if (reportUnreported(serial.unreported)) {
            sequence.cancel();
            Utils::tell(TextId::CliNothingWrittenUnreported);
            return ExitAdapterFailed;
        }
        const PlannedWrite plan = planWrite(assignments, serial.configuration, connection);
        if (!plan.refusal.isEmpty()) {
            // Nothing was saved yet: the reboot makes the adapter forget the access point.
            sequence.cancel();
            Utils::tell(plan.refusal);
            return ExitUsage;
        }
        const SerialLine line = plan.groups.serial.value_or(serialLineOf(serial.configuration));
        if (const Outcome written = sequence.writeSerialLine(line); !written.succeeded()) {
            sequence.cancel();
            return fail(session, written);
        }
        // The switch is the change the log keeps, whether it went through or not.
        const Outcome switched = sequence.switchToInfrastructure();
        if (audit.isOpen()) {
            QMap<QString, QString> wanted = assignments.values;
            wanted.insert(QStringLiteral("ssid"), network);
            wanted.insert(QStringLiteral("auth"), securityKey(security));
            wanted.insert(QStringLiteral("key"), networkKey);
            recordChange(audit, QStringLiteral("join"), adapter, sequence.record().mac,
                         auditedValues(serial.configuration, serialKeys()), auditedValues(wanted),
                         auditOutcome(switched.succeeded() ? QStringLiteral("changed")
                                                           : QStringLiteral("failed"),
                                      switched));
        }
        if (!switched.succeeded()) {
            if (switched.failedStep == FailedStep::DipSwitch) {
                // The switch reads the DIP switch before it sends anything: nothing was switched.
                if (json)
                    Utils::printJson(
                        QJsonObject{{QStringLiteral("outcome"), outcomeJson(switched)}});
                Utils::tell(TextId::CliJoinDipSwitchStillOn);
                return ExitDipSwitchOn;
            }
            Utils::tell(TextId::SwitchFailed);
            return fail(session, switched);
        }
        if (!json)
            Utils::tell(Utils::cliText(TextId::CliLookingForMoved).arg(network));
        const MacSearchResult found = sequence.findMovedAdapter([](int) {});
        if (found.report.heartbeatPortTaken) {
            Utils::tell(Utils::portTakenMessage(session.environment().heartbeatPort));
            return ExitPortHeld;
        }
        if (!found.address) {
            Utils::tell(Utils::cliText(TextId::CliMovedNotFound)
                            .arg(movedAdapterName(sequence.record()), network));
            return ExitNotFound;
        }
        const ConfigurationRead there = readConfiguration(connection, *found.address, everyQuery());
        if (json) {
            QJsonObject document{{QStringLiteral("name"), movedAdapterName(sequence.record())},
                                 {QStringLiteral("address"), *found.address},
                                 {QStringLiteral("ssid"), network}};
            if (there.outcome.succeeded())
                document.insert(QStringLiteral("settings"), configurationJson(there.configuration));
            Utils::printJson(document);
        } else {
            Utils::out() << Utils::cliText(TextId::CliJoined)
                                .arg(movedAdapterName(sequence.record()), network, *found.address)
                         << "\n\n";
            if (there.outcome.succeeded())
                Utils::out() << configurationText(there.configuration);
            Utils::out() << Qt::flush;
        }
        if (const int failed = reportRead(there, session.dialogs()); failed != ExitDone)
            return failed;
        return ExitDone;
    }
};

} // namespace

std::unique_ptr<Command> makeJoinCommand()
{
    return std::make_unique<Join>();
}
