#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

// A program that holds a local UDP port.
struct PortHolder
{
    int pid = 0;
    QString command; // its name in /proc/PID/comm
};

// The socket inodes of the lines of a /proc/net/udp listing whose local port is the port.
QList<quint64> udpSocketInodes(const QByteArray& listing, std::uint16_t port);
// The programs holding the UDP port, found through /proc/net/udp, /proc/net/udp6 and the file
// descriptors under /proc that can be read; a program of another user may stay unnamed.
QList<PortHolder> udpPortHolders(std::uint16_t port, const QString& proc = QStringLiteral("/proc"));
