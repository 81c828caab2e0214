#include "cli/commands.h"
#include "cli/exitcode.h"
#include "cli/portholder.h"
#include "cli/progress.h"
#include "cli/session.h"
#include "cli/utils.h"
#include "cli/wirelessnetworks.h"
#include "link/adaptername.h"
#include "platform/networkmanagerwireless.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Subnet
{
    QString interface;
    quint32 address = 0;
    quint32 netmask = 0;

    bool contains(quint32 other) const { return (other & netmask) == (address & netmask); }
    QString text() const
    {
        const in_addr network{htonl(address & netmask)};
        char dotted[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &network, dotted, sizeof dotted);
        return QStringLiteral("%1/%2").arg(QString::fromLatin1(dotted)).arg(std::popcount(netmask));
    }
};

QList<Subnet> ipv4Subnets()
{
    QList<Subnet> subnets;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return subnets;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask ||
            !(entry->ifa_flags & IFF_UP)) {
            continue;
        }
        subnets.append(
            {QString::fromLocal8Bit(entry->ifa_name),
             ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr),
             ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr)});
    }
    ::freeifaddrs(list);
    return subnets;
}

quint32 addressValue(const QString& dotted)
{
    in_addr address{};
    ::inet_pton(AF_INET, dotted.toLatin1().constData(), &address);
    return ntohl(address.s_addr);
}

// Whether the port can be bound now, as the search binds it.
bool udpPortFree(std::uint16_t port)
{
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    ::close(probe);
    return bound;
}

// The lines of the firewall's rule set that drop or reject the port; nothing when the rule set
// cannot be read.
std::optional<QStringList> droppingRules(std::uint16_t port)
{
    QProcess nft;
    nft.start(QStringLiteral("nft"), {QStringLiteral("list"), QStringLiteral("ruleset")});
    if (!nft.waitForFinished(5000) || nft.exitStatus() != QProcess::NormalExit ||
        nft.exitCode() != 0) {
        return std::nullopt;
    }
    QStringList rules;
    const QString portText = QString::number(port);
    for (const QString& line : QString::fromLocal8Bit(nft.readAllStandardOutput()).split(u'\n')) {
        const QString rule = line.trimmed();
        const bool drops =
            rule.contains(QStringLiteral("drop")) || rule.contains(QStringLiteral("reject"));
        if (drops && (rule.contains(portText) || rule.contains(QStringLiteral("policy drop"))))
            rules.append(rule);
    }
    return rules;
}

class Doctor : public Command
{
public:
    Doctor()
    {
        name = QStringLiteral("doctor");
        description = TextId::CliDoctorDescription;
    }

private:
    QJsonArray findings;
    int exitCode = ExitDone;

    // A finding; one that could not be looked at is neither ok nor failed.
    void report(const QString& check, std::optional<bool> ok, const QString& detail,
                const QString& advice = {})
    {
        findings.append(QJsonObject{{QStringLiteral("check"), check},
                                    {QStringLiteral("ok"), ok ? QJsonValue(*ok) : QJsonValue()},
                                    {QStringLiteral("detail"), detail},
                                    {QStringLiteral("advice"), advice}});
        if (json)
            return;
        Utils::out() << (!ok   ? QStringLiteral("[ -- ] ")
                         : *ok ? QStringLiteral("[ ok ] ")
                               : QStringLiteral("[FAIL] "))
                     << detail << '\n';
        if (!advice.isEmpty())
            Utils::out() << QStringLiteral("       ") << advice << '\n';
        Utils::out() << Qt::flush;
    }

    void worst(int code)
    {
        if (exitCode == ExitDone)
            exitCode = code;
    }

    int execute(Session& session, const QCommandLineParser&) override
    {
        const std::uint16_t heartbeatPort = session.environment().heartbeatPort;
        const bool portFree = udpPortFree(heartbeatPort);
        if (portFree) {
            report(QStringLiteral("heartbeat-port"), true,
                   Utils::cliText(TextId::CliDoctorPortFree).arg(heartbeatPort));
        } else {
            const QString holders = portHoldersText(udpPortHolders(heartbeatPort));
            report(QStringLiteral("heartbeat-port"), false,
                   Utils::cliText(TextId::CliDoctorPortHeld)
                       .arg(heartbeatPort)
                       .arg(holders.isEmpty() ? Utils::cliText(TextId::CliDoctorHolderUnknown)
                                              : holders),
                   Utils::cliText(TextId::CliDoctorPortHeldAdvice));
            worst(ExitPortHeld);
        }

        const QList<Subnet> subnets = ipv4Subnets();
        QStringList shown;
        for (const Subnet& subnet : subnets)
            shown.append(QStringLiteral("%1 %2").arg(subnet.interface, subnet.text()));
        report(QStringLiteral("interfaces"), !subnets.isEmpty(),
               Utils::cliText(TextId::CliDoctorInterfaces).arg(shown.join(QStringLiteral(", "))),
               subnets.isEmpty() ? Utils::cliText(TextId::CliDoctorNoInterfacesAdvice) : QString());

        wirelessFindings();

        if (portFree)
            heartbeatFindings(session, subnets);

        if (const std::optional<QStringList> rules = droppingRules(heartbeatPort)) {
            report(QStringLiteral("firewall"), rules->isEmpty(),
                   rules->isEmpty()
                       ? Utils::cliText(TextId::CliDoctorFirewallClear).arg(heartbeatPort)
                       : Utils::cliText(TextId::CliDoctorFirewallDrops)
                             .arg(heartbeatPort)
                             .arg(rules->join(QStringLiteral("; "))),
                   rules->isEmpty()
                       ? QString()
                       : Utils::cliText(TextId::CliDoctorFirewallAdvice).arg(heartbeatPort));
        } else {
            report(QStringLiteral("firewall"), std::nullopt,
                   Utils::cliText(TextId::CliDoctorFirewallUnread));
        }

        if (json)
            Utils::printJson(QJsonObject{{QStringLiteral("findings"), findings}});
        return exitCode;
    }

    void wirelessFindings()
    {
        NetworkManagerWireless wireless;
        const WirelessReport wifi = wireless.visibleNetworks();
        if (wifi.failure != WirelessReport::Failure::None) {
            report(QStringLiteral("wireless"), std::nullopt,
                   Utils::cliText(TextId::CliDoctorNoWireless));
            return;
        }
        QStringList adapterNetworks;
        QStringList connected;
        for (const WirelessReport::Interface& interface : wifi.interfaces) {
            for (const VisibleNetwork& network : interface.networks) {
                const QString ssid = QString::fromUtf8(network.ssid);
                if (isAdapterNetworkName(ssid) && !adapterNetworks.contains(ssid))
                    adapterNetworks.append(ssid);
            }
            if (!interface.connectedSsid.isEmpty())
                connected.append(QString::fromUtf8(interface.connectedSsid));
        }
        const bool onAdapterNetwork =
            std::any_of(connected.cbegin(), connected.cend(),
                        [](const QString& ssid) { return isAdapterNetworkName(ssid); });
        report(
            QStringLiteral("wireless"), true,
            Utils::cliText(TextId::CliDoctorWireless)
                .arg(connected.isEmpty() ? QStringLiteral("-")
                                         : connected.join(QStringLiteral(", ")),
                     adapterNetworks.isEmpty() ? QStringLiteral("-")
                                               : adapterNetworks.join(QStringLiteral(", "))),
            !adapterNetworks.isEmpty() && !onAdapterNetwork
                ? Utils::cliText(TextId::CliDoctorJoinAdapterNetwork).arg(adapterNetworks.first())
                : QString());
    }

    void heartbeatFindings(Session& session, const QList<Subnet>& subnets)
    {
        const Timing& timing = session.environment().timing;
        ListenLimits limits;
        limits.duration = timing.heartbeatPollPause * 20;
        limits.maxSenders = 0;
        limits.heard = showListening;
        showListening(0);
        const std::optional<QList<HeardDevice>> heard =
            listenForHeartbeats(true, LocaleCharset::ofUserLocale(), timing,
                                session.environment().heartbeatPort, limits);
        Progress::clear();
        if (!heard || heard->isEmpty()) {
            report(QStringLiteral("heartbeats"), false,
                   Utils::cliText(TextId::CliDoctorNoHeartbeats)
                       .arg(std::chrono::duration<double>(*limits.duration).count()),
                   Utils::cliText(TextId::CliDoctorNoHeartbeatsAdvice));
            worst(ExitNotFound);
            return;
        }
        for (const HeardDevice& device : *heard) {
            const quint32 sender = addressValue(device.address);
            const bool local =
                std::any_of(subnets.cbegin(), subnets.cend(),
                            [sender](const Subnet& subnet) { return subnet.contains(sender); });
            report(QStringLiteral("heartbeats"), true,
                   Utils::cliText(TextId::CliDoctorHeard)
                       .arg(device.address,
                            device.version.isEmpty() ? QStringLiteral("-") : device.version),
                   local ? QString() : Utils::cliText(TextId::CliDoctorOtherSubnet));
            const LinkResult connected = session.connection().connectModule(device.address);
            session.connection().closeConnection();
            const bool reachable = connected == Link::Success;
            report(QStringLiteral("command-port"), reachable,
                   Utils::cliText(reachable ? TextId::CliDoctorReachable
                                            : TextId::CliDoctorUnreachable)
                       .arg(device.address)
                       .arg(session.environment().commandPort),
                   reachable ? QString() : Utils::cliText(TextId::CliDoctorUnreachableAdvice));
            if (!reachable)
                worst(ExitNotFound);
        }
    }
};

} // namespace

std::unique_ptr<Command> makeDoctorCommand()
{
    return std::make_unique<Doctor>();
}
