// The table of settings and the plan of a change, on configurations as an adapter reports them:
// what is read from text, what goes out on the wire, what else the write touches and what is
// refused, before any connection.

#include "settings/settingplan.h"

#include "resources/texttable.h"

#include <QJsonValue>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// Joined by name, with a fixed address and values outside the windows' choices.
AdapterConfiguration joinedFixed()
{
    // The base configuration the plan cases start from: joined in mode 1 on channel 6 with DHCP
    // off, so its address, netmask and gateway are in use. Rows that ask for values equal to these
    // fields, such as Lease 5400 and Match 0x80, expect no command because the plan finds nothing
    // to change.
    AdapterConfiguration c;
    c.mac = QStringLiteral("02:4b:4f:00:10:02");
    c.dhcp = false;
    c.address = QStringLiteral("127.0.0.2");
    c.netmask = QStringLiteral("255.255.255.0");
    c.gateway = QStringLiteral("127.0.0.1");
    c.ssid = QStringLiteral("Office");
    c.joinMode = 1;
    c.channel = 6;
    c.authentication = SecurityClass::Wpa;
    c.baudRate = 9600;
    c.parity = Serial::NoParity;
    c.flowControl = Serial::NoFlowControl;
    c.terminateCharacter = 0x80;
    c.receiveSize = 64;
    c.flushTimer = 6000;
    c.leaseSeconds = 5400;
    return c;
}

// On its own network as access point, with DHCP on.
AdapterConfiguration accessPoint()
{
    // Copies joinedFixed and so keeps the network name "Office"; the row naming "Office" therefore
    // differs from this configuration in its join mode, which the plan records as the touched
    // entry "join 7 -> 1".
    AdapterConfiguration c = joinedFixed();
    c.joinMode = 7;
    c.channel = 0;
    c.dhcp = true;
    c.authentication = SecurityClass::None;
    return c;
}

AdapterConfiguration joinedDhcp()
{
    // Same as joinedFixed with DHCP on, so netmask and gateway stay filled; the row turning DHCP
    // off with a new address expects them written again as they are, each listed as touched with
    // equal current and written values.
    AdapterConfiguration c = joinedFixed();
    c.dhcp = true;
    return c;
}

// Wraps a UTF-8 literal as a QString for expected commands, touched entries and string values; the
// call taking a TextId further down is a different overload from the text table.
QString text(const char* value)
{
    return QString::fromUtf8(value);
}

// One row of the plan table: the test name, the configuration before the change, the keys asked
// for, the commands expected in sending order, the keys expected refused in order, and the touched
// entries.
struct PlanCase
{
    const char* name;
    AdapterConfiguration current;
    SettingChange change;
    QStringList commands;
    QList<SettingKey> refused;
    QStringList touched; // what else is written, as "name current -> written"
    // Queries treated as unanswered by planChange; defaults to empty so only the row about an
    // unanswered query gives a sixth initializer.
    QList<SettingsQuery> unreported = {};
};

// Makes GoogleTest print only the row's name for a failing parameter instead of the struct's raw
// bytes.
void PrintTo(const PlanCase& c, std::ostream* out)
{
    *out << c.name;
}

class SettingPlanTest : public testing::TestWithParam<PlanCase>
{};

TEST_P(SettingPlanTest, sendsWhatDiffersAndRefusesWhatWasNotAsked)
{
    const PlanCase& c = GetParam();

    // The third argument is nullptr in every row, so these expectations cover only that case.
    const SettingPlan plan = planChange(c.current, c.change, nullptr, c.unreported);

    QStringList commands;
    // Command texts are compared as ordered lists, so the sending order is part of each row: in
    // noTerminateCharacterIsCodeZero the change lists Match before Password, yet the password
    // command is expected first.
    for (const PlannedCommand& command : plan.commands)
        commands.append(command.command);
    EXPECT_EQ(commands, c.commands);
    QList<SettingKey> refused;
    // Every refusal must carry a message, though rows name only the refused keys.
    for (const SettingRefusal& refusal : plan.refusals) {
        refused.append(refusal.key);
        EXPECT_FALSE(refusal.message.isEmpty());
    }
    EXPECT_EQ(refused, c.refused);
    QStringList touched;
    // Each touched setting becomes one string, e.g. name "chan", current "6", written "0" gives
    // "chan 6 -> 0".
    for (const TouchedSetting& setting : plan.touched)
        touched.append(setting.name + u' ' + setting.current + QStringLiteral(" -> ") +
                       setting.written);
    EXPECT_EQ(touched, c.touched);
    // Every key asked for is changed, unchanged or refused, never lost.
    for (const auto& [key, value] : c.change) {
        // Each term is 0 or 1, so the sum is 1 only when the key sits in exactly one of the three
        // places; a key both changed and refused, or in none, fails with its descriptor name in
        // the message.
        const int places = static_cast<int>(plan.changed.contains(key)) +
                           static_cast<int>(plan.unchanged.contains(key)) +
                           static_cast<int>(plan.refusalOf(key) != nullptr);
        EXPECT_EQ(places, 1) << descriptorOf(key).name.data();
    }
    // A refused change sends nothing at all.
    if (plan.refused()) {
        // This holds even when other asked keys were acceptable: in the unanswered-query row Size
        // 128 is valid, yet because Lease is refused the expected command list is empty.
        EXPECT_TRUE(plan.commands.isEmpty());
    }
}

// The last lambda names each test after PlanCase::name. Rows show the plan sending more than
// asked: a new network name with its key sends join 1 and chan 0 before ssid and phrase, and only
// chan is touched since join was already 1. Even parity alone goes out as the flags word 0x20,
// carrying the flow control as reported. A new network without its key refuses Key.
INSTANTIATE_TEST_SUITE_P(
    Changes, SettingPlanTest,
    testing::Values(
        PlanCase{"sizeAloneSendsTheSizeAlone",
                 joinedFixed(),
                 {{SettingKey::Size, qint64{128}}},
                 {text("set comm size 128")},
                 {},
                 {}},
        PlanCase{"valuesTheAdapterHasSendNothing",
                 joinedFixed(),
                 {{SettingKey::Lease, qint64{5400}},
                  {SettingKey::Match, qint64{0x80}},
                  {SettingKey::Password, QString()},
                  {SettingKey::Open, QString()}},
                 {},
                 {},
                 {}},
        PlanCase{"addressesAreComparedAsAddresses",
                 joinedFixed(),
                 {{SettingKey::Gateway, text("127.0.0.1")}, {SettingKey::Ip, text("127.0.0.2")}},
                 {},
                 {},
                 {}},
        PlanCase{"aFixedAddressAloneOfAJoinedAdapterSendsNoJoinOrChannel",
                 joinedFixed(),
                 {{SettingKey::Ip, text("127.0.0.9")}},
                 {text("set ip address 127.0.0.9")},
                 {},
                 {}},
        PlanCase{"aNewNetworkJoinsOnTheChannelFoundWithItsKey",
                 joinedFixed(),
                 {{SettingKey::Ssid, text("Workshop")}, {SettingKey::Key, text("passphrase")}},
                 {text("set wlan join 1"), text("set wlan chan 0"), text("set wlan ssid Workshop"),
                  text("set wlan phrase passphrase")},
                 {},
                 {text("chan 6 -> 0")}},
        PlanCase{"aNewNetworkWithoutItsKeyIsRefused",
                 joinedFixed(),
                 {{SettingKey::Ssid, text("Workshop")}},
                 {},
                 {SettingKey::Key},
                 {}},
        PlanCase{"theAccessPointsOwnNetworkNamedJoinsIt",
                 accessPoint(),
                 {{SettingKey::Ssid, text("Office")}},
                 {text("set wlan join 1"), text("set wlan chan 0"), text("set wlan ssid Office")},
                 {},
                 {text("join 7 -> 1")}},
        PlanCase{"networkSettingsOfAnAccessPointWithoutANetworkNameAreRefused",
                 accessPoint(),
                 {{SettingKey::Dhcp, false}, {SettingKey::Ip, text("127.0.0.9")}},
                 {},
                 {SettingKey::Dhcp, SettingKey::Ip},
                 {}},
        PlanCase{"aFixedAddressUnderDhcpIsRefused",
                 joinedDhcp(),
                 {{SettingKey::Ip, text("127.0.0.9")}},
                 {},
                 {SettingKey::Ip},
                 {}},
        PlanCase{"dhcpOffWithoutAnAddressIsRefused",
                 joinedDhcp(),
                 {{SettingKey::Dhcp, false}},
                 {},
                 {SettingKey::Dhcp},
                 {}},
        PlanCase{"dhcpOffWithAnAddressKeepsTheMaskAndGatewayInUse",
                 joinedDhcp(),
                 {{SettingKey::Dhcp, false}, {SettingKey::Ip, text("127.0.0.9")}},
                 {text("set ip dhcp 0"), text("set ip address 127.0.0.9"),
                  text("set ip netmask 255.255.255.0"), text("set ip gateway 127.0.0.1")},
                 {},
                 {text("netmask 255.255.255.0 -> 255.255.255.0"),
                  text("gateway 127.0.0.1 -> 127.0.0.1")}},
        PlanCase{"theParityCarriesTheFlowControlAsItIs",
                 joinedFixed(),
                 {{SettingKey::Parity, text("even")}},
                 {text("set uart flow 0x20")},
                 {},
                 {text("flow none -> none")}},
        PlanCase{"noTerminateCharacterIsCodeZero",
                 joinedFixed(),
                 {{SettingKey::Match, qint64{0}}, {SettingKey::Password, text("new")}},
                 {text("set opt password new"), text("set comm match 0x0")},
                 {},
                 {}},
        PlanCase{"aSettingWhoseQueryWentUnansweredIsRefused",
                 joinedFixed(),
                 {{SettingKey::Lease, qint64{7200}}, {SettingKey::Size, qint64{128}}},
                 {},
                 {SettingKey::Lease},
                 {},
                 {SettingsQuery::Lease}},
        PlanCase{"theFlowControlAloneNeedsTheParityReported",
                 [] {
                     // Clears the optional parity and flow control as if neither was reported;
                     // Flow alone is then expected refused, since the flags word written for it
                     // also carries the parity, as the parity row shows.
                     AdapterConfiguration c = joinedFixed();
                     c.parity.reset();
                     c.flowControl.reset();
                     return c;
                 }(),
                 {{SettingKey::Flow, text("hardware")}},
                 {},
                 {SettingKey::Flow},
                 {}}),
    [](const testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

// One text-parsing row; value holds the expected parse result.
struct ParseCase
{
    SettingKey key;
    const char* given;
    std::optional<SettingValue> value; // nothing: refused
};

TEST(SettingTableTest, valuesAreReadInTheAdaptersWholeRange)
{
    // Worked rows: a bare lease "24" is hours, giving 86400, while "5" is refused and "5400s" is
    // taken in seconds. Match reads hex with or without 0x, so "ff" is 255, "100" (256) is out of
    // range and an empty text is code 0. An Ssid may not be empty though a Password may. An
    // address with leading zeros reads back normalised, and 256 in an octet is refused.
    const ParseCase cases[] = {
        {SettingKey::Lease, "24", qint64{86400}},
        {SettingKey::Lease, "5400s", qint64{5400}},
        {SettingKey::Lease, "5", std::nullopt},
        {SettingKey::Lease, "s", std::nullopt},
        {SettingKey::Match, "0x0D", qint64{13}},
        {SettingKey::Match, "ff", qint64{255}},
        {SettingKey::Match, "", qint64{0}},
        {SettingKey::Match, "100", std::nullopt},
        {SettingKey::Size, "0", std::nullopt},
        {SettingKey::Size, "1420", qint64{1420}},
        {SettingKey::Timer, "65535", qint64{65535}},
        {SettingKey::Timer, "65536", std::nullopt},
        {SettingKey::Baud, "921600", qint64{921600}},
        {SettingKey::Baud, "14400", std::nullopt},
        {SettingKey::Parity, "EVEN", QStringLiteral("even")},
        {SettingKey::Dhcp, "off", false},
        {SettingKey::Ip, "010.0.0.001", QStringLiteral("10.0.0.1")},
        {SettingKey::Ip, "256.0.0.1", std::nullopt},
        {SettingKey::Ssid, "", std::nullopt},
        {SettingKey::Password, "", QString()},
        {SettingKey::Open, "two\nlines", std::nullopt},
        {SettingKey::Open, "oooooooooooooooooooooooooooooooo", std::nullopt}, // 32 characters
    };
    for (const ParseCase& c : cases) {
        // The refusal must be empty exactly when a value is expected, so every refused row must
        // also carry an explanation.
        const ParsedValue parsed = parseSettingValue(c.key, QString::fromUtf8(c.given));
        EXPECT_EQ(parsed.value, c.value) << descriptorOf(c.key).name.data() << "=" << c.given;
        EXPECT_EQ(parsed.refusal.isEmpty(), c.value.has_value()) << c.given;
    }
}

TEST(SettingTableTest, numbersAreTakenWithTheUnitsOfTheirKey)
{
    // Units scale to the key's own: for Timer "2s" is 2000 ms, so "66s" (66000) exceeds 65535 and
    // is refused, and minutes are not taken. For Lease "27777h" is 99997200 s and accepted while
    // "27778h" is 100000800 s and refused, so the limit lies between. A unit of another key, such
    // as "ms" for Size, refuses the text.
    const ParseCase cases[] = {
        {SettingKey::Timer, "500ms", qint64{500}},
        {SettingKey::Timer, "500 ms", qint64{500}},
        {SettingKey::Timer, "2s", qint64{2000}},
        {SettingKey::Timer, "2S", qint64{2000}},
        {SettingKey::Timer, "66s", std::nullopt},
        {SettingKey::Timer, "5min", std::nullopt},
        {SettingKey::Timer, "ms", std::nullopt},
        {SettingKey::Timer, "99999999999999999999", std::nullopt},
        {SettingKey::Size, "128B", qint64{128}},
        {SettingKey::Size, "128ms", std::nullopt},
        {SettingKey::Size, "0B", std::nullopt},
        {SettingKey::Size, "1", qint64{1}},
        {SettingKey::Lease, "24h", qint64{86400}},
        {SettingKey::Lease, "36h", qint64{129600}},
        {SettingKey::Lease, "0s", qint64{0}},
        {SettingKey::Lease, "27777h", qint64{99997200}},
        {SettingKey::Lease, "27778h", std::nullopt},
        {SettingKey::Lease, "36", std::nullopt}, // a bare number is an hour of the list
        {SettingKey::Lease, "24m", std::nullopt},
        {SettingKey::Match, "0d", qint64{13}},
        {SettingKey::Match, "0x0d", qint64{13}},
        {SettingKey::Match, "0x", std::nullopt},
        {SettingKey::Match, "-1", std::nullopt},
        {SettingKey::Baud, "9600baud", std::nullopt},
    };
    for (const ParseCase& c : cases) {
        const ParsedValue parsed = parseSettingValue(c.key, QString::fromUtf8(c.given));
        EXPECT_EQ(parsed.value, c.value) << descriptorOf(c.key).name.data() << "=" << c.given;
        // A refusal is worded for the command line and names the limits, not a window's field.
        if (!c.value) {
            // Refusals must not use the window field's suffix for a non-decimal text and must
            // begin with the key's descriptor name.
            EXPECT_FALSE(parsed.refusal.contains(text(TextId::SuffixNotDecimal)))
                << parsed.refusal.toStdString();
            EXPECT_TRUE(parsed.refusal.startsWith(descriptorOf(c.key).name))
                << parsed.refusal.toStdString();
        }
    }
    // A text with no number at all still gets a refusal naming the timer's whole range.
    const ParsedValue timer = parseSettingValue(SettingKey::Timer, QStringLiteral("soon"));
    EXPECT_THAT(timer.refusal.toStdString(), testing::HasSubstr("0 to 65535 ms"));
}

TEST(SettingTableTest, profilesReadWithTheMeaningTheyWereWrittenWith)
{
    struct JsonCase
    {
        SettingKey key;
        QJsonValue json;
        std::optional<SettingValue> value;
    };
    // Profiles hold a bare lease number as hours (24 gives 86400) and a seconds string as seconds;
    // a timer number is milliseconds and a match string is hex, so "d" is 13 and an empty string
    // is 0.
    const JsonCase cases[] = {
        {SettingKey::Lease, QJsonValue(24), qint64{86400}},
        {SettingKey::Lease, QJsonValue(QStringLiteral("5400s")), qint64{5400}},
        {SettingKey::Lease, QJsonValue(5), std::nullopt},
        {SettingKey::Timer, QJsonValue(20), qint64{20}},
        {SettingKey::Size, QJsonValue(0), std::nullopt},
        {SettingKey::Match, QJsonValue(QStringLiteral("d")), qint64{13}},
        {SettingKey::Match, QJsonValue(QString()), qint64{0}},
    };
    for (const JsonCase& c : cases) {
        const ParsedValue parsed = parseSettingJson(c.key, c.json);
        EXPECT_EQ(parsed.value, c.value) << descriptorOf(c.key).name.data();
    }
    // And they are written as before: the units are the command line's, not the profiles'.
    EXPECT_EQ(settingText(SettingKey::Timer, qint64{2000}), QStringLiteral("2000"));
    // Writing uses no unit suffixes: the timer above as plain milliseconds, the match as bare hex
    // digits and the size as a JSON number.
    EXPECT_EQ(settingText(SettingKey::Match, qint64{13}), QStringLiteral("d"));
    EXPECT_EQ(settingJson(SettingKey::Size, qint64{128}), QJsonValue(128));
}

TEST(SettingTableTest, everyValueAnAdapterReportsReadsBackExactly)
{
    const AdapterConfiguration c = joinedFixed();
    // Round trip through both text and JSON for every descriptor; keys for which currentSetting
    // gives no value in joinedFixed are skipped. sameSetting is used instead of equality so values
    // compare by their key's meaning.
    for (const SettingDescriptor& setting : settingTable()) {
        const std::optional<SettingValue> value = currentSetting(c, setting.key);
        if (!value)
            continue;
        // As `set` takes it, and as a profile holds it.
        const ParsedValue fromText =
            parseSettingValue(setting.key, settingText(setting.key, *value));
        ASSERT_TRUE(fromText.value)
            << setting.name.data() << ": " << fromText.refusal.toStdString();
        EXPECT_TRUE(sameSetting(setting.key, *fromText.value, *value)) << setting.name.data();
        const ParsedValue fromJson =
            parseSettingJson(setting.key, settingJson(setting.key, *value));
        ASSERT_TRUE(fromJson.value)
            << setting.name.data() << ": " << fromJson.refusal.toStdString();
        EXPECT_TRUE(sameSetting(setting.key, *fromJson.value, *value)) << setting.name.data();
    }
    // The lease between the windows' hours keeps its seconds.
    EXPECT_EQ(settingJson(SettingKey::Lease, qint64{5400}), QJsonValue(QStringLiteral("5400s")));
    // A whole day, 86400 s, is written as the number of hours, 24.
    EXPECT_EQ(settingJson(SettingKey::Lease, qint64{86400}), QJsonValue(24));
}

TEST(SettingTableTest, secretsAreMaskedTheOneWay)
{
    // Non-empty password and key values mask to "***" whatever their length, an empty one stays
    // empty and the network name is shown as it is; maskedCommand masks only the value of the
    // phrase command.
    EXPECT_EQ(maskedValue(SettingKey::Password, QStringLiteral("pw")), QStringLiteral("***"));
    EXPECT_EQ(maskedValue(SettingKey::Password, QString()), QString());
    EXPECT_EQ(maskedValue(SettingKey::Key, QStringLiteral("k")), QStringLiteral("***"));
    EXPECT_EQ(maskedValue(SettingKey::Ssid, QStringLiteral("Office")), QStringLiteral("Office"));
    EXPECT_EQ(maskedCommand(QStringLiteral("set wlan phrase secret")),
              QStringLiteral("set wlan phrase ***"));
    EXPECT_EQ(maskedCommand(QStringLiteral("set comm size 64")),
              QStringLiteral("set comm size 64"));
}

} // namespace
