#include "cli/adaptercommand.h"
#include "cli/commands.h"
#include "cli/exitcode.h"
#include "cli/outcomereport.h"
#include "cli/utils.h"
#include "link/deviceprobes.h"

#include <QJsonObject>

namespace {

class Locate : public AdapterCommand
{
public:
    Locate()
    {
        name = QStringLiteral("locate");
        description = TextId::CliLocateDescription;
        positionalSyntax = QStringLiteral("ADAPTER");
        minimumPositionals = maximumPositionals = 1;
    }

private:
    int executeAt(Session& session, const ResolvedAdapter& adapter,
                  const QCommandLineParser&) override
    {
        const Outcome outcome = blinkLed(session.connection(), adapter.address);
        if (json) {
            Utils::printJson(QJsonObject{{QStringLiteral("address"), adapter.address},
                                         {QStringLiteral("blinked"), outcome.succeeded()},
                                         {QStringLiteral("outcome"), outcomeJson(outcome)}});
        } else if (outcome.succeeded()) {
            Utils::out() << Utils::cliText(TextId::CliBlinked).arg(adapterLabel(adapter)) << '\n'
                         << Qt::flush;
        }
        return reportOutcome(outcome, session.dialogs());
    }
};

} // namespace

std::unique_ptr<Command> makeLocateCommand()
{
    return std::make_unique<Locate>();
}
