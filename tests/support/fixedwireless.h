#pragma once

#include "platform/wirelessservice.h"

#include <QByteArray>
#include <QList>
#include <mutex>

// The PC's wireless service as a test lays it out: one interface that sees the networks given,
// or no wireless interface at all while none are given.
class FixedWireless : public WirelessService
{
public:
    void setNetworks(const QList<VisibleNetwork>& visible)
    {
        std::lock_guard lock(mutex);
        networks = visible;
    }

    WirelessReport visibleNetworks() override
    {
        std::lock_guard lock(mutex);
        WirelessReport report;
        if (!networks.isEmpty())
            report.interfaces.append({false, networks, {}});
        return report;
    }

private:
    std::mutex mutex;
    QList<VisibleNetwork> networks;
};

// A network an adapter can join.
inline VisibleNetwork joinable(const char* ssid, SecurityClass security)
{
    return {QByteArray(ssid), true, security};
}
