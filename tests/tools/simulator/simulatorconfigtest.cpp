#include "simulatorconfig.h"

#include "simulator/simulatorfixture.h"

#include <algorithm>
#include <set>
#include <sstream>

using simulator::SimulatorSetup;

namespace {

SimulatorSetup parse(const std::string& text)
{
    std::istringstream stream(text);
    return simulator::parseSimulatorConfig(stream, "test.ini");
}

} // namespace

TEST(SimulatorConfigTest, exampleNetworkRunsWithItsThreeKindsOfAdapter)
{
    SimulatorSetup setup = simulator::readSimulatorConfig(KOV_EXAMPLE_CONFIG);

    ASSERT_EQ(setup.adapters.size(), 3u);
    std::multiset<int> securities;
    for (const simulator::AccessPoint& accessPoint : setup.options.accessPoints)
        securities.insert(accessPoint.security);
    EXPECT_EQ(securities, (std::multiset<int>{0, 1, 2})); // open, WEP, WPA
    std::set<std::string> addresses;
    std::set<std::string> macs;
    int withPassword = 0;
    int withDipSwitchOn = 0;
    for (const simulator::AdapterSetup& adapter : setup.adapters) {
        addresses.insert(adapter.config.ownAddress);
        macs.insert(adapter.config.mac);
        withPassword += adapter.config.settings.password.empty() ? 0 : 1;
        withDipSwitchOn += adapter.config.dipSwitch1 ? 1 : 0;
    }
    EXPECT_EQ(addresses.size(), 3u);
    EXPECT_EQ(macs.size(), 3u);
    EXPECT_EQ(withPassword, 1);
    EXPECT_EQ(withDipSwitchOn, 1);

    // On ports of its own, the network greets as described.
    HeartbeatReceiver heartbeats;
    setup.options.commandPort = 0;
    setup.options.heartbeatPort = heartbeats.port();
    simulator::Simulator simulated(setup.options);
    for (const simulator::AdapterSetup& adapter : setup.adapters)
        simulated.addAdapter(adapter.config).setFaults(adapter.faults);
    simulated.start();
    for (const simulator::AdapterSetup& adapter : setup.adapters) {
        SCOPED_TRACE(adapter.config.ownAddress);
        ModuleClient client;
        ASSERT_TRUE(client.connect(adapter.config.ownAddress, simulated.commandPort()));
        const std::string greeting = adapter.config.settings.password.empty() ? "*HELLO*" : "PASS?";
        EXPECT_EQ(client.readUntil(greeting), greeting);
    }
}

// What scripts/run.sh offers to try Easy Settings with: the adapter on its own network, without a
// password, joins each access point of the example with that access point's key and answers and
// sends its heartbeats from the address the example gives it there.
TEST(SimulatorConfigTest, exampleAdapterMovesOntoEachAccessPointWithItsKey)
{
    SimulatorSetup setup = simulator::readSimulatorConfig(KOV_EXAMPLE_CONFIG);
    const auto movable = std::find_if(
        setup.adapters.begin(), setup.adapters.end(), [](const simulator::AdapterSetup& a) {
            return !a.config.dipSwitch1 && a.config.settings.password.empty();
        });
    ASSERT_NE(movable, setup.adapters.end());
    const simulator::AdapterConfig config = movable->config;
    ASSERT_FALSE(setup.options.accessPoints.empty());

    HeartbeatReceiver heartbeats;
    setup.options.commandPort = 0;
    setup.options.heartbeatPort = heartbeats.port();
    setup.options.heartbeatInterval = std::chrono::milliseconds(50);
    setup.options.rebootTime = std::chrono::milliseconds(50);
    simulator::Simulator simulated(setup.options);
    simulator::Adapter* adapter = nullptr;
    for (const simulator::AdapterSetup& each : setup.adapters) {
        simulator::Adapter& added = simulated.addAdapter(each.config);
        if (each.config.ownAddress == config.ownAddress)
            adapter = &added;
    }
    ASSERT_NE(adapter, nullptr);
    simulated.start();

    std::set<std::string> visited = {config.ownAddress};
    for (const simulator::AccessPoint& accessPoint : setup.options.accessPoints) {
        SCOPED_TRACE(accessPoint.ssid);
        const auto there = config.addressOnAccessPoint.find(accessPoint.ssid);
        ASSERT_NE(there, config.addressOnAccessPoint.end());
        EXPECT_TRUE(visited.insert(there->second).second) << there->second << " is taken";

        ModuleClient client;
        ASSERT_TRUE(client.enterCommandMode(adapter->address(), simulated.commandPort()));
        std::vector<std::string> commands = {"set wlan join 1",
                                             "set wlan ssid " + accessPoint.ssid};
        if (accessPoint.security == 1)
            commands.push_back("set wlan key " + accessPoint.key);
        else if (accessPoint.security == 2)
            commands.push_back("set wlan phrase " + accessPoint.key);
        for (const std::string& command : commands)
            EXPECT_NE(client.command(command).find("AOK"), std::string::npos) << command;
        EXPECT_NE(client.command("save").find("Storing in config"), std::string::npos);
        client.send("reboot\r\n");
        ASSERT_TRUE(client.closedByAdapter(std::chrono::milliseconds(500)));
        ASSERT_TRUE(adapter->waitUntilOnline(std::chrono::seconds(2)));

        EXPECT_EQ(adapter->address(), there->second);
        ModuleClient atNewAddress;
        EXPECT_TRUE(atNewAddress.enterCommandMode(there->second, simulated.commandPort()));
        heartbeats.discard();
        bool heardFromThere = false;
        for (int datagrams = 0; datagrams < 30 && !heardFromThere; ++datagrams) {
            const auto heartbeat = heartbeats.receive(std::chrono::milliseconds(500));
            if (!heartbeat)
                break;
            heardFromThere = heartbeat->sender == there->second;
        }
        EXPECT_TRUE(heardFromThere);
    }
}

// scripts/run.sh runs the example's locked adapter on a test host of its own and the rest of the
// example on the PC: together they are the example network.
TEST(SimulatorConfigTest, lockedHostAndTheRestAreTheExampleNetwork)
{
    const SimulatorSetup example = simulator::readSimulatorConfig(KOV_EXAMPLE_CONFIG);
    SimulatorSetup rest = example;
    const SimulatorSetup host = simulator::readSimulatorConfig(KOV_LOCKED_HOST_CONFIG);

    ASSERT_EQ(host.adapters.size(), 1u);
    const simulator::AdapterConfig& locked = host.adapters[0].config;
    EXPECT_EQ(locked.settings.password, "secret");
    EXPECT_EQ(locked.ownAddress, "10.213.47.3");
    EXPECT_EQ(host.options.heartbeatTarget, "10.213.47.1");
    EXPECT_EQ(host.options.heartbeatPort, example.options.heartbeatPort);
    EXPECT_EQ(host.options.commandPort, example.options.commandPort);
    ASSERT_EQ(host.options.accessPoints.size(), example.options.accessPoints.size());
    for (std::size_t i = 0; i < host.options.accessPoints.size(); ++i) {
        EXPECT_EQ(host.options.accessPoints[i].ssid, example.options.accessPoints[i].ssid);
        EXPECT_EQ(host.options.accessPoints[i].key, example.options.accessPoints[i].key);
    }

    ASSERT_TRUE(simulator::leaveOutAdapter(rest, "127.0.0.3"));
    ASSERT_EQ(rest.adapters.size(), example.adapters.size() - 1);
    const auto inExample = std::find_if(
        example.adapters.begin(), example.adapters.end(),
        [](const simulator::AdapterSetup& a) { return a.config.ownAddress == "127.0.0.3"; });
    ASSERT_NE(inExample, example.adapters.end());
    EXPECT_EQ(inExample->config.mac, locked.mac);
    EXPECT_EQ(inExample->config.settings, locked.settings);
    for (const simulator::AdapterSetup& adapter : rest.adapters)
        EXPECT_TRUE(adapter.config.settings.password.empty()) << adapter.config.ownAddress;
}

TEST(SimulatorConfigTest, leavingOutTakesOnlyTheAdapterAtThatAddress)
{
    SimulatorSetup setup = parse("[adapter]\naddress = 127.0.0.2\n"
                                 "[adapter]\naddress = 127.0.0.3\ndip-switch-1 = on\n"
                                 "[adapter]\naddress = 127.0.0.30\n");
    const auto addresses = [&setup] {
        std::vector<std::string> result;
        for (const simulator::AdapterSetup& adapter : setup.adapters)
            result.push_back(adapter.config.ownAddress);
        return result;
    };

    EXPECT_FALSE(simulator::leaveOutAdapter(setup, "127.0.0.4"));
    EXPECT_TRUE(simulator::leaveOutAdapter(setup, "127.0.0.3"));
    EXPECT_EQ(addresses(), (std::vector<std::string>{"127.0.0.2", "127.0.0.30"}));
    for (const simulator::AdapterSetup& adapter : setup.adapters)
        EXPECT_FALSE(adapter.config.dipSwitch1) << adapter.config.ownAddress;
    EXPECT_FALSE(simulator::leaveOutAdapter(setup, "127.0.0.3"));
    EXPECT_EQ(setup.adapters.size(), 2u);
}

TEST(SimulatorConfigTest, readsEveryKindOfValue)
{
    const SimulatorSetup setup = parse("[simulator]\n"
                                       "command-port = 0\n"
                                       "reboot-time = 250\n"
                                       "; a comment\n"
                                       "[access-point]\n"
                                       "ssid = Office Net\n"
                                       "security = wep\n"
                                       "key = 0123456789\n"
                                       "[adapter]\n"
                                       "  address = 127.0.0.9  \n"
                                       "address-on = Office Net 127.0.0.19\n"
                                       "dip-switch-1 = on\n"
                                       "ssid = Office Net\n"
                                       "join = 1\n"
                                       "flow = 0x21\n"
                                       "split-replies = on\n"
                                       "reply-delay = 40\n");

    EXPECT_EQ(setup.options.commandPort, 0);
    EXPECT_EQ(setup.options.rebootTime, std::chrono::milliseconds(250));
    ASSERT_EQ(setup.options.accessPoints.size(), 1u);
    EXPECT_EQ(setup.options.accessPoints[0].ssid, "Office Net");
    EXPECT_EQ(setup.options.accessPoints[0].security, 1);
    ASSERT_EQ(setup.adapters.size(), 1u);
    const simulator::AdapterConfig& config = setup.adapters[0].config;
    EXPECT_EQ(config.ownAddress, "127.0.0.9");
    EXPECT_EQ(config.addressOnAccessPoint.at("Office Net"), "127.0.0.19");
    EXPECT_TRUE(config.dipSwitch1);
    EXPECT_EQ(config.settings.ssid, "Office Net");
    EXPECT_EQ(config.settings.join, 1);
    EXPECT_EQ(config.settings.flow, 0x21u);
    EXPECT_TRUE(setup.adapters[0].faults.splitReplies);
    EXPECT_EQ(setup.adapters[0].faults.replyDelay, std::chrono::milliseconds(40));
}

TEST(SimulatorConfigTest, mistakesNameTheirLine)
{
    const struct
    {
        const char* text;
        const char* where;
    } cases[] = {
        {"[adapter]\naddress = 127.0.0.300\n", "test.ini:2:"},
        {"[adapter]\naddress = 127.0.0.2\nadress = 127.0.0.3\n", "test.ini:3:"},
        {"[simulator]\nheartbeat-port = many\n", "test.ini:2:"},
        {"[simulator]\nheartbeat-port = 70000\n", "test.ini:2:"},
        {"[adapter]\nmac = 02:00:00:00:00:01\n", "test.ini:1:"},
        {"[access-point]\nssid = x\nsecurity = wpa3\n", "test.ini:3:"},
        {"[garden]\n", "test.ini:1:"},
        {"address = 127.0.0.2\n", "test.ini:1:"},
        {"[adapter]\naddress 127.0.0.2\n", "test.ini:2:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parse(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.where, 0), 0u) << error.what();
        }
    }
}

TEST(SimulatorConfigTest, quickSetupGivesEachAdapterItsAddressAndName)
{
    const SimulatorSetup setup = simulator::quickSetup(3);

    ASSERT_EQ(setup.adapters.size(), 3u);
    std::set<std::string> nameSuffixes;
    for (std::size_t i = 0; i < setup.adapters.size(); ++i) {
        const simulator::AdapterConfig& config = setup.adapters[i].config;
        EXPECT_EQ(config.ownAddress, "127.0.0." + std::to_string(i + 2));
        ASSERT_EQ(config.mac.size(), 17u);
        nameSuffixes.insert(config.mac.substr(15));
    }
    EXPECT_EQ(nameSuffixes.size(), 3u);
}
