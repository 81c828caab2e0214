#include "easysetup/easysetupsequence.h"

#include "link/adaptername.h"
#include "link/deviceprobes.h"
#include "link/replyparsing.h"
#include "settings/applysequence.h"

namespace {

constexpr int RediscoveryAttempts = 10;

} // namespace

EasySetupSequence::EasySetupSequence(ModuleConnection& connection, DeviceSearch& search)
    : connection(connection), search(search)
{}

bool EasySetupSequence::at(Stage expected, Outcome& outcome)
{
    if (current == expected)
        return true;
    outcome.fail(FailedStep::Value, {}, Link::Success);
    return false;
}

void EasySetupSequence::advance(const Outcome& outcome, Stage next)
{
    if (!outcome.succeeded()) {
        connection.closeConnection();
        current = Stage::Ended;
        return;
    }
    current = next;
}

Outcome EasySetupSequence::applyAccessPoint(const QString& address, const QString& ssid,
                                            SecurityClass security, const QString& key)
{
    Outcome outcome;
    if (!at(Stage::Started, outcome))
        return outcome;
    adapter = address;
    chosen.ssid = ssid;
    QStringList commands = {QStringLiteral("set wlan chan 0"),
                            QStringLiteral("set wlan ssid ") + ssid,
                            QStringLiteral("set ip dhcp 1")};
    if (security == SecurityClass::Wep)
        commands.append(QStringLiteral("set wlan key ") + key);
    else if (security == SecurityClass::Wpa)
        commands.append(QStringLiteral("set wlan phrase ") + key);
    commands.append(QStringLiteral("set opt password 0"));

    if (openForApply(connection, address, outcome))
        sendSettings(connection, commands, outcome);
    advance(outcome, Stage::AccessPointApplied);
    return outcome;
}

ConfigurationRead EasySetupSequence::readSerialLine()
{
    ConfigurationRead read;
    if (!at(Stage::AccessPointApplied, read.outcome))
        return read;
    read = ::readSerialLine(connection);
    rateRead = read.configuration.baudRate;
    advance(read.outcome, Stage::SerialRead);
    return read;
}

Outcome EasySetupSequence::writeSerialLine(const SerialLine& line)
{
    Outcome outcome;
    if (!at(Stage::SerialRead, outcome))
        return outcome;
    outcome = ::writeSerialLine(connection, adapter, line, SerialMode::EasySetup, rateRead);
    // A failed write has closed its connection and may be tried again, or cancelled.
    if (outcome.succeeded())
        current = Stage::SerialSaved;
    return outcome;
}

Outcome EasySetupSequence::cancel()
{
    Outcome outcome;
    if (current != Stage::AccessPointApplied && current != Stage::SerialRead)
        return outcome.fail(FailedStep::Value, {}, Link::Success);
    current = Stage::Ended;
    return rebootAfterCancel(connection, adapter);
}

Outcome EasySetupSequence::switchToInfrastructure()
{
    Outcome outcome;
    if (!at(Stage::SerialSaved, outcome))
        return outcome;
    const QString getMac = QStringLiteral("get mac");
    if (const LinkResult result = connection.query(getMac); result != Link::Success) {
        outcome.fail(FailedStep::Query, getMac, result);
    } else if (const std::optional<QByteArray> mac = matchMacReply(connection.replyBuffer())) {
        chosen.mac = connection.charset().decode(*mac);
    } else {
        outcome.fail(FailedStep::Reply, getMac, Link::Success);
    }
    if (outcome.succeeded() && !confirmDipSwitchOff(connection))
        outcome.fail(FailedStep::DipSwitch, QStringLiteral("show io"), Link::Success);
    sendSetting(connection, QStringLiteral("set wlan join 1"), outcome);
    if (saveSettings(connection, outcome)) {
        const QString reboot = QStringLiteral("reboot");
        if (const LinkResult result = connection.sendLine(reboot); result != Link::Success)
            outcome.fail(FailedStep::Reboot, reboot, result);
        else
            pauseFor(connection.timing().rebootPause); // before the connection closes
    }
    connection.closeConnection();
    advance(outcome, Stage::Switched);
    return outcome;
}

MacSearchResult
EasySetupSequence::findMovedAdapter(const std::function<void(int progress)>& setProgress)
{
    MacSearchResult found;
    if (current != Stage::Switched)
        return found;
    for (int attempt = 1; attempt <= RediscoveryAttempts; ++attempt) {
        found = search.findDeviceByMac(chosen.mac);
        if (found.address)
            break;
        setProgress(10 * attempt);
        // Another program holds the heartbeat port: no attempt can hear anything.
        if (found.report.heartbeatPortTaken)
            break;
    }
    chosen.newAddress = found.address.value_or(QString());
    current = found.address ? Stage::Found : Stage::Ended;
    return found;
}

QString movedAdapterName(const EasySetupRecord& record)
{
    return adapterNameOfMac(record.mac);
}
