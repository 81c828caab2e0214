#pragma once

#include "cli/clidialogs.h"
#include "link/outcome.h"
#include "settings/adapterconfiguration.h"
#include "settings/profilefile.h" // stepName
#include "settings/settingtable.h"
#include "settings/settingtransaction.h"

#include <QJsonArray>
#include <QJsonObject>

// Tells the user how an adapter operation failed: the step, what the connection said and what
// the adapter keeps. Returns the exit code; ExitDone for an outcome that succeeded, which is not
// told.
int reportOutcome(const Outcome& outcome, const CliDialogs& dialogs);

// Tells only which step failed and at which command, for a front end that says itself what the
// adapter keeps.
void reportStep(const Outcome& outcome);

// Tells how a write failed, or which of its commands the adapter refused while the rest went on,
// and gives the exit code; ExitDone for a write that stored everything.
int reportWrite(const Outcome& outcome, const CliDialogs& dialogs);

// Tells what became of a transaction that did not end as asked (refusals, a failed read or
// write, a restart that did not happen, an adapter that did not come back or reads otherwise)
// and gives the exit code; ExitDone for one that did.
int reportTransaction(const TransactionResult& result, const CliDialogs& dialogs,
                      const Timing& timing);

// The status in the JSON documents and the log: "refused", "unchanged", "planned", "changed",
// "written", "restarted", "not-verified", "saved-not-restarted" or "failed".
QString statusKey(TransactionResult::Status status);

// Tells how a read failed, with the read's own message, and gives the exit code; ExitDone for a
// read that succeeded.
int reportRead(const ConfigurationRead& read, const CliDialogs& dialogs);

// Tells which queries the adapter answered without their values; false when there were none.
bool reportUnreported(const QList<SettingsQuery>& unreported);
// The commands of the queries, for a JSON document.
QJsonArray queriesJson(const QList<SettingsQuery>& queries);

// The outcome for a JSON document: "succeeded", "step", "command", "link", "acknowledged" and
// "not_stored".
QJsonObject outcomeJson(const Outcome& outcome);
