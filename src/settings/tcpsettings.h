#pragma once

#include "link/moduleconnection.h"
#include "settings/applysequence.h"

#include <QString>
#include <QStringList>
#include <optional>

// How the adapter behaves on its TCP side, as the Wi-Fi action window edits it: the access
// password, the DHCP lease time, the packet trigger settings and the connection strings. The
// texts are what the fields hold; the trigger fields in the adapter's own notation (the
// terminate character in hex, empty for none).
struct TcpSettings
{
    enum PasswordChoice
    {
        Secured = 0,
        Open = 1
    };

    int passwordChoice = Secured;
    QString password;
    int leaseIndex = -1; // into leaseItems(); -1 while nothing is selected
    QString terminateCharacter;
    QString receiveSize;
    QString flushTimer;
    QString connectString;
    QString disconnectString;
    QString clientConnectString;

    friend bool operator==(const TcpSettings&, const TcpSettings&) = default;
};

// What the fields of the Wi-Fi action window take.
namespace TcpLimits {
inline constexpr int PasswordCharacters = 31;
inline constexpr int StringCharacters = 31;
inline constexpr int TerminateCharacterDigits = 3;
inline constexpr int ReceiveSizeDigits = 4;
inline constexpr int FlushTimerDigits = 4;
inline constexpr qint32 TerminateCharacter = 0x7f;
inline constexpr qint32 ReceiveSize = 1420;
inline constexpr qint32 FlushTimer = 5000;
} // namespace TcpLimits

// The lease times offered, in hours.
const QStringList& leaseItems();
// The item of a lease read in seconds; a lease the list does not offer selects "1".
int leaseIndexFor(int seconds);

// Reads the settings with "get opt", "get comm" and "get dns" over one command connection. On
// failure "Failed to read the settings." is shown and the connection is closed.
bool readTcpSettings(ModuleConnection& connection, const QString& address, TcpSettings& settings);

// The Apply's field checks in their order, stopping at the first refused field (its message is
// shown). The password is examined only while its field is enabled. What is sent has "0" for an
// empty terminate character and empty strings.
std::optional<TcpSettings> checkedTcpSettings(UserDialogs& dialogs, TcpSettings typed,
                                              bool passwordEnabled);

// Sends the eight settings, saves them and reboots the adapter; nothing is sent after a command
// that failed, and what the adapter accepted before is not undone.
ApplyResult writeTcpSettings(ModuleConnection& connection, const QString& address,
                             const TcpSettings& settings);
