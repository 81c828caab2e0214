#include "cli/adaptercommand.h"
#include "cli/assignments.h"
#include "cli/commands.h"
#include "cli/exitcode.h"
#include "cli/interrupt.h"
#include "cli/outcomereport.h"
#include "cli/settingsview.h"
#include "cli/utils.h"
#include "settings/factoryreset.h"

#include <QJsonObject>

namespace {

class Reset : public AdapterCommand
{
public:
    Reset()
    {
        name = QStringLiteral("reset");
        description = TextId::CliResetDescription;
        positionalSyntax = QStringLiteral("ADAPTER");
        minimumPositionals = maximumPositionals = 1;
        options = {yes};
        keepsAuditLog = true;
    }

private:
    const QCommandLineOption yes{QStringLiteral("yes"), Utils::cliText(TextId::CliOptionYes)};

    int prepare(Session&, const QCommandLineParser& parser) override
    {
        if (!parser.isSet(yes) && !Utils::canAsk()) {
            Utils::tell(TextId::CliResetNeedsYes);
            return ExitUsage;
        }
        return ExitDone;
    }

    int executeAt(Session& session, const ResolvedAdapter& adapter,
                  const QCommandLineParser& parser) override
    {
        if (!parser.isSet(yes)) {
            const std::optional<QString> answer = Utils::ask(
                Utils::cliText(TextId::CliConfirmReset).arg(adapterLabel(adapter)) + u' ', false);
            if (!answer || !answer->trimmed().toLower().startsWith(u'y')) {
                Utils::tell(TextId::CliNothingDone);
                return ExitUsage;
            }
        }
        // The reset is one step: an interrupt lets it finish, or keeps it from starting.
        const Interrupts interrupts;
        const int code = resetAt(session, adapter, interrupts);
        if (!interrupts.requested())
            return code;
        const LeftState left = resetBegun ? LeftState::Done : LeftState::NotTouched;
        if (!json)
            tellInterrupted({{adapterLabel(adapter), left}});
        else if (!Utils::jsonPrinted())
            Utils::printJson(QJsonObject{{QStringLiteral("address"), adapter.address},
                                         {QStringLiteral("interrupted"), true},
                                         {QStringLiteral("status"), leftStateKey(left)}});
        return interrupts.exitCode();
    }

    bool resetBegun = false;

    int resetAt(Session& session, const ResolvedAdapter& adapter, const Interrupts& interrupts)
    {
        // The log keeps what the reset takes away.
        ConfigurationRead before;
        if (audit.isOpen()) {
            before = readConfiguration(session.connection(), adapter.address, everyQuery());
            if (const int failed = reportRead(before, session.dialogs()); failed != ExitDone) {
                Utils::tell(TextId::CliNothingDone);
                return failed;
            }
        }
        if (interrupts.requested())
            return ExitAdapterFailed;
        resetBegun = true;
        const Outcome outcome = factoryReset(session.connection(), adapter.address);
        if (audit.isOpen()) {
            recordChange(audit, QStringLiteral("reset"), adapter, before.configuration.mac,
                         auditedValues(before.configuration, allSettingKeys()), QJsonValue(),
                         auditOutcome(outcome.succeeded() ? QStringLiteral("reset")
                                                          : QStringLiteral("failed"),
                                      outcome));
        }
        if (json) {
            QJsonObject document{{QStringLiteral("address"), adapter.address},
                                 {QStringLiteral("reset"), outcome.succeeded()},
                                 {QStringLiteral("outcome"), outcomeJson(outcome)}};
            // An interrupt that came while the reset ran let it finish: the one document says
            // both.
            if (interrupts.requested()) {
                document.insert(QStringLiteral("interrupted"), true);
                document.insert(QStringLiteral("status"), leftStateKey(LeftState::Done));
            }
            Utils::printJson(document);
        }
        if (!outcome.succeeded()) {
            const int code = reportOutcome(outcome, session.dialogs());
            Utils::tell(TextId::CliResetFailed);
            return code;
        }
        if (!json)
            Utils::out() << Utils::cliText(TextId::CliResetDone).arg(adapterLabel(adapter)) << '\n'
                         << Qt::flush;
        return ExitDone;
    }
};

} // namespace

std::unique_ptr<Command> makeResetCommand()
{
    return std::make_unique<Reset>();
}
