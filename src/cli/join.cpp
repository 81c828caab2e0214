#include "cli/adaptercommand.h"
#include "cli/assignments.h"
#include "cli/commands.h"
#include "cli/exitcode.h"
#include "cli/outcomereport.h"
#include "cli/settingsview.h"
#include "cli/utils.h"
#include "cli/wirelessnetworks.h"
#include "easysetup/easysetupsequence.h"
#include "platform/networkmanagerwireless.h"
#include "settings/inputchecks.h"
#include "settings/networksettings.h"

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
        assignments = parseAssignments(
            parser.positionalArguments().mid(1),
            {SettingKey::Baud, SettingKey::Parity, SettingKey::Flow, SettingKey::Auth});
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
        if (const auto given = assignments.change.find(SettingKey::Auth);
            given != assignments.change.end()) {
            security = static_cast<SecurityClass>(
                descriptorOf(SettingKey::Auth).choices.indexOf(std::get<QString>(given->second)));
            assignments.change.erase(given);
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
        const std::optional<SerialLine> line =
            serialLineWith(serial.configuration, assignments.change);
        if (!line) {
            // Nothing was saved yet: the reboot makes the adapter forget the access point.
            sequence.cancel();
            Utils::tell(Utils::cliText(TextId::SettingUnreported).arg(QStringLiteral("flow")));
            return ExitAdapterFailed;
        }
        if (const Outcome written = sequence.writeSerialLine(*line); !written.succeeded()) {
            sequence.cancel();
            return fail(session, written);
        }
        // The switch is the change the log keeps, whether it went through or not.
        const Outcome switched = sequence.switchToInfrastructure();
        if (audit.isOpen()) {
            SettingChange wanted = assignments.change;
            wanted.insert_or_assign(SettingKey::Ssid, network);
            wanted.insert_or_assign(SettingKey::Auth, securityKey(security));
            wanted.insert_or_assign(SettingKey::Key, networkKey);
            const QList<SettingKey> serialKeys = {SettingKey::Baud, SettingKey::Parity,
                                                  SettingKey::Flow};
            QList<SettingKey> asked;
            for (const auto& entry : wanted)
                asked.append(entry.first);
            recordChange(audit, QStringLiteral("join"), adapter, sequence.record().mac,
                         auditedValues(serial.configuration, serialKeys),
                         auditedValues(wanted, asked),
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
            // The serial line and the access point were saved before the switch: only the
            // switch's step is told, not that nothing was saved.
            if (json)
                Utils::printJson(QJsonObject{{QStringLiteral("outcome"), outcomeJson(switched)}});
            reportStep(switched);
            Utils::tell(TextId::SwitchFailed);
            return ExitAdapterFailed;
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
        // Found again at its own address, the adapter fell back to its own network: it did not
        // join, most likely because the key was wrong.
        if (*found.address == sequence.address()) {
            if (json) {
                Utils::printJson(
                    QJsonObject{{QStringLiteral("name"), movedAdapterName(sequence.record())},
                                {QStringLiteral("address"), *found.address},
                                {QStringLiteral("ssid"), network},
                                {QStringLiteral("joined"), false}});
            }
            Utils::tell(Utils::cliText(TextId::CliDidNotJoin)
                            .arg(movedAdapterName(sequence.record()), network, *found.address));
            return ExitAdapterFailed;
        }
        const ConfigurationRead there = readConfiguration(connection, *found.address, everyQuery());
        if (json) {
            QJsonObject document{{QStringLiteral("name"), movedAdapterName(sequence.record())},
                                 {QStringLiteral("address"), *found.address},
                                 {QStringLiteral("ssid"), network},
                                 {QStringLiteral("joined"), true}};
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
