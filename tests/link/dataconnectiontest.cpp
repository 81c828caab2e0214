#include "link/dataconnection.h"

#include "support/simulatedadapters.h"

#include <gmock/gmock.h>

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

const std::string Address = "127.0.0.2";
const QString AddressText = QString::fromStdString(Address);

simulator::AdapterConfig loopbackAt(const std::string& address, const std::string& clientString)
{
    simulator::AdapterConfig config = adapterAt(address);
    config.serial = simulator::SerialMode::Loopback;
    config.settings.remoteString = clientString;
    return config;
}

// Receives until the bytes hold at least the count, the connection ends or two seconds pass;
// gives the last result.
LinkResult receiveAtLeast(DataConnection& data, qsizetype count, QByteArray& bytes)
{
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    LinkResult result = Link::Timeout;
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
        result = data.receive(50ms, bytes);
        if (result != Link::Success && result != Link::Timeout)
            break;
    }
    return result;
}

struct OpeningCase
{
    const char* name;
    std::string password;     // the adapter's; empty: none
    std::string clientString; // sent by the adapter to a new client; empty: none
    const char* preamble;     // what the connection takes off before the data
    int prompts;

    friend void PrintTo(const OpeningCase& c, std::ostream* out) { *out << c.name; }
};

} // namespace

class DataConnectionTest : public SimulatedAdapters
{};

class DataConnectionOpening : public DataConnectionTest,
                              public testing::WithParamInterface<OpeningCase>
{};

TEST_P(DataConnectionOpening, takesOffWhatComesBeforeTheDataAndCarriesBytesBothWays)
{
    const OpeningCase& c = GetParam();
    simulator::Adapter& adapter = addAdapter(loopbackAt(Address, c.clientString));
    if (!c.password.empty())
        adapter.setPassword(c.password);
    // A long greeting pause: the opening ends once the module has said what it says at once.
    Timing timing = testTiming();
    timing.greetingPause = 2000ms;
    timing.dataGreetingQuiet = 100ms;
    start(timing);
    dialogs.answerPasswordWith(QString::fromStdString(c.password));
    DataConnection data(connection());

    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(data.open(AddressText), Link::Success);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1000ms);

    EXPECT_EQ(data.preamble(), QByteArray(c.preamble));
    EXPECT_EQ(dialogs.passwordPrompts(), c.prompts);
    EXPECT_FALSE(connection().isOpen());
    // "$" after the quiet of the opening would be held by the module as the start of "$$$".
    const QByteArray sent("ping\r\n$$x\0\xff", 11);
    ASSERT_EQ(data.send(sent), Link::Success);
    QByteArray echoed;
    EXPECT_EQ(receiveAtLeast(data, sent.size(), echoed), Link::Success);
    EXPECT_EQ(echoed, sent);
    EXPECT_EQ(data.bytesSent(), 11u);
    EXPECT_EQ(data.bytesReceived(), 11u);
    // The password is the only line the module took: it never saw "$$$".
    if (c.password.empty())
        EXPECT_THAT(receivedTexts(adapter), IsEmpty());
    else
        EXPECT_THAT(receivedTexts(adapter), ElementsAre(c.password));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataConnectionOpening,
    testing::Values(OpeningCase{"plain", "", "", "*HELLO*", 0},
                    OpeningCase{"clientString", "", "*REMOTE*", "*HELLO**REMOTE*", 0},
                    OpeningCase{"password", "secret", "", "PASS?*HELLO*", 1},
                    OpeningCase{"passwordAndClientString", "secret", "*REMOTE*",
                                "PASS?*HELLO**REMOTE*", 1}),
    [](const testing::TestParamInfo<OpeningCase>& info) { return info.param.name; });

TEST_F(DataConnectionTest, wrongPasswordIsRefused)
{
    simulator::Adapter& adapter = addAdapter(loopbackAt(Address, ""));
    adapter.setPassword("secret");
    start();
    dialogs.answerPasswordWith(QString("guess"));
    DataConnection data(connection());

    EXPECT_EQ(data.open(AddressText), Link::PeerClosed);

    EXPECT_EQ(data.lastOpenFailure(), OpenFailure::PasswordRejected);
    EXPECT_FALSE(data.isOpen());
    EXPECT_EQ(data.send("x"), Link::Failure);
}

TEST_F(DataConnectionTest, unreachableAddressFailsToConnect)
{
    addAdapter(loopbackAt(Address, ""));
    start();
    DataConnection data(connection());

    EXPECT_EQ(data.open(QStringLiteral("127.0.0.9")), Link::Failure);

    EXPECT_EQ(data.lastOpenFailure(), OpenFailure::Connect);
    EXPECT_FALSE(data.isOpen());
}

TEST_F(DataConnectionTest, closeByTheModuleEndsTheConnection)
{
    simulator::Adapter& adapter = addAdapter(loopbackAt(Address, ""));
    simulator::Faults faults;
    faults.dropDataAfterBytes = 4;
    adapter.setFaults(faults);
    start();
    DataConnection data(connection());
    ASSERT_EQ(data.open(AddressText), Link::Success);

    ASSERT_EQ(data.send("abcdefgh"), Link::Success);
    QByteArray echoed;

    EXPECT_EQ(receiveAtLeast(data, 100, echoed), Link::PeerClosed);
    EXPECT_FALSE(data.isOpen());
    EXPECT_TRUE(QByteArray("abcd").startsWith(echoed)) << echoed.toStdString();
}

TEST_F(DataConnectionTest, secondDataConnectionIsNotOpenedWhileOneIsOpen)
{
    addAdapter(loopbackAt(Address, ""));
    start();
    DataConnection first(connection());
    ASSERT_EQ(first.open(AddressText), Link::Success);
    SelectedDevice other;
    ModuleConnection command(dialogs, other, connection().charset(), testTiming(),
                             connection().commandPort());
    DataConnection second(command);

    EXPECT_EQ(second.open(AddressText), Link::PeerClosed);
    EXPECT_EQ(second.lastOpenFailure(), OpenFailure::Busy);
    EXPECT_FALSE(second.isOpen());
    ASSERT_EQ(first.send("a"), Link::Success);
    QByteArray echoed;
    EXPECT_EQ(receiveAtLeast(first, 1, echoed), Link::Success);
}
