#include "cli/auditlog.h"

#include "cli/settingkeys.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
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
    stamped.insert(QStringLiteral("user"), auditUser());
    const QByteArray line = QJsonDocument(stamped).toJson(QJsonDocument::Compact) + '\n';

    std::lock_guard lock(writing);
    if (descriptor < 0)
        return false;
    // O_APPEND puts the whole write at the end; a short write is finished, never repeated.
    qsizetype written = 0;
    while (written < line.size()) {
        const ssize_t count = ::write(descriptor, line.constData() + written,
                                      static_cast<std::size_t>(line.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

namespace {

bool isSecret(const QString& key)
{
    return key == u"password" || key == u"key";
}

QString masked(const QString& key, const QString& value)
{
    return isSecret(key) && !value.isEmpty() ? QStringLiteral("***") : value;
}

} // namespace

QJsonObject auditedValues(const AdapterConfiguration& configuration, const QStringList& keys)
{
    QJsonObject values;
    for (const QString& key : keys) {
        if (const std::optional<QString> value = currentValue(configuration, key))
            values.insert(key, masked(key, *value));
    }
    return values;
}

QJsonObject auditedValues(const QMap<QString, QString>& values)
{
    QJsonObject audited;
    for (auto value = values.cbegin(); value != values.cend(); ++value)
        audited.insert(value.key(), masked(value.key(), value.value()));
    return audited;
}

QString auditUser()
{
    QString user;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        user = QString::fromLocal8Bit(found->pw_name);
    else
        user = QString::number(::geteuid());
    if (const QString sudoUser = qEnvironmentVariable("SUDO_USER"); !sudoUser.isEmpty())
        user += QStringLiteral(" (sudo by %1)").arg(sudoUser);
    return user;
}
