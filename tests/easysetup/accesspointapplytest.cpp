#include "easysetup/accesspointapply.h"

#include "resources/texttable.h"
#include "support/simulatedadapters.h"

namespace {

const QString Address = QStringLiteral("127.0.0.2");

struct ApplyCase
{
    const char* name;
    SecurityClass security;
    std::vector<std::string> commands;
};

std::ostream& operator<<(std::ostream& out, const ApplyCase& c)
{
    return out << c.name;
}

class AccessPointApplyTest : public SimulatedAdapters,
                             public ::testing::WithParamInterface<ApplyCase>
{};

TEST_P(AccessPointApplyTest, networkSettingsAreSentAndTheConnectionLeftOpen)
{
    const ApplyCase& c = GetParam();
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));
    EasySetupRecord record;

    EXPECT_TRUE(applyAccessPoint(connection(), Address, QStringLiteral("Office Net"), c.security,
                                 QStringLiteral("the key"), record));

    EXPECT_EQ(linesOfLastConnection(adapter), c.commands);
    EXPECT_EQ(record.ssid, QStringLiteral("Office Net"));
    EXPECT_TRUE(dialogs.messages().isEmpty());
    // Still in command mode: the switch-over goes on over this connection, and nothing is saved.
    EXPECT_TRUE(connection().isOpen());
    EXPECT_EQ(connection().sendCommandAwaitAok(QStringLiteral("set wlan join 1")), Link::Success);
    EXPECT_EQ(adapter.storedSettings(), simulator::ModuleSettings{});
}

INSTANTIATE_TEST_SUITE_P(
    Security, AccessPointApplyTest,
    ::testing::Values(ApplyCase{"openNetworkSendsNoKey",
                                SecurityClass::None,
                                {"set wlan chan 0", "set wlan ssid Office Net", "set ip dhcp 1",
                                 "set opt password 0"}},
                      ApplyCase{"wepSendsTheKey",
                                SecurityClass::Wep,
                                {"set wlan chan 0", "set wlan ssid Office Net", "set ip dhcp 1",
                                 "set wlan key the key", "set opt password 0"}},
                      ApplyCase{"wpaSendsThePhrase",
                                SecurityClass::Wpa,
                                {"set wlan chan 0", "set wlan ssid Office Net", "set ip dhcp 1",
                                 "set wlan phrase the key", "set opt password 0"}}),
    [](const ::testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.name); });

using AccessPointApplyFailureTest = SimulatedAdapters;

TEST_F(AccessPointApplyFailureTest, refusedDhcpEndsTheApplyBeforeThePassword)
{
    simulator::Adapter& adapter = startAdapter(adapterAt("127.0.0.2"));
    adapter.setFaults(refusing("set ip dhcp"));
    EasySetupRecord record;

    EXPECT_FALSE(applyAccessPoint(connection(), Address, QStringLiteral("Office"),
                                  SecurityClass::Wpa, QStringLiteral("key"), record));

    EXPECT_EQ(
        linesOfLastConnection(adapter),
        (std::vector<std::string>{"set wlan chan 0", "set wlan ssid Office", "set ip dhcp 1"}));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::SaveFailed)});
    EXPECT_FALSE(connection().isOpen());
    EXPECT_EQ(record.ssid, QStringLiteral("Office"));
}

TEST_F(AccessPointApplyFailureTest, failedOpeningShowsTheSaveFailure)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.password = "secret";
    simulator::Adapter& adapter = startAdapter(config);
    EasySetupRecord record;

    EXPECT_FALSE(applyAccessPoint(connection(), Address, QStringLiteral("Office"),
                                  SecurityClass::None, {}, record));

    ASSERT_FALSE(dialogs.messageTexts().isEmpty());
    EXPECT_EQ(dialogs.messageTexts().back(), text(TextId::SaveFailed));
    for (const std::string& line : receivedTexts(adapter))
        EXPECT_NE(line.rfind("set ", 0), 0u) << line;
}

} // namespace
