#include "settings/adapterconfiguration.h"

#include "link/replyparsing.h"

#include <algorithm>

namespace {

std::optional<SecurityClass> authenticationOf(const QString& value)
{
    if (value == u"OPEN")
        return SecurityClass::None;
    if (value.startsWith(u"WEP"))
        return SecurityClass::Wep;
    if (value.startsWith(u"WPA") || value == u"MIXED")
        return SecurityClass::Wpa;
    return std::nullopt;
}

} // namespace

const QList<SettingsQuery>& allSettingsQueries()
{
    static const QList<SettingsQuery> queries = {SettingsQuery::Version, SettingsQuery::Addresses,
                                                 SettingsQuery::Network, SettingsQuery::SerialLine,
                                                 SettingsQuery::Options, SettingsQuery::Connections,
                                                 SettingsQuery::Lease};
    return queries;
}

QString queryCommand(SettingsQuery query)
{
    switch (query) {
    case SettingsQuery::Version:
        return QStringLiteral("ver");
    case SettingsQuery::Addresses:
        return QStringLiteral("get ip");
    case SettingsQuery::Network:
        return QStringLiteral("get wlan");
    case SettingsQuery::SerialLine:
        return QStringLiteral("get uart");
    case SettingsQuery::Options:
        return QStringLiteral("get opt");
    case SettingsQuery::Connections:
        return QStringLiteral("get comm");
    case SettingsQuery::Lease:
        return QStringLiteral("get dns");
    case SettingsQuery::Mac:
        return QStringLiteral("get mac");
    }
    return {};
}

void takeReply(SettingsQuery query, const ReplyBuffer& reply, const LocaleCharset& charset,
               AdapterConfiguration& c)
{
    const QString text = charset.decode(reply.text());
    const auto value = [&text](const char* key) {
        return findReplyValue(text, QLatin1String(key));
    };
    switch (query) {
    case SettingsQuery::Version:
        c.firmwareVersion = versionFromVerReply(text);
        break;
    case SettingsQuery::Addresses:
        c.dhcp = value("DHCP") != u"OFF";
        c.address = addressWithoutPort(value("IP"));
        c.netmask = value("NM");
        c.gateway = value("GW");
        break;
    case SettingsQuery::Network:
        c.ssid = value("SSID");
        c.joinMode = reportedNumber(value("Join"));
        c.channel = reportedNumber(value("Chan"));
        c.authentication = authenticationOf(value("Auth"));
        break;
    case SettingsQuery::SerialLine: {
        const UartReply uart = matchUartReply(reply);
        c.baudRate = uart.baudrate;
        c.parity.reset();
        c.flowControl.reset();
        if (uart.flow) {
            c.parity = parityFromFlags(*uart.flow);
            c.flowControl = flowControlFromFlags(*uart.flow);
        }
        break;
    }
    case SettingsQuery::Options: {
        const QString password = value("Password");
        c.password = password.isEmpty() ? std::nullopt : std::optional<QString>(password);
        break;
    }
    case SettingsQuery::Connections: {
        c.terminateCharacter = reportedCharacterCode(value("MatchChar"));
        c.receiveSize = reportedNumber(value("FlushSize"));
        c.flushTimer = reportedNumber(value("FlushTimer"));
        c.connectString = value("OPEN");
        c.disconnectString = value("CLOSE");
        c.clientConnectString = value("REMOTE");
        break;
    }
    case SettingsQuery::Lease:
        c.leaseSeconds = reportedNumber(value("Lease"));
        break;
    case SettingsQuery::Mac:
        if (const std::optional<QByteArray> mac = matchMacReply(reply))
            c.mac = charset.decode(*mac);
        break;
    }
}

bool replyReports(SettingsQuery query, const ReplyBuffer& reply, const LocaleCharset& charset)
{
    const QString text = charset.decode(reply.text());
    const auto has = [&text](std::initializer_list<const char*> keys) {
        return std::all_of(keys.begin(), keys.end(), [&text](const char* key) {
            return text.contains(QLatin1String(key) + u'=');
        });
    };
    AdapterConfiguration read;
    takeReply(query, reply, charset, read);
    switch (query) {
    case SettingsQuery::Version:
        return !read.firmwareVersion.isEmpty();
    case SettingsQuery::Addresses:
        return has({"DHCP", "IP", "NM", "GW"});
    case SettingsQuery::Network:
        return has({"SSID", "Auth"});
    case SettingsQuery::SerialLine:
        return read.baudRate && read.flowControl;
    case SettingsQuery::Options:
        return has({"Password"});
    case SettingsQuery::Connections:
        return has({"OPEN", "CLOSE", "REMOTE"}) && read.terminateCharacter && read.receiveSize &&
               read.flushTimer;
    case SettingsQuery::Lease:
        return read.leaseSeconds.has_value();
    case SettingsQuery::Mac:
        return !read.mac.isEmpty();
    }
    return false;
}

ConfigurationRead readOverOpenConnection(ModuleConnection& connection,
                                         const QList<SettingsQuery>& queries,
                                         const QueryRead& onQueryRead)
{
    ConfigurationRead read;
    for (const SettingsQuery query : queries) {
        const QString command = queryCommand(query);
        if (const LinkResult result = connection.query(command); result != Link::Success) {
            read.outcome.fail(FailedStep::Query, command, result);
            break;
        }
        takeReply(query, connection.replyBuffer(), connection.charset(), read.configuration);
        if (!replyReports(query, connection.replyBuffer(), connection.charset()))
            read.unreported.append(query);
        if (onQueryRead)
            onQueryRead(query, read.configuration);
    }
    connection.closeConnection();
    return read;
}

ConfigurationRead readConfiguration(ModuleConnection& connection, const QString& address,
                                    const QList<SettingsQuery>& queries,
                                    const QueryRead& onQueryRead)
{
    if (const LinkResult opened = connection.openCommandMode(address, false);
        opened != Link::Success)
        return {Outcome::openFailed(connection, opened), {}, {}};
    return readOverOpenConnection(connection, queries, onQueryRead);
}
