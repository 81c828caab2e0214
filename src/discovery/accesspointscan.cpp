/*
 * Fills a window's list control and a shared table with the networks the PC sees, then reads the
 * adapter's configured network to select it. The control and the table are filled in step, so row
 * i of the control is entry i of the table, which securityOfRow reads back. Failures of the whole
 * service end the scan at once, while a skipped interface is only remembered and returned at the
 * end.
 */
#include "discovery/accesspointscan.h"

#include "link/adaptername.h"
#include "link/replyparsing.h"

namespace {

constexpr qsizetype MaxSsidBytes = 32;

} // namespace

SecurityClass securityOfRow(const AccessPointTable& table, int row)
{
    // The bound is count, not Capacity: entries past it may hold an earlier scan's networks.
    if (row < 0 || row >= table.count)
        return SecurityClass::None;
    return table.entries[static_cast<std::size_t>(row)].security;
}

AccessPointScan::AccessPointScan(WirelessService& wireless, ModuleConnection& connection,
                                 AccessPointTable& table)
    : wireless(wireless), connection(connection), table(table)
{}

ScanResult AccessPointScan::scanAccessPoints(AccessPointControl& control, ScanTarget target,
                                             const QString& address)
{
    control.clear();
    // Count is reset before any early return, so after a failed scan securityOfRow gives None for
    // every row.
    table.count = 0;
    openFailure = OpenFailure::None;
    ScanResult remembered = Scan::Success;

    const WirelessReport report = wireless.visibleNetworks();
    if (report.failure == WirelessReport::Failure::ServiceUnavailable)
        return Scan::ServiceUnavailable;
    if (report.failure == WirelessReport::Failure::EnumerationFailed)
        return Scan::EnumerationFailed;
    if (report.interfaces.isEmpty())
        return Scan::NoWirelessInterface;

    for (const WirelessReport::Interface& interface : report.interfaces) {
        if (interface.listFailed) {
            // Each skipped interface overwrites the remembered result: a failed interface and then
            // an empty one give InterfaceEmpty.
            remembered = Scan::InterfaceListFailed;
            continue;
        }
        if (interface.networks.isEmpty()) {
            remembered = Scan::InterfaceEmpty;
            continue;
        }
        for (const VisibleNetwork& network : interface.networks) {
            // The break leaves only this interface's loop; each later interface reaches it at once
            // and adds nothing.
            if (table.count >= AccessPointTable::Capacity)
                break;
            // At most 32 bytes are kept, cut at the first NUL, before the connection's charset
            // decodes them.
            QByteArray bytes = network.ssid.left(MaxSsidBytes);
            if (const qsizetype zero = bytes.indexOf('\0'); zero >= 0)
                bytes.truncate(zero);
            const QString name = connection.charset().decode(bytes);
            const auto begin = table.entries.cbegin();
            const bool listed =
                std::any_of(begin, begin + table.count,
                            [&](const AccessPointEntry& e) { return e.ssid == name; });
            // Networks an adapter cannot join are left out, so that row i stays entry i.
            if (name.isEmpty() || isAdapterNetworkName(name) || listed || !network.connectable)
                continue;
            table.entries[table.count] = {name, network.security};
            control.append(name);
            ++table.count;
        }
    }
    if (table.count == 0)
        return Scan::NothingListed;

    // An adapter that cannot be reached still leaves a drop-down list with row 0 selected; the
    // cause is kept for lastOpenFailure.
    if (connection.openCommandMode(address, false) != Link::Success) {
        openFailure = connection.lastOpenFailure();
        if (target == ScanTarget::DropDownList)
            control.select(0);
        return remembered;
    }
    if (connection.query(QStringLiteral("get wlan")) != Link::Success)
        return Scan::ReadFailed;
    const QString configured = findReplyValue(connection.replyText(), QStringLiteral("SSID"));
    if (target == ScanTarget::DropDownList) {
        int row = 0;
        // When no row matches the configured name, or the reply has none, row 0 stays selected.
        for (int index = 0; index < table.count; ++index) {
            if (control.itemText(index) == configured) {
                row = index;
                break;
            }
        }
        control.select(row);
    }
    connection.closeConnection();
    return remembered;
}
