#include "link/adaptername.h"

QString adapterNameOfMac(const QString& mac)
{
    return adapterNameWithSuffix(mac.mid(15, 2));
}

QString adapterNameWithSuffix(const QString& suffix)
{
    return QString::fromUtf16(AdapterNamePrefix) + suffix;
}

bool isAdapterNetworkName(const QString& ssid)
{
    return ssid.contains(QStringView(AdapterNamePrefix));
}
