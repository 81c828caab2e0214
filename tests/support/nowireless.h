#pragma once

#include "platform/wirelessservice.h"

// A PC whose wireless service sees no network, for windows that do not scan.
class NoWireless : public WirelessService
{
public:
    WirelessReport visibleNetworks() override { return {}; }
};
