#include "settings/settinggroups.h"

#include "link/deviceprobes.h"
#include "settings/applysequence.h"
#include "settings/settingvalues.h"

QList<SettingsQuery> queriesOfGroups(bool network, bool serial, bool action)
{
    QList<SettingsQuery> queries;
    if (network)
        queries << SettingsQuery::Addresses << SettingsQuery::Network;
    if (serial)
        queries << SettingsQuery::SerialLine;
    if (action)
        queries << actionQueries();
    return queries;
}

Outcome writeSettingGroups(ModuleConnection& connection, const QString& address,
                           const SettingGroups& groups)
{
    Outcome outcome;
    if (groups.serial && !offeredBaudRates().contains(groups.serial->baudRate)) {
        return outcome.fail(FailedStep::Value,
                            QStringLiteral("set uart baud ") +
                                QString::number(groups.serial->baudRate),
                            Link::Success);
    }
    if (!openForApply(connection, address, outcome))
        return outcome;
    if (groups.network)
        sendNetworkSettings(connection, *groups.network, outcome);
    if (groups.serial)
        sendSerialLine(connection, *groups.serial, outcome);
    if (groups.action)
        sendActionSettings(connection, *groups.action, outcome);
    if (saveSettings(connection, outcome) && groups.network && !confirmDipSwitchOff(connection))
        outcome.fail(FailedStep::DipSwitch, QStringLiteral("show io"), Link::Success);
    return rebootAndClose(connection, outcome);
}
