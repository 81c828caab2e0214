#include "link/adaptername.h"

#include <QRegularExpression>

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

QString normalisedMac(const QString& text)
{
    static const QRegularExpression mac(
        QStringLiteral("^[0-9A-Fa-f]{1,2}([:-])[0-9A-Fa-f]{1,2}(\\1[0-9A-Fa-f]{1,2}){4}$"));
    if (!mac.match(text).hasMatch())
        return {};
    QString digits;
    for (const QString& part : text.split(QRegularExpression(QStringLiteral("[:-]"))))
        digits += part.rightJustified(2, u'0').toLower();
    return digits;
}
