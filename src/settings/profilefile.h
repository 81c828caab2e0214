#pragma once

#include "link/moduleconnection.h"
#include "link/outcome.h"
#include "resources/textid.h"
#include "settings/adapterconfiguration.h"
#include "settings/profile.h"
#include "settings/settingtransaction.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// What a profile is made from and checked against: every setting and the MAC address.
QList<SettingsQuery> profileQueries();

// One adapter's settings read for a profile file. The profile is empty when the read failed or
// the adapter left a query unanswered: a guess would be stamped onto every adapter.
struct ProfileExport
{
    ConfigurationRead read;
    QJsonObject profile;

    bool complete() const { return read.outcome.succeeded() && read.unreported.isEmpty(); }
};
ProfileExport exportProfile(ModuleConnection& connection, const QString& address, bool withSecrets);

// The text of a profile file.
QByteArray profileFileText(const QJsonObject& profile);

// Writes the file whole or not at all; one with secrets is readable by its owner alone from its
// creation on. Without replace an existing file is never replaced, even one made meanwhile.
// 0 when written, else the errno of the step that failed.
int writeProfileFile(const QString& path, const QByteArray& text, bool secrets, bool replace);

// The name of a failed step in the messages: "value", "open", "query", "reply", "command",
// "save", "dip-switch", "reboot", or "none".
QString stepName(FailedStep step);

// How an adapter of an apply ended, as both front ends say it: unchanged, changed, restarted,
// would change, failed, not verified, saved but not restarted.
TextId applyStatusText(TransactionResult::Status status);
