#pragma once

#include <QString>
#include <mutex>
#include <optional>

// The adapters that saved settings but did not restart with them, kept in a file of the user's
// state folder so that a later run restarts them even when nothing differs: saved settings that
// do not run yet must never pass for settings in force. One line per adapter: its MAC (twelve
// lower-case hex digits), a blank, and "network" when the settings change its network (DIP
// switch 1 must then read off before the restart) or "serial" otherwise.
class PendingRestarts
{
public:
    explicit PendingRestarts(QString path);

    // $XDG_STATE_HOME/kovsl47/pending-restarts, ~/.local/state when it is not set.
    static QString defaultPath();

    // Whether the adapter waits for a restart, and whether its network changed.
    std::optional<bool> find(const QString& mac) const;
    // False when the file could not be written.
    bool add(const QString& mac, bool network);
    bool remove(const QString& mac);

private:
    bool rewrite(const QString& mac, std::optional<bool> network);

    QString path;
    mutable std::mutex file;
};
