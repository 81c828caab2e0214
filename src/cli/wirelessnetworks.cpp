/*
 * Turns the wireless service's report into what the CLI prints: a text key for each security
 * class, and one list of visible networks merged over all interfaces by name.
 */
#include "cli/wirelessnetworks.h"

#include <algorithm>

QString securityKey(SecurityClass security)
{
    switch (security) {
    case SecurityClass::None:
        break;
    case SecurityClass::Wep:
        return QStringLiteral("wep");
    case SecurityClass::Wpa:
        return QStringLiteral("wpa");
    }
    // None leaves the switch by its break and is shown as open.
    return QStringLiteral("open");
}

std::optional<QList<VisibleNetwork>> visibleNetworks(WirelessService& wireless,
                                                     WirelessReport::Failure* failure)
{
    const WirelessReport report = wireless.visibleNetworks();
    // The failure is written even when it is None, so the caller's variable is set on success too.
    if (failure)
        *failure = report.failure;
    if (report.failure != WirelessReport::Failure::None)
        return std::nullopt;
    // Each name once, as the first interface that sees it reports it.
    QList<VisibleNetwork> networks;
    for (const WirelessReport::Interface& interface : report.interfaces) {
        for (const VisibleNetwork& network : interface.networks) {
            const bool known = std::any_of(
                networks.cbegin(), networks.cend(),
                [&network](const VisibleNetwork& seen) { return seen.ssid == network.ssid; });
            // Nameless networks are dropped, and a name seen twice keeps the first interface's
            // entry, with that entry's security.
            if (!known && !network.ssid.isEmpty())
                networks.append(network);
        }
    }
    return networks;
}
