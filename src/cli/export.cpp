#include "cli/adaptercommand.h"
#include "cli/assignments.h"
#include "cli/commands.h"
#include "cli/exitcode.h"
#include "cli/outcomereport.h"
#include "cli/settingsview.h"
#include "cli/utils.h"
#include "settings/profilefile.h"

#include <QFile>
#include <QJsonObject>
#include <cstring>

namespace {

class Export : public AdapterCommand
{
public:
    Export()
    {
        name = QStringLiteral("export");
        description = TextId::CliExportDescription;
        positionalSyntax = QStringLiteral("ADAPTER");
        minimumPositionals = maximumPositionals = 1;
        options = {output, withSecrets, force};
    }

private:
    const QCommandLineOption output{{QStringLiteral("o"), QStringLiteral("output")},
                                    Utils::cliText(TextId::CliOptionOutput),
                                    QStringLiteral("FILE")};
    const QCommandLineOption withSecrets{QStringLiteral("with-secrets"),
                                         Utils::cliText(TextId::CliOptionWithSecrets)};
    const QCommandLineOption force{QStringLiteral("force"), Utils::cliText(TextId::CliOptionForce)};

    int prepare(Session&, const QCommandLineParser& parser) override
    {
        if (parser.isSet(output) && !parser.isSet(force) && QFile::exists(parser.value(output))) {
            Utils::tell(Utils::cliText(TextId::CliFileExists).arg(parser.value(output)));
            return ExitUsage;
        }
        return ExitDone;
    }

    int executeAt(Session& session, const ResolvedAdapter& adapter,
                  const QCommandLineParser& parser) override
    {
        const bool secrets = parser.isSet(withSecrets);
        const ProfileExport exported =
            exportProfile(session.connection(), adapter.address, secrets);
        if (const int failed = reportRead(exported.read, session.dialogs()); failed != ExitDone)
            return failed;
        if (reportUnreported(exported.read.unreported))
            return ExitAdapterFailed;
        if (!parser.isSet(output)) {
            Utils::printJson(exported.profile);
            return ExitDone;
        }
        if (const int error =
                writeProfileFile(parser.value(output), profileFileText(exported.profile), secrets,
                                 parser.isSet(force))) {
            Utils::tell(
                Utils::cliText(TextId::CliCannotWriteFile)
                    .arg(parser.value(output), QString::fromLocal8Bit(std::strerror(error))));
            return ExitUsage;
        }
        if (json) {
            Utils::printJson(QJsonObject{{QStringLiteral("file"), parser.value(output)},
                                         {QStringLiteral("with_secrets"), secrets}});
        }
        return ExitDone;
    }
};

} // namespace

std::unique_ptr<Command> makeExportCommand()
{
    return std::make_unique<Export>();
}
