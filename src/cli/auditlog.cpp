#include "cli/auditlog.h"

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
