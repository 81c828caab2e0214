#pragma once

#include "settings/adapterconfiguration.h"
#include "settings/settingplan.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <mutex>

// The audit log of --log FILE: one JSON line for each change an adapter was asked to make, with
// when, by whom, the adapter, its settings before and after and how it ended. The file is only
// ever appended to, and each line goes out whole in one write, so that the lines of programs
// sharing the file never mix and an earlier line is never touched.
class AuditLog
{
public:
    AuditLog() = default;
    ~AuditLog();
    AuditLog(const AuditLog&) = delete;
    AuditLog& operator=(const AuditLog&) = delete;

    // Opens the file for appending, creating it when it does not exist. False, with why, when it
    // cannot be written: then the command changes nothing.
    bool open(const QString& path, QString* error);
    bool isOpen() const { return descriptor >= 0; }

    // Appends the entry, stamped with "time" (UTC) and "user". Thread-safe; false when the line
    // could not be written whole.
    bool record(const QJsonObject& entry);

private:
    int descriptor = -1;
    std::mutex writing;
};

// The settings of the keys for the log, as `set` takes them; the secrets as "***" when they hold
// anything. A key the configuration does not report is left out.
QJsonObject auditedValues(const AdapterConfiguration& configuration, const QList<SettingKey>& keys);
// The values of the keys as the change gives them, the secrets masked the same way.
QJsonObject auditedValues(const SettingChange& change, const QList<SettingKey>& keys);
// The user the program runs as, and the one who ran it through sudo, if so.
QString auditUser();
