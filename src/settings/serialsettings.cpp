#include "settings/serialsettings.h"

#include "settings/applysequence.h"
#include "settings/settingplan.h"
#include "settings/settingtransaction.h"

SerialLine serialLineOf(const AdapterConfiguration& configuration)
{
    if (!configuration.baudRate || !configuration.parity || !configuration.flowControl)
        return {};
    return {*configuration.baudRate, *configuration.parity, *configuration.flowControl};
}

QList<int> baudRateChoices(int rateRead)
{
    QList<int> rates = offeredBaudRates();
    if (!rates.contains(rateRead))
        rates.append(rateRead);
    return rates;
}

ConfigurationRead readSerialLine(ModuleConnection& connection)
{
    return readOverOpenConnection(connection, {SettingsQuery::SerialLine});
}

bool sendSerialLine(ModuleConnection& connection, const SerialLine& line, Outcome& outcome)
{
    return sendSettings(
        connection,
        {QStringLiteral("set uart baud ") + QString::number(line.baudRate),
         QStringLiteral("set uart flow ") + serialFlagsText(line.parity, line.flowControl)},
        outcome);
}

Outcome writeSerialLine(ModuleConnection& connection, const QString& address,
                        const SerialLine& line, SerialMode mode, std::optional<int> rateRead)
{
    Outcome outcome;
    const QString baudCommand = QStringLiteral("set uart baud ") + QString::number(line.baudRate);
    if (!offeredBaudRates().contains(line.baudRate) && line.baudRate != rateRead)
        return outcome.fail(FailedStep::Value, baudCommand, Link::Success);
    if (mode == SerialMode::MainWindow)
        return runPlannedWrite(connection, address, serialLineWrite(line), applyContext())
            .outcome();
    // Easy Settings goes on over the open connection: it saves, and restarts with the switch.
    if (!openForApply(connection, address, outcome))
        return outcome;

    sendSerialLine(connection, line, outcome);
    saveSettings(connection, outcome);
    if (outcome.succeeded())
        return outcome;
    return rebootAndClose(connection, outcome);
}

Outcome rebootAfterCancel(ModuleConnection& connection, const QString& address)
{
    Outcome outcome;
    if (!openForApply(connection, address, outcome))
        return outcome;
    return rebootAndClose(connection, outcome);
}
