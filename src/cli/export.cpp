#include "cli/adaptercommand.h"
#include "cli/assignments.h"
#include "cli/commands.h"
#include "cli/exitcode.h"
#include "cli/outcomereport.h"
#include "cli/settingsview.h"
#include "cli/utils.h"
#include "settings/profile.h"

#include <QFile>
#include <QJsonDocument>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        const ConfigurationRead read =
            readConfiguration(session.connection(), adapter.address, everyQuery());
        if (const int failed = reportRead(read, session.dialogs()); failed != ExitDone)
            return failed;
        // A profile with a guess in it would be stamped onto every adapter.
        if (reportUnreported(read.unreported))
            return ExitAdapterFailed;
        const bool secrets = parser.isSet(withSecrets);
        const QJsonObject profile = profileOf(read.configuration, secrets);
        if (!parser.isSet(output)) {
            Utils::printJson(profile);
            return ExitDone;
        }
        const int written =
            write(parser.value(output), QJsonDocument(profile).toJson(QJsonDocument::Indented),
                  secrets, parser.isSet(force));
        if (written == ExitDone && json) {
            Utils::printJson(QJsonObject{{QStringLiteral("file"), parser.value(output)},
                                         {QStringLiteral("with_secrets"), secrets}});
        }
        return written;
    }

    // Writes the file whole or not at all; one with secrets is readable by its owner alone from
    // its creation on.
    static int write(const QString& path, const QByteArray& profile, bool secrets, bool replace)
    {
        const QByteArray name = QFile::encodeName(path);
        const QByteArray temporary = name + ".tmp" + QByteArray::number(::getpid());
        const int file = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                secrets ? 0600 : 0644);
        bool written = file >= 0;
        if (written && secrets)
            written = ::fchmod(file, 0600) == 0; // whatever the umask
        qsizetype done = 0;
        while (written && done < profile.size()) {
            const ssize_t wrote = ::write(file, profile.constData() + done,
                                          static_cast<std::size_t>(profile.size() - done));
            written = wrote > 0;
            done += wrote > 0 ? wrote : 0;
        }
        written = written && ::fsync(file) == 0;
        if (file >= 0)
            written = ::close(file) == 0 && written;
        // Without --force an existing file is never replaced, even one made meanwhile.
        if (written)
            written = replace ? ::rename(temporary.constData(), name.constData()) == 0
                              : ::link(temporary.constData(), name.constData()) == 0;
        ::unlink(temporary.constData());
        if (!written) {
            Utils::tell(Utils::cliText(TextId::CliCannotWriteFile)
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
            return ExitUsage;
        }
        return ExitDone;
    }
};

} // namespace

std::unique_ptr<Command> makeExportCommand()
{
    return std::make_unique<Export>();
}
