#pragma once

#include "settings/adapterconfiguration.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// The queries of a whole read and the MAC address.
QList<SettingsQuery> everyQuery();

// The configuration for a JSON document, with the keys of `set` in the form they read back.
QJsonObject configurationJson(const AdapterConfiguration& configuration);
// The configuration as lines of the command line's labels and values.
QString configurationText(const AdapterConfiguration& configuration);
// The serial line alone (baud rate, flow control, parity), labelled as configurationText does.
QString serialLineText(const AdapterConfiguration& configuration);
