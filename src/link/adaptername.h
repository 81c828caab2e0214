#pragma once

#include <QString>

// Every adapter is named "DaVad-UZA-" and two characters of its MAC address; so is the network
// it opens of its own.
inline constexpr char16_t AdapterNamePrefix[] = u"DaVad-UZA-";

// The name of the adapter whose MAC text is given: characters 16 and 17 of it, which in the
// module's form (six two-digit groups separated by colons) are the last octet as printed; fewer
// or none when the text is shorter.
QString adapterNameOfMac(const QString& mac);
// The name of an adapter whose last octet is known in some other way.
QString adapterNameWithSuffix(const QString& suffix);
// Whether a network's name is one an adapter opens itself.
bool isAdapterNetworkName(const QString& ssid);
// The MAC text reduced to its hex digits in lower case, for comparing the module's and the
// neighbour table's ways of printing it; empty when it is not a MAC address.
QString normalisedMac(const QString& text);
