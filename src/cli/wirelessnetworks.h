#pragma once

#include "platform/wirelessservice.h"

#include <QList>
#include <QString>
#include <optional>

// The security of a network in the JSON documents and the keys: "open", "wep" or "wpa".
QString securityKey(SecurityClass security);

// The networks the PC's wireless interfaces see, each name once; nothing when the service could
// not be asked, and then why in failure.
std::optional<QList<VisibleNetwork>> visibleNetworks(WirelessService& wireless,
                                                     WirelessReport::Failure* failure = nullptr);
