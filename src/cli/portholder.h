#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

// A program that holds a local UDP port.
struct PortHolder
{
    int pid = 0;
    QString command;       // its name in /proc/PID/comm
    QStringList arguments; // its arguments after the program, from /proc/PID/cmdline
};

// The socket inodes of the lines of a /proc/net/udp listing whose local port is the port.
QList<quint64> udpSocketInodes(const QByteArray& listing, std::uint16_t port);
// The programs other than this one holding the UDP port, found through /proc/net/udp,
// /proc/net/udp6 and the file descriptors under /proc that can be read; a program of another user
// may stay unnamed.
QList<PortHolder> udpPortHolders(std::uint16_t port, const QString& proc = QStringLiteral("/proc"));

// The holders as a message names them: each program's name, its first argument that is not an
// option (such as the command of "kovsl47-cli watch") and its PID; empty when none is known.
QString portHoldersText(const QList<PortHolder>& holders);
