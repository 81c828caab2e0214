#include "cli/adaptercommand.h"
#include "cli/assignments.h"
#include "cli/commands.h"
#include "cli/exitcode.h"
#include "cli/outcomereport.h"
#include "cli/settingsview.h"
#include "cli/utils.h"

#include <QJsonObject>

namespace {

class Show : public AdapterCommand
{
public:
    Show()
    {
        name = QStringLiteral("show");
        description = TextId::CliShowDescription;
        positionalSyntax = QStringLiteral("ADAPTER");
        minimumPositionals = maximumPositionals = 1;
    }

private:
    int executeAt(Session& session, const ResolvedAdapter& adapter,
                  const QCommandLineParser&) override
    {
        const ConfigurationRead read =
            readConfiguration(session.connection(), adapter.address, everyQuery());
        if (const int failed = reportRead(read, session.dialogs()); failed != ExitDone)
            return failed;
        if (json) {
            QJsonObject document = configurationJson(read.configuration);
            document.insert(QStringLiteral("address"), adapter.address);
            document.insert(QStringLiteral("unreported"), queriesJson(read.unreported));
            Utils::printJson(document);
        } else {
            Utils::out() << configurationText(read.configuration) << Qt::flush;
        }
        // What the adapter did not tell is shown empty; a script must not take it for a value.
        return reportUnreported(read.unreported) ? ExitAdapterFailed : ExitDone;
    }
};

} // namespace

std::unique_ptr<Command> makeShowCommand()
{
    return std::make_unique<Show>();
}
