#include "cli/adaptercommand.h"
#include "cli/assignments.h"
#include "cli/commands.h"
#include "cli/exitcode.h"
#include "cli/interrupt.h"
#include "cli/outcomereport.h"
#include "cli/progress.h"
#include "cli/settingsview.h"
#include "cli/utils.h"
#include "cli/wirelessnetworks.h"
#include "easysetup/easysetupsequence.h"
#include "easysetup/jointransaction.h"
#include "link/adaptername.h"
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
            WirelessReport::Failure failure = WirelessReport::Failure::None;
            const std::optional<QList<VisibleNetwork>> networks =
                visibleNetworks(wireless, &failure);
            if (failure == WirelessReport::Failure::ServiceUnavailable) {
                Utils::tell(Utils::cliText(TextId::CliJoinNetworkManagerUnreachable).arg(network));
                return ExitUsage;
            }
            if (failure != WirelessReport::Failure::None) {
                Utils::tell(TextId::CliWirelessNotListed);
                return ExitUsage;
            }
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
        // The checks of the windows' fields, worded for the command line.
        if (const FieldCheck ssidCheck =
                checkTextInput(TextId::Ssid, true, network, MaxSsidCharacters);
            !ssidCheck.accepted()) {
            Utils::tell(
                Utils::cliText(TextId::CliJoinSsidTooLong).arg(network).arg(ssidCheck.limit));
            return ExitUsage;
        }
        if (const FieldCheck keyCheck =
                checkTextInput(TextId::KeyOrPassphrase, security != SecurityClass::None, networkKey,
                               MaxKeyCharacters);
            !keyCheck.accepted()) {
            if (keyCheck.result == InputCheck::Empty)
                Utils::tell(Utils::cliText(TextId::CliJoinNeedsKey).arg(network));
            else
                Utils::tell(Utils::cliText(TextId::CliJoinKeyTooLong).arg(keyCheck.limit));
            return ExitUsage;
        }
        return ExitDone;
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
        const JoinRequest request{network, security, networkKey, assignments.change};
        // An interrupt lets the join finish its step, and stops it before the next.
        const Interrupts interrupts;
        const QString label = adapterLabel(adapter);
        std::optional<AdapterProgress> progress;
        progress.emplace(name, 1, true);
        TransactionContext context;
        context.stop = interrupts.stop();
        context.phase = [&progress, &label](TransactionPhase phase) {
            progress->step(label, phase);
        };
        context.pending = &session.pendingRestarts();
        // The log holds the change before the first save.
        context.beforeWrite = [this, &adapter](const TransactionResult& planned) {
            return !audit.isOpen() ||
                   recordChange(audit, QStringLiteral("join"), adapter,
                                planned.before.configuration.mac,
                                auditedValues(planned.before.configuration, serialKeys()),
                                auditedValues(planned.change, askedKeys(planned.change)),
                                auditStarted(planned));
        };
        const JoinResult joined = runJoin(
            connection, session.search(), adapter.address, request, context, everyQuery(), [this] {
                if (!json)
                    Utils::tell(Utils::cliText(TextId::CliLookingForMoved).arg(network));
            });
        progress.reset();
        const TransactionResult& result = joined.transaction;
        if (result.stoppedBeforeWrite)
            return ExitUsage;
        if (result.interrupted != Interruption::None)
            return reportInterrupted(adapter, joined, interrupts);

        bool logged = true;
        if (audit.isOpen() && joined.step >= JoinResult::Step::Switch) {
            QJsonObject outcome = auditOutcome(joinStatus(joined), result.outcome());
            if (result.addressAfter)
                outcome.insert(QStringLiteral("address_after"), *result.addressAfter);
            logged = recordChange(audit, QStringLiteral("join"), adapter, joined.mac,
                                  auditedValues(result.before.configuration, serialKeys()),
                                  auditedValues(result.change, askedKeys(result.change)), outcome);
        }
        const int code = report(session, joined);
        if (interrupts.requested()) {
            if (!json)
                tellInterrupted({{label, LeftState::Done}});
            return interrupts.exitCode();
        }
        return code == ExitDone && !logged ? ExitAdapterFailed : code;
    }

    // What an interrupt left the adapter in: in the log, the JSON document or on stderr.
    int reportInterrupted(const ResolvedAdapter& adapter, const JoinResult& joined,
                          const Interrupts& interrupts)
    {
        const TransactionResult& result = joined.transaction;
        const LeftState left = leftState(result);
        if (audit.isOpen() && joined.step >= JoinResult::Step::Switch) {
            QJsonObject outcome = auditOutcome(QStringLiteral("interrupted"), result.outcome());
            outcome.insert(QStringLiteral("state"), leftStateKey(left));
            recordChange(audit, QStringLiteral("join"), adapter, joined.mac,
                         auditedValues(result.before.configuration, serialKeys()),
                         auditedValues(result.change, askedKeys(result.change)), outcome);
        }
        if (json) {
            Utils::printJson(QJsonObject{{QStringLiteral("address"), adapter.address},
                                         {QStringLiteral("ssid"), network},
                                         {QStringLiteral("interrupted"), true},
                                         {QStringLiteral("status"), leftStateKey(left)}});
        } else {
            tellInterrupted({{adapterLabel(adapter), left}});
        }
        return interrupts.exitCode();
    }

    static QList<SettingKey> serialKeys()
    {
        return {SettingKey::Baud, SettingKey::Parity, SettingKey::Flow};
    }

    static QList<SettingKey> askedKeys(const SettingChange& change)
    {
        QList<SettingKey> asked;
        for (const auto& entry : change)
            asked.append(entry.first);
        return asked;
    }

    static QString joinStatus(const JoinResult& joined)
    {
        if (joined.fellBack)
            return QStringLiteral("not-joined");
        return statusKey(joined.transaction.status);
    }

    int fail(Session& session, const Outcome& outcome)
    {
        if (json)
            Utils::printJson(QJsonObject{{QStringLiteral("outcome"), outcomeJson(outcome)}});
        return reportOutcome(outcome, session.dialogs());
    }

    int report(Session& session, const JoinResult& joined)
    {
        using Step = JoinResult::Step;
        const TransactionResult& result = joined.transaction;
        const QString name = adapterNameOfMac(joined.mac);
        switch (joined.step) {
        case Step::AccessPoint:
        case Step::SerialWrite:
            return fail(session, result.outcome());
        case Step::SerialRead:
            if (!result.before.outcome.succeeded())
                return fail(session, result.before.outcome);
            if (reportUnreported(result.before.unreported)) {
                Utils::tell(TextId::CliNothingWrittenUnreported);
                return ExitAdapterFailed;
            }
            for (const SettingRefusal& refusal : result.plan.refusals)
                Utils::tell(refusal.message);
            return ExitAdapterFailed;
        case Step::Switch:
            if (json)
                Utils::printJson(
                    QJsonObject{{QStringLiteral("outcome"), outcomeJson(result.outcome())}});
            if (result.outcome().failedStep == FailedStep::DipSwitch) {
                // The switch reads the DIP switch before it sends anything: nothing was switched.
                Utils::tell(TextId::CliJoinDipSwitchStillOn);
                return ExitDipSwitchOn;
            }
            // The serial line and the network were saved before the switch: only the switch's
            // step is told, not that nothing was saved.
            reportStep(result.outcome());
            Utils::tell(TextId::CliJoinSwitchFailed);
            if (result.status == TransactionResult::Status::SavedNotRestarted)
                Utils::tell(TextId::CliRestartPending);
            return ExitAdapterFailed;
        case Step::Search:
            if (joined.heartbeatPortTaken) {
                Utils::tell(Utils::portTakenMessage(session.environment().heartbeatPort));
                return ExitPortHeld;
            }
            Utils::tell(Utils::cliText(TextId::CliMovedNotFound).arg(name, network));
            return ExitNotFound;
        case Step::Done:
            break;
        }
        const QString& address = *result.addressAfter;
        if (joined.fellBack) {
            if (json) {
                Utils::printJson(QJsonObject{{QStringLiteral("name"), name},
                                             {QStringLiteral("address"), address},
                                             {QStringLiteral("ssid"), network},
                                             {QStringLiteral("joined"), false}});
            }
            Utils::tell(Utils::cliText(TextId::CliDidNotJoin).arg(name, network, address));
            return ExitAdapterFailed;
        }
        const ConfigurationRead& there = *result.after;
        if (json) {
            QJsonObject document{{QStringLiteral("name"), name},
                                 {QStringLiteral("address"), address},
                                 {QStringLiteral("ssid"), network},
                                 {QStringLiteral("joined"), true},
                                 {QStringLiteral("status"), statusKey(result.status)}};
            if (there.outcome.succeeded())
                document.insert(QStringLiteral("settings"), configurationJson(there.configuration));
            Utils::printJson(document);
        } else {
            Utils::out() << Utils::cliText(TextId::CliJoined).arg(name, network, address) << "\n\n";
            if (there.outcome.succeeded())
                Utils::out() << configurationText(there.configuration);
            Utils::out() << Qt::flush;
        }
        if (const int failed = reportRead(there, session.dialogs()); failed != ExitDone)
            return failed;
        // Another MAC where it was found, or a setting that reads otherwise.
        return reportTransaction(result, session.dialogs(), session.environment().timing);
    }
};

} // namespace

std::unique_ptr<Command> makeJoinCommand()
{
    return std::make_unique<Join>();
}
