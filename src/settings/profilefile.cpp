#include "settings/profilefile.h"

#include <QFile>
#include <QJsonDocument>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QList<SettingsQuery> profileQueries()
{
    return allSettingsQueries() + QList<SettingsQuery>{SettingsQuery::Mac};
}

ProfileExport exportProfile(ModuleConnection& connection, const QString& address, bool withSecrets)
{
    ProfileExport exported;
    exported.read = readConfiguration(connection, address, profileQueries());
    if (exported.complete())
        exported.profile = profileOf(exported.read.configuration, withSecrets);
    return exported;
}

QByteArray profileFileText(const QJsonObject& profile)
{
    return QJsonDocument(profile).toJson(QJsonDocument::Indented);
}

int writeProfileFile(const QString& path, const QByteArray& text, bool secrets, bool replace)
{
    const QByteArray name = QFile::encodeName(path);
    const QByteArray temporary = name + ".tmp" + QByteArray::number(::getpid());
    const int file = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                            secrets ? 0600 : 0644);
    int error = file >= 0 ? 0 : errno;
    if (!error && secrets && ::fchmod(file, 0600) != 0) // whatever the umask
        error = errno;
    qsizetype done = 0;
    while (!error && done < text.size()) {
        const ssize_t wrote =
            ::write(file, text.constData() + done, static_cast<std::size_t>(text.size() - done));
        if (wrote <= 0)
            error = wrote < 0 ? errno : EIO;
        done += wrote > 0 ? wrote : 0;
    }
    if (!error && ::fsync(file) != 0)
        error = errno;
    if (file >= 0 && ::close(file) != 0 && !error)
        error = errno;
    if (!error) {
        const int placed = replace ? ::rename(temporary.constData(), name.constData())
                                   : ::link(temporary.constData(), name.constData());
        if (placed != 0)
            error = errno;
    }
    if (file >= 0)
        ::unlink(temporary.constData());
    return error;
}

QString stepName(FailedStep step)
{
    switch (step) {
    case FailedStep::None:
        return QStringLiteral("none");
    case FailedStep::Value:
        return QStringLiteral("value");
    case FailedStep::Open:
        return QStringLiteral("open");
    case FailedStep::Query:
        return QStringLiteral("query");
    case FailedStep::Reply:
        return QStringLiteral("reply");
    case FailedStep::Command:
        return QStringLiteral("command");
    case FailedStep::Save:
        return QStringLiteral("save");
    case FailedStep::DipSwitch:
        return QStringLiteral("dip-switch");
    case FailedStep::Reboot:
        return QStringLiteral("reboot");
    }
    return {};
}

TextId applyStatusText(TransactionResult::Status status)
{
    using Status = TransactionResult::Status;
    switch (status) {
    case Status::Unchanged:
        return TextId::CliApplyUnchanged;
    case Status::Changed:
    case Status::Written:
        return TextId::CliApplyChanged;
    case Status::Restarted:
        return TextId::CliApplyRestarted;
    case Status::Planned:
        return TextId::CliApplyPlanned;
    case Status::NotVerified:
        return TextId::CliApplyNotVerified;
    case Status::SavedNotRestarted:
        return TextId::CliApplySavedNotRestarted;
    case Status::Refused:
    case Status::Failed:
        break;
    }
    return TextId::CliApplyFailed;
}
