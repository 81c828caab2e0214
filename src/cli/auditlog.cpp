#include "cli/auditlog.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

AuditLog::~AuditLog()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

bool AuditLog::open(const QString& path, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    // Read too, to see whether the file ends in the middle of a line; a log the user may only
    // write to is appended to all the same.
    descriptor = ::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    readable = descriptor >= 0;
    if (descriptor < 0 && errno == EACCES)
        descriptor = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

bool AuditLog::record(const QJsonObject& entry)
{
    QJsonObject stamped = entry;
    stamped.insert(QStringLiteral("time"),
                   QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    const AuditUser who = auditUser();
    stamped.insert(QStringLiteral("user"), who.user);
    if (!who.sudoUser.isEmpty())
        stamped.insert(QStringLiteral("sudo_user"), who.sudoUser);
    QByteArray line = QJsonDocument(stamped).toJson(QJsonDocument::Compact) + '\n';

    std::lock_guard lock(writing);
    if (descriptor < 0)
        return false;
    // Other programs logging to the file take the same lock, so that no line of theirs comes
    // between the look at the end and the write. Without it (a file system without locks) the
    // line is written all the same.
    const bool locked = ::flock(descriptor, LOCK_EX) == 0;
    if (endsInsideALine())
        line.prepend('\n');
    // O_APPEND puts the whole write at the end; a short write is finished, never repeated.
    qsizetype written = 0;
    while (written < line.size()) {
        const ssize_t count = ::write(descriptor, line.constData() + written,
                                      static_cast<std::size_t>(line.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        written += count;
    }
    if (locked)
        ::flock(descriptor, LOCK_UN);
    return written == line.size();
}

bool AuditLog::endsInsideALine() const
{
    using FileStatus = struct stat;
    FileStatus status{};
    if (!readable || ::fstat(descriptor, &status) != 0 || status.st_size == 0)
        return false;
    char last = 0;
    return ::pread(descriptor, &last, 1, status.st_size - 1) == 1 && last != '\n';
}

QJsonObject auditedValues(const AdapterConfiguration& configuration, const QList<SettingKey>& keys)
{
    QJsonObject values;
    for (const SettingKey key : keys) {
        if (const std::optional<SettingValue> value = currentSetting(configuration, key)) {
            values.insert(descriptorOf(key).name, maskedValue(key, settingText(key, *value)));
        }
    }
    return values;
}

QJsonObject auditedValues(const SettingChange& change, const QList<SettingKey>& keys)
{
    QJsonObject audited;
    for (const SettingKey key : keys) {
        if (const auto value = change.find(key); value != change.end())
            audited.insert(descriptorOf(key).name,
                           maskedValue(key, settingText(key, value->second)));
    }
    return audited;
}

AuditUser auditUser()
{
    // The real user ID: the one who started the program, also when it is installed set-user-ID.
    AuditUser who;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    const uid_t user = ::getuid();
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        who.user = QString::fromLocal8Bit(found->pw_name);
    else
        who.user = QString::number(user);
    who.sudoUser = qEnvironmentVariable("SUDO_USER");
    return who;
}
