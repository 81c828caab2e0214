#include "cli/commands.h"
#include "cli/exitcode.h"
#include "cli/session.h"
#include "cli/utils.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

class List : public Command
{
public:
    List()
    {
        name = QStringLiteral("list");
        description = TextId::CliListDescription;
        options = {listen, expect, jobs};
    }

private:
    // "--for" as `watch` names its duration; "--listen" is the old spelling, still taken.
    const QCommandLineOption listen{{QStringLiteral("for"), QStringLiteral("listen")},
                                    Utils::cliText(TextId::CliOptionListen),
                                    QStringLiteral("SECONDS")};
    const QCommandLineOption expect{QStringLiteral("expect"),
                                    Utils::cliText(TextId::CliOptionExpect), QStringLiteral("N")};
    const QCommandLineOption jobs{QStringLiteral("jobs"), Utils::cliText(TextId::CliOptionJobs),
                                  QStringLiteral("N")};

    int execute(Session& session, const QCommandLineParser& parser) override
    {
        const std::optional<int> seconds = numberOption(parser, listen, 1, 3600, 0);
        const std::optional<int> expected = countOption(parser, expect, 0);
        const std::optional<int> workers =
            numberOption(parser, jobs, 1, MaxHeardDevices, Session::DefaultJobs);
        if (!seconds || !expected || !workers)
            return ExitUsage;
        ListenLimits limits;
        if (*seconds > 0)
            limits.duration = std::chrono::seconds(*seconds);
        limits.expected = *expected;

        const Discovery found = session.discover(limits, *workers);
        if (found.heartbeatPortTaken) {
            Utils::tell(Utils::portTakenMessage(session.environment().heartbeatPort));
            return ExitPortHeld;
        }
        if (json) {
            QJsonArray adapters;
            for (const DeviceEntry& device : found.devices) {
                adapters.append(QJsonObject{
                    {QStringLiteral("name"), device.name},
                    {QStringLiteral("address"), device.address},
                    {QStringLiteral("mode"), accessModeKey(device.accessMode)},
                    {QStringLiteral("firmware"), device.version},
                    {QStringLiteral("mac"), device.mac},
                    {QStringLiteral("locked"), device.accessMode == AccessMode::PassLocked},
                });
            }
            Utils::printJson(QJsonObject{
                {QStringLiteral("adapters"), adapters},
                {QStringLiteral("unidentified"), QJsonArray::fromStringList(found.unidentified)},
            });
        } else if (!found.devices.isEmpty()) {
            QList<QStringList> rows = {
                {Utils::cliText(TextId::CliColumnName), Utils::cliText(TextId::CliColumnAddress),
                 Utils::cliText(TextId::CliColumnMode), Utils::cliText(TextId::CliColumnFirmware),
                 Utils::cliText(TextId::CliColumnMac), Utils::cliText(TextId::CliColumnLocked)}};
            for (const DeviceEntry& device : found.devices) {
                const bool locked = device.accessMode == AccessMode::PassLocked;
                rows.append({device.name, device.address, accessModeWords(device.accessMode),
                             device.version, device.mac,
                             Utils::cliText(locked ? TextId::CliYes : TextId::CliNo)});
            }
            Utils::out() << Utils::columns(rows) << Qt::flush;
        }
        for (const QString& address : found.unidentified)
            Utils::tell(Utils::cliText(TextId::CliNotIdentified).arg(address));
        if (found.devices.size() < *expected) {
            Utils::tell(
                Utils::cliText(TextId::CliFewerFound).arg(found.devices.size()).arg(*expected));
            return ExitNotFound;
        }
        if (found.devices.isEmpty() && !json) {
            Utils::tell(TextId::CliNoneFound);
            Utils::tell(TextId::CliNoneFoundDoctor);
        }
        return ExitDone;
    }
};

} // namespace

std::unique_ptr<Command> makeListCommand()
{
    return std::make_unique<List>();
}
