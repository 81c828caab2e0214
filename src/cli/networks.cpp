#include "cli/commands.h"
#include "cli/exitcode.h"
#include "cli/session.h"
#include "cli/utils.h"
#include "cli/wirelessnetworks.h"
#include "platform/networkmanagerwireless.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

class Networks : public Command
{
public:
    Networks()
    {
        name = QStringLiteral("networks");
        description = TextId::CliNetworksDescription;
    }

private:
    int execute(Session&, const QCommandLineParser&) override
    {
        NetworkManagerWireless wireless;
        WirelessReport::Failure failure = WirelessReport::Failure::None;
        const std::optional<QList<VisibleNetwork>> networks = visibleNetworks(wireless, &failure);
        if (!networks) {
            Utils::tell(failure == WirelessReport::Failure::ServiceUnavailable
                            ? TextId::CliNetworkManagerUnreachable
                            : TextId::CliWirelessNotListed);
            return ExitAdapterFailed;
        }
        if (json) {
            QJsonArray list;
            for (const VisibleNetwork& network : *networks) {
                list.append(QJsonObject{{QStringLiteral("ssid"), QString::fromUtf8(network.ssid)},
                                        {QStringLiteral("security"), securityKey(network.security)},
                                        {QStringLiteral("usable"), network.connectable}});
            }
            Utils::printJson(QJsonObject{{QStringLiteral("networks"), list}});
            return ExitDone;
        }
        QList<QStringList> rows = {{Utils::cliText(TextId::CliColumnSsid),
                                    Utils::cliText(TextId::CliColumnSecurity),
                                    Utils::cliText(TextId::CliColumnUsable)}};
        for (const VisibleNetwork& network : *networks) {
            rows.append({QString::fromUtf8(network.ssid), securityKey(network.security).toUpper(),
                         Utils::cliText(network.connectable ? TextId::CliYes : TextId::CliNo)});
        }
        Utils::out() << Utils::columns(rows) << Qt::flush;
        return ExitDone;
    }
};

} // namespace

std::unique_ptr<Command> makeNetworksCommand()
{
    return std::make_unique<Networks>();
}
