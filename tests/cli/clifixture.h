#pragma once

// kovsl47-cli run as a process against simulated adapters over real sockets, with the pauses
// scaled down through its environment: what every command-line test file shares.
#include "support/childprocess.h"
#include "support/ptyprocess.h"
#include "support/simulatedadapters.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

struct CliResult
{
    int exitCode = -1;
    std::string out;
    std::string err;

    QJsonObject json() const
    {
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << out;
        return document.object();
    }
};

inline std::string text(const QJsonValue& value)
{
    return value.toString().toStdString();
}

inline bool anyLineStartsWith(const simulator::Adapter& adapter, const std::string& start)
{
    for (const std::string& line : receivedTexts(adapter)) {
        if (line.rfind(start, 0) == 0)
            return true;
    }
    return false;
}

inline int countLines(const simulator::Adapter& adapter, const std::string& exact)
{
    int count = 0;
    for (const std::string& line : receivedTexts(adapter))
        count += line == exact ? 1 : 0;
    return count;
}

// A client in data mode on the adapter's command port, as a console in another program.
class HeldDataConnection
{
public:
    HeldDataConnection(const std::string& address, std::uint16_t port)
    {
        socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
        EXPECT_EQ(::connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer), 0);
        // The greeting says the adapter has taken it in.
        pollfd watched{socket, POLLIN, 0};
        EXPECT_EQ(::poll(&watched, 1, 2000), 1);
        char greeting[64];
        EXPECT_GT(::recv(socket, greeting, sizeof greeting, 0), 0);
    }
    ~HeldDataConnection() { ::close(socket); }

private:
    int socket = -1;
};

class CliTest : public SimulatedAdapters
{
protected:
    CliTest()
    {
        heartbeatPort = freeUdpPort();
        sendHeartbeatsTo(heartbeatPort);
    }

    // The adapter at 127.0.0.<host> with a MAC ending in the host number.
    simulator::Adapter& addNumbered(int host)
    {
        simulator::AdapterConfig config = adapterAt("127.0.0." + std::to_string(host));
        char mac[32];
        std::snprintf(mac, sizeof mac, "02:4b:4f:00:10:%02x", host);
        config.mac = mac;
        return addAdapter(config);
    }

    QStringList environment(const QStringList& extra) const
    {
        QStringList variables = {
            QStringLiteral("PATH=/usr/bin:/bin"),
            QStringLiteral("LC_ALL=C.UTF-8"),
            QStringLiteral("LANGUAGE=en"),
            QStringLiteral("KOVSL47_TIMING_SCALE=0.1"),
            QStringLiteral("KOVSL47_COMMAND_PORT=%1").arg(simulated ? simulated->commandPort() : 9),
            QStringLiteral("KOVSL47_HEARTBEAT_PORT=%1").arg(heartbeatPort),
            QStringLiteral("KOVSL47_NEIGHBOUR_TABLE=%1").arg(neighbourTable()),
            // Never the machine's own NetworkManager.
            QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/bus"),
            // Never the user's own state: the restarts left pending are the test's.
            QStringLiteral("XDG_STATE_HOME=%1").arg(files.filePath(QStringLiteral("state"))),
        };
        // A program built with ThreadSanitizer (scripts/tsan.sh) reports as the tests do.
        if (const QString sanitizer = qEnvironmentVariable("TSAN_OPTIONS"); !sanitizer.isEmpty())
            variables.append(QStringLiteral("TSAN_OPTIONS=") + sanitizer);
        for (const QString& variable : extra) {
            const QString name = variable.section(u'=', 0, 0) + u'=';
            variables.erase(
                std::remove_if(variables.begin(), variables.end(),
                               [&name](const QString& set) { return set.startsWith(name); }),
                variables.end());
            variables.append(variable);
        }
        return variables;
    }

    // Runs the program without a terminal: stdin is empty and not a terminal.
    CliResult cli(const QStringList& arguments, const QStringList& extra = {}) const
    {
        const ChildRun run = runToEnd(QStringLiteral(KOVSL47_CLI_PATH), arguments,
                                      environment(extra), std::chrono::seconds(60));
        CliResult result;
        if (!run.ended) {
            ADD_FAILURE() << "kovsl47-cli did not end: " << arguments.join(u' ').toStdString();
            return result;
        }
        result.exitCode = run.exitCode;
        result.out = run.out.toStdString();
        result.err = run.err.toStdString();
        return result;
    }

    PtyRun onTerminal(const QStringList& arguments,
                      const std::vector<std::pair<QString, QString>>& answers,
                      const QStringList& extra = {}) const
    {
        return runOnTerminal(QStringLiteral(KOVSL47_CLI_PATH), arguments, environment(extra),
                             answers);
    }

    QString neighbourTable() const { return files.filePath(QStringLiteral("arp")); }
    void writeNeighbourTable(const QByteArray& listing) { write(QStringLiteral("arp"), listing); }
    QString write(const QString& name, const QByteArray& content)
    {
        QFile file(files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }

    std::uint16_t heartbeatPort = 0;
    QTemporaryDir files;
};
