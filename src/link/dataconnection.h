#pragma once

#include "link/moduleconnection.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>

// The data connection to an adapter: the command port while the module stays out of command mode,
// where every byte is the serial port's. Opening passes the greeting and the password prompt as
// the command connection does, but never sends "$$$". The module allows one data connection at a
// time.
class DataConnection
{
public:
    // Opens through the command connection, with its password, dialogs, pauses and port. The
    // command connection is left closed.
    explicit DataConnection(ModuleConnection& command);
    ~DataConnection();
    DataConnection(const DataConnection&) = delete;
    DataConnection& operator=(const DataConnection&) = delete;

    // Connects and takes off what the module says before the data: the greeting, the password
    // prompt answered with the cached or asked password (noPrompt forbids asking), and the client
    // string the module sends to a new client, which follows at once. Every non-zero result leaves
    // the connection closed, and lastOpenFailure() says where it stopped.
    LinkResult open(const QString& address, bool noPrompt = false);
    OpenFailure lastOpenFailure() const { return failure; }
    // What the module said on opening, before the data.
    const QByteArray& preamble() const { return taken; }

    // Sends all of the bytes, waiting at most the reply wait for the module to take them
    // (Link::Timeout when it does not). Link::Failure closes the connection.
    LinkResult send(QByteArrayView bytes);
    // Waits at most the timeout for data and appends what one receive takes to the bytes.
    // Link::Timeout when none came; Link::PeerClosed when the module closed, which closes this
    // side too.
    LinkResult receive(milliseconds timeout, QByteArray& bytes);
    void close();

    bool isOpen() const { return socket >= 0; }
    // The socket, for a caller that waits for it together with other descriptors; -1 when closed.
    int descriptor() const { return socket; }
    std::uint64_t bytesSent() const { return sent; }
    std::uint64_t bytesReceived() const { return received; }

private:
    ModuleConnection& command;
    int socket = -1;
    QByteArray taken;
    OpenFailure failure = OpenFailure::None;
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
};

// Bytes of the serial side readable on one line: printable ASCII as it is, CR and LF as \r and
// \n, a backslash doubled, every other byte as \xNN.
QString readableBytes(const QByteArray& bytes);
