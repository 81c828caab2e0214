#pragma once

#include "link/moduleconnection.h"
#include "link/outcome.h"
#include "settings/adapterconfiguration.h"
#include "settings/inputchecks.h"
#include "settings/settingplan.h"

#include <QString>
#include <QStringList>
#include <optional>

// How the adapter behaves on its TCP side: the access password, the DHCP lease time, the packet
// trigger settings and the connection strings.
struct ActionSettings
{
    std::optional<QString> password; // nothing: no password
    int leaseSeconds = 86400;
    int terminateCharacter = 0; // 0: none
    int receiveSize = 64;       // bytes
    int flushTimer = 5;         // milliseconds
    QString connectString;      // empty: none
    QString disconnectString;
    QString clientConnectString;

    friend bool operator==(const ActionSettings&, const ActionSettings&) = default;
};

// The same settings as a person gives them: texts, the trigger fields in the adapter's own
// notation (the terminate character in hex, empty for none), the lease as an entry of the list.
struct ActionFieldTexts
{
    bool passwordSet = true; // with a password: it is checked and sent
    QString password;
    int leaseSeconds = 3600; // listed hours, or a lease read that the list does not offer
    QString terminateCharacter;
    QString receiveSize;
    QString flushTimer;
    QString connectString;
    QString disconnectString;
    QString clientConnectString;

    friend bool operator==(const ActionFieldTexts&, const ActionFieldTexts&) = default;
};

// What the fields take.
namespace TcpLimits {
inline constexpr int PasswordCharacters = 31;
inline constexpr int StringCharacters = 31;
inline constexpr int TerminateCharacterDigits = 3;
inline constexpr int ReceiveSizeDigits = 4;
inline constexpr int FlushTimerDigits = 4;
inline constexpr qint32 TerminateCharacter = 0x7f;
inline constexpr qint32 ReceiveSize = 1420;
inline constexpr qint32 FlushTimer = 5000;
// What the adapter takes beyond the window's limits; a value read goes back within these.
inline constexpr qint32 AdapterTerminateCharacter = 0xff;
inline constexpr qint32 AdapterFlushTimer = 65535;
} // namespace TcpLimits

// The lease times offered, in hours.
const QStringList& leaseItems();
// The item of a lease read in seconds; a lease the list does not offer selects "1".
int leaseIndexFor(int seconds);

// An entry of the window's lease list: what it shows, in hours, and the seconds it stands for.
struct LeaseChoice
{
    QString hours;
    int seconds = 0;

    friend bool operator==(const LeaseChoice&, const LeaseChoice&) = default;
};
// The list for a lease read: the offered hours, then the lease read when it is none of them, so
// that it can stay as it is. Its hours have up to four decimals: 5400 s shows as "1.5".
QList<LeaseChoice> leaseChoices(int secondsRead);

// The action settings of a configuration, for a write that changes some of them; what the
// configuration lacks takes the value a factory-new adapter has.
ActionSettings actionSettingsOf(const AdapterConfiguration& configuration);

// The queries of the action settings: "get opt", "get comm" and "get dns".
const QList<SettingsQuery>& actionQueries();
// The fields as they show a configuration read with those queries.
ActionFieldTexts actionFieldTexts(const AdapterConfiguration& configuration);

// The checks of the fields in their order, stopping at the first refused one. The password is
// examined only when one is set. An empty terminate character and empty strings stand for none.
struct ActionCheck
{
    FieldCheck refusal;
    std::optional<ActionSettings> settings; // when every field passed
    // The terminate character's hex digits as typed, "0" for none: they go out as they are.
    QString terminateDigits;
};
ActionCheck checkActionFields(const ActionFieldTexts& typed);
// The same for fields that were filled with `filled` (actionFieldTexts of a read): a trigger
// field that still holds the text it was filled with is checked against what the adapter takes,
// so that a value read beyond the window's limits is written back as it is. A field changed since
// meets the window's limits.
ActionCheck checkActionFields(const ActionFieldTexts& typed, const ActionFieldTexts& filled);

// The eight settings over a connection in command mode, stopping at the first that is not
// acknowledged. The terminate character goes out in `terminateDigits` when they stand for it
// (the digits a person typed, "0D"), else in lower-case hex.
bool sendActionSettings(ModuleConnection& connection, const ActionSettings& settings,
                        Outcome& outcome, const QString& terminateDigits = {});
// The write of the eight settings, every one of them as given, stopping at the first that is not
// acknowledged; the terminate character goes out as sendActionSettings sends it.
PlannedWrite actionWrite(const ActionSettings& settings, const QString& terminateDigits = {});
// Sends the eight settings, saves them and reboots the adapter; nothing is sent after a command
// that failed, and what the adapter accepted before is not undone.
Outcome writeActionSettings(ModuleConnection& connection, const QString& address,
                            const ActionSettings& settings, const QString& terminateDigits = {});
