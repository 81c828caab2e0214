/*
 * Keeps the adapters that still wait for a restart in a small text file, one "MAC kind" line each.
 * find reads the file line by line on every call, so nothing is cached between calls. add and
 * remove both go through rewrite, which copies every other adapter's line and, when adding,
 * appends a fresh line for this one. The mutex is held for the whole of each read or rewrite, so
 * calls within one process do not interleave on the file.
 */
#include "settings/pendingrestarts.h"

#include "link/adaptername.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

PendingRestarts::PendingRestarts(QString path) : path(std::move(path)) {}

QString PendingRestarts::defaultPath()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored just like an unset one.
    if (state.isEmpty() || QFileInfo(state).isRelative())
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/kovsl47/pending-restarts");
}

std::optional<bool> PendingRestarts::find(const QString& mac) const
{
    std::lock_guard lock(file);
    QFile listing(path);
    // A missing or unreadable file reads as "not pending".
    if (!listing.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Both sides are compared in normalised form, so the caller's spelling of the MAC does not
    // matter. A MAC that does not normalise finds nothing.
    const QString wanted = normalisedMac(mac);
    if (wanted.isEmpty())
        return std::nullopt;
    while (!listing.atEnd()) {
        const QList<QByteArray> fields = listing.readLine().trimmed().split(' ');
        // Lines that do not split into exactly two fields are skipped. The first matching line
        // decides, and any kind other than "network" reads as serial.
        if (fields.size() == 2 && QString::fromLatin1(fields[0]) == wanted)
            return fields[1] == "network";
    }
    return std::nullopt;
}

bool PendingRestarts::add(const QString& mac, bool network)
{
    return rewrite(mac, network);
}

bool PendingRestarts::remove(const QString& mac)
{
    return rewrite(mac, std::nullopt);
}

bool PendingRestarts::rewrite(const QString& mac, std::optional<bool> network)
{
    std::lock_guard lock(file);
    const QString key = normalisedMac(mac);
    if (key.isEmpty())
        return false;
    QByteArray kept;
    QFile listing(path);
    if (listing.open(QIODevice::ReadOnly)) {
        while (!listing.atEnd()) {
            const QByteArray line = listing.readLine().trimmed();
            // Blank lines and every line of this MAC are dropped, so after the rewrite the adapter
            // appears at most once.
            if (!line.isEmpty() && line.split(' ').value(0) != key.toLatin1())
                kept += line + '\n';
        }
        listing.close();
    } else if (!network) {
        return true;
    }
    if (network)
        kept += key.toLatin1() + (*network ? " network\n" : " serial\n");
    // The folder may not exist on first use. If creating it fails, the open below fails too.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Written whole or not at all: a crash never leaves half a list.
    QSaveFile replaced(path);
    // A short write returns false before commit. The uncommitted QSaveFile is then discarded, and
    // the old list stays as it was.
    return replaced.open(QIODevice::WriteOnly) && replaced.write(kept) == kept.size() &&
           replaced.commit();
}
