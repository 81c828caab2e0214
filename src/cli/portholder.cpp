#include "cli/portholder.h"

#include "cli/utils.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <unistd.h>

QList<quint64> udpSocketInodes(const QByteArray& listing, std::uint16_t port)
{
    // "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout
    // inode": the local address is ADDRESS:PORT in hex, the inode the tenth field.
    QList<quint64> inodes;
    const QList<QByteArray> lines = listing.split('\n');
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const QList<QByteArray> fields = lines[index].simplified().split(' ');
        if (fields.size() < 10)
            continue;
        const qsizetype colon = fields[1].lastIndexOf(':');
        bool number = false;
        const uint localPort = fields[1].mid(colon + 1).toUInt(&number, 16);
        if (colon < 0 || !number || localPort != port)
            continue;
        const quint64 inode = fields[9].toULongLong(&number);
        if (number && inode != 0)
            inodes.append(inode);
    }
    return inodes;
}

QList<PortHolder> udpPortHolders(std::uint16_t port, const QString& proc)
{
    QList<quint64> inodes;
    for (const QString& table : {QStringLiteral("/net/udp"), QStringLiteral("/net/udp6")}) {
        QFile file(proc + table);
        if (file.open(QIODevice::ReadOnly))
            inodes += udpSocketInodes(file.readAll(), port);
    }
    QList<PortHolder> holders;
    if (inodes.isEmpty())
        return holders;
    QStringList sockets;
    for (const quint64 inode : inodes)
        sockets.append(QStringLiteral("socket:[%1]").arg(inode));

    const QStringList processes = QDir(proc).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& process : processes) {
        bool number = false;
        const int pid = process.toInt(&number);
        // This program's own socket, as a search that failed to listen still holds it, is not
        // another's.
        if (!number || pid == ::getpid())
            continue;
        const QString fd = proc + u'/' + process + QStringLiteral("/fd");
        for (const QString& descriptor : QDir(fd).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[64] = {};
            const ssize_t length = ::readlink(QFile::encodeName(fd + u'/' + descriptor).constData(),
                                              target, sizeof target - 1);
            if (length <= 0 || !sockets.contains(QString::fromLatin1(target, length)))
                continue;
            QFile comm(proc + u'/' + process + QStringLiteral("/comm"));
            comm.open(QIODevice::ReadOnly);
            QFile commandLine(proc + u'/' + process + QStringLiteral("/cmdline"));
            commandLine.open(QIODevice::ReadOnly);
            QStringList arguments;
            const QList<QByteArray> words = commandLine.readAll().split('\0');
            for (qsizetype word = 1; word < words.size(); ++word) {
                if (!words[word].isEmpty())
                    arguments.append(QString::fromLocal8Bit(words[word]));
            }
            holders.append({pid, QString::fromLocal8Bit(comm.readAll()).trimmed(), arguments});
            break;
        }
    }
    return holders;
}

QString portHoldersText(const QList<PortHolder>& holders)
{
    QStringList named;
    for (const PortHolder& holder : holders) {
        QString program = holder.command;
        const auto word =
            std::find_if(holder.arguments.cbegin(), holder.arguments.cend(),
                         [](const QString& argument) { return !argument.startsWith(u'-'); });
        if (word != holder.arguments.cend())
            program += u' ' + word->section(u'/', -1);
        named.append(Utils::cliText(TextId::CliPortHolder).arg(program).arg(holder.pid));
    }
    return named.join(QStringLiteral(", "));
}
