#include "cli/session.h"

#include "cli/exitcode.h"
#include "cli/progress.h"
#include "cli/utils.h"
#include "link/adaptername.h"

#include <QRegularExpression>

std::optional<CliEnvironment> CliEnvironment::fromProcess(QString* error)
{
    CliEnvironment environment;
    if (const QByteArray scale = qgetenv("KOVSL47_TIMING_SCALE"); !scale.isEmpty()) {
        bool number = false;
        const double factor = scale.toDouble(&number);
        if (!number || !(factor > 0.0) || factor > 1.0) {
            *error =
                Utils::cliText(TextId::CliBadEnvironment)
                    .arg(QStringLiteral("KOVSL47_TIMING_SCALE"), QString::fromLocal8Bit(scale));
            return std::nullopt;
        }
        environment.timing = Timing{}.scaledBy(factor);
    }
    const auto port = [error](const char* name, std::uint16_t& value) {
        const QByteArray given = qgetenv(name);
        if (given.isEmpty())
            return true;
        bool number = false;
        const uint parsed = given.toUInt(&number);
        if (!number || parsed == 0 || parsed > 65535) {
            *error = Utils::cliText(TextId::CliBadEnvironment)
                         .arg(QString::fromLatin1(name), QString::fromLocal8Bit(given));
            return false;
        }
        value = static_cast<std::uint16_t>(parsed);
        return true;
    };
    if (const QString table = qEnvironmentVariable("KOVSL47_NEIGHBOUR_TABLE"); !table.isEmpty())
        environment.neighbourTable = table;
    if (!port("KOVSL47_COMMAND_PORT", environment.commandPort) ||
        !port("KOVSL47_HEARTBEAT_PORT", environment.heartbeatPort)) {
        return std::nullopt;
    }
    return environment;
}

Session::Session(const CliEnvironment& environment)
    : settings(environment), charset(LocaleCharset::ofUserLocale()),
      neighbours(environment.neighbourTable), pending(PendingRestarts::defaultPath()),
      link(questions, cache, charset, environment.timing, environment.commandPort),
      searcher(link, neighbours, environment.heartbeatPort)
{}

Discovery Session::discover(const ListenLimits& limits, int jobs)
{
    Discovery found;
    // Only the windows' list stops at MaxHeardDevices; a fleet is heard whole.
    ListenLimits anyNumber = limits;
    anyNumber.maxSenders = 0;
    anyNumber.heard = nullptr;
    // The search forgets the password of its connection: one of its own keeps the session's.
    CliDialogs silent;
    SelectedDevice noPassword;
    ModuleConnection own(silent, noPassword, charset, settings.timing, settings.commandPort);
    DeviceSearch finder(own, neighbours, settings.heartbeatPort);
    finder.setJobs(jobs);
    finder.setProgress([](const SearchProgress& state) {
        if (state.listening)
            showListening(state.heard);
        else
            Progress::show(Utils::cliText(TextId::CliProgressIdentifying)
                               .arg(state.identified)
                               .arg(state.heard));
    });
    showListening(0);
    SearchResult result = finder.search(anyNumber);
    Progress::clear();
    found.heartbeatPortTaken = result.report.heartbeatPortTaken;
    found.devices = std::move(result.devices);
    found.unidentified = std::move(result.unidentified);
    return found;
}

ResolvedAdapter Session::resolve(const QString& adapter, int jobs)
{
    const ResolvedAdapters resolved = resolve(QStringList{adapter}, jobs);
    if (resolved.exitCode != ExitDone)
        return {resolved.exitCode, {}, {}};
    return resolved.adapters.front();
}

ResolvedAdapters Session::resolve(const QStringList& named, int jobs)
{
    ResolvedAdapters resolved;
    const auto failed = [&resolved](int exitCode) {
        if (resolved.exitCode == ExitDone)
            resolved.exitCode = exitCode;
    };
    bool needsSearch = false;
    for (const QString& adapter : named) {
        if (isIpv4Address(adapter))
            continue;
        needsSearch = true;
        const bool byName = adapter.startsWith(QStringView(AdapterNamePrefix), Qt::CaseInsensitive);
        if (normalisedMac(adapter).isEmpty() && !byName) {
            Utils::tell(Utils::cliText(TextId::CliBadAdapter).arg(adapter));
            failed(ExitUsage);
        }
    }
    if (resolved.exitCode != ExitDone)
        return resolved;

    // One search for every name: each would hear and identify the same adapters.
    Discovery found;
    if (needsSearch) {
        found = discover({}, jobs);
        if (found.heartbeatPortTaken) {
            Utils::tell(Utils::portTakenMessage(settings.heartbeatPort));
            resolved.exitCode = ExitPortHeld;
            return resolved;
        }
    }
    for (const QString& adapter : named) {
        if (isIpv4Address(adapter)) {
            resolved.adapters.append({ExitDone, adapter, {}});
            continue;
        }
        const QString mac = normalisedMac(adapter);
        QList<DeviceEntry> matches;
        for (const DeviceEntry& device : found.devices) {
            if (mac.isEmpty() ? device.name.compare(adapter, Qt::CaseInsensitive) == 0
                              : normalisedMac(device.mac) == mac) {
                matches.append(device);
            }
        }
        if (matches.isEmpty()) {
            Utils::tell(Utils::cliText(TextId::CliAdapterNotFound).arg(adapter));
            failed(ExitNotFound);
        } else if (matches.size() > 1) {
            QString list;
            for (const DeviceEntry& match : matches)
                list += QStringLiteral("\n  %1  %2  %3").arg(match.name, match.address, match.mac);
            Utils::tell(Utils::cliText(TextId::CliAdapterAmbiguous).arg(adapter) + list);
            failed(ExitUsage);
        } else {
            resolved.adapters.append({ExitDone, matches.front().address, matches.front().name});
        }
    }
    if (resolved.exitCode != ExitDone)
        resolved.adapters.clear();
    return resolved;
}

bool isIpv4Address(const QString& text)
{
    static const QRegularExpression dotted(
        QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch match = dotted.match(text);
    if (!match.hasMatch())
        return false;
    for (int part = 1; part <= 4; ++part) {
        if (match.capturedView(part).toInt() > 255)
            return false;
    }
    return true;
}

QString accessModeWords(AccessMode mode)
{
    switch (mode) {
    case AccessMode::Unknown:
        break;
    case AccessMode::PassLocked:
        return Utils::cliText(TextId::CliModeLocked);
    case AccessMode::AdHoc:
        return Utils::cliText(TextId::CliModeAdHoc);
    case AccessMode::AccessPoint:
        return Utils::cliText(TextId::CliModeAccessPoint);
    case AccessMode::Infrastructure:
        return Utils::cliText(TextId::CliModeInfrastructure);
    }
    return Utils::cliText(TextId::CliModeUnknown);
}

QString accessModeKey(AccessMode mode)
{
    switch (mode) {
    case AccessMode::Unknown:
        break;
    case AccessMode::PassLocked:
        return QStringLiteral("pass-locked");
    case AccessMode::AdHoc:
        return QStringLiteral("ad-hoc");
    case AccessMode::AccessPoint:
        return QStringLiteral("access-point");
    case AccessMode::Infrastructure:
        return QStringLiteral("infrastructure");
    }
    return QStringLiteral("unknown");
}
