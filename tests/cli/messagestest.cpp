// The messages of kovsl47-cli in its own words: what is wrong and what to do, with the exit code,
// in English and Japanese; the password asked again on a terminal; the program that holds the
// heartbeat port named.
#include "cli/clifixture.h"
#include "support/heldudpport.h"
#include "support/networkmanagermock.h"
#include "support/ptyprocess.h"
#include "support/simulatedadapters.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <gmock/gmock.h>
#include <unistd.h>

using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

struct MessageCase
{
    const char* name;
    QStringList arguments;
    QStringList environment;
    int exitCode;
    const char* message;  // on stderr, or stdout for a result
    bool connects = true; // whether the adapter may be connected to at all
};

class MessagesTest : public CliTest
{
protected:
    void runCases(std::initializer_list<MessageCase> cases)
    {
        for (const MessageCase& c : cases) {
            for (simulator::Adapter* adapter : simulated->adapters())
                adapter->clearHistory();
            const CliResult result = cli(c.arguments, c.environment);
            EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ": " << result.err;
            EXPECT_THAT(result.err + result.out, HasSubstr(c.message)) << c.name;
            if (!c.connects) {
                for (simulator::Adapter* adapter : simulated->adapters())
                    EXPECT_EQ(connectionCount(*adapter), 0) << c.name;
            }
        }
    }

    static QStringList japanese() { return {QStringLiteral("LANGUAGE=ja")}; }
};

const QString LongSsid = QString(33, u'n');

TEST_F(MessagesTest, eachMessageSaysWhatIsWrongAndWhatToDo)
{
    simulator::ModuleSettings joined;
    joined.join = 1;
    joined.ssid = "Office Net";
    joined.phrase = "office-passphrase";
    addNumbered(2).setSettings(joined);
    addNumbered(3).setPassword("secret");
    addNumbered(4).setFaults(refusing("factory"));
    start();
    const QString key = write(QStringLiteral("key"), "office-passphrase\n");
    const QString longKey = write(QStringLiteral("long"), QByteArray(64, 'k') + "\n");
    const QString empty = write(QStringLiteral("empty"), "\n");
    const QString wrong = write(QStringLiteral("wrong"), "guess\n");
    const QStringList join = {QStringLiteral("join"), QStringLiteral("127.0.0.2"),
                              QStringLiteral("--ssid")};
    const QStringList show = {QStringLiteral("show"), QStringLiteral("127.0.0.3")};

    runCases({
        {"ssid too long",
         join + QStringList{LongSsid, QStringLiteral("--key"), QStringLiteral("@") + key,
                            QStringLiteral("auth=wpa")},
         {},
         2,
         "longer than the 32 characters a KOV-SL47 takes: check --ssid.",
         false},
        {"key missing",
         join + QStringList{QStringLiteral("Office Net"), QStringLiteral("auth=wpa")},
         {},
         2,
         "The network Office Net is secured: give its key with --key @FILE or --key -.",
         false},
        {"key too long",
         join + QStringList{QStringLiteral("Office Net"), QStringLiteral("--key"),
                            QStringLiteral("@") + longKey, QStringLiteral("auth=wpa")},
         {},
         2,
         "longer than the 63 characters a KOV-SL47 takes: check it and give it again with --key.",
         false},
        {"join without NetworkManager",
         join + QStringList{QStringLiteral("Office Net"), QStringLiteral("--key"),
                            QStringLiteral("@") + key},
         {},
         2,
         "NetworkManager cannot be reached, so the security of Office Net is unknown: start "
         "NetworkManager, or give it with auth=open, auth=wep or auth=wpa.",
         false},
        {"networks without NetworkManager",
         {QStringLiteral("networks")},
         {},
         1,
         "NetworkManager cannot be reached, so the wireless networks this PC sees are unknown",
         false},
        {"set a security without its key",
         {QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("auth=wep")},
         {},
         2,
         "A new network or security needs its key: give key=@FILE or key=-."},
        {"missing password file",
         show + QStringList{QStringLiteral("--password-file"), QStringLiteral("/nonexistent")},
         {},
         2,
         "--password-file: cannot read /nonexistent",
         false},
        {"empty password file",
         show + QStringList{QStringLiteral("--password-file"), empty},
         {},
         2,
         "is empty: its first line must be the password.",
         false},
        {"unreadable password file",
         show + QStringList{QStringLiteral("--password-file"), files.path()},
         {},
         2,
         "give a readable file whose first line is the password.",
         false},
        {"wrong password from a file",
         show + QStringList{QStringLiteral("--password-file"), wrong},
         {},
         4,
         "The KOV-SL47 refused the password: check it, then try again."},
        {"reset done",
         {QStringLiteral("reset"), QStringLiteral("127.0.0.2"), QStringLiteral("--yes")},
         {},
         0,
         "127.0.0.2 was reset to its factory settings. To set it up again, turn it off, turn DIP "
         "switch 1 on and turn it on again."},
        {"reset failed",
         {QStringLiteral("reset"), QStringLiteral("127.0.0.4"), QStringLiteral("--yes")},
         {},
         1,
         "The KOV-SL47 was not reset. Try again, or press the KOV-SL47's reset switch."},
    });
}

TEST_F(MessagesTest, messagesAreInTheUsersLanguage)
{
    addNumbered(2);
    start();
    const QString key = write(QStringLiteral("key"), "office-passphrase\n");

    runCases({
        {"join without NetworkManager",
         {QStringLiteral("join"), QStringLiteral("127.0.0.2"), QStringLiteral("--ssid"),
          QStringLiteral("Office Net"), QStringLiteral("--key"), QStringLiteral("@") + key},
         japanese(),
         2,
         "NetworkManager に接続できないため、Office Net のセキュリティがわかりません。",
         false},
        {"key missing",
         {QStringLiteral("join"), QStringLiteral("127.0.0.2"), QStringLiteral("--ssid"),
          QStringLiteral("Office Net"), QStringLiteral("auth=wep")},
         japanese(),
         2,
         "ネットワーク Office Net は保護されています。",
         false},
        {"missing password file",
         {QStringLiteral("show"), QStringLiteral("127.0.0.2"), QStringLiteral("--password-file"),
          QStringLiteral("/nonexistent")},
         japanese(),
         2,
         "--password-file: /nonexistent を読み込めません",
         false},
        {"reset done",
         {QStringLiteral("reset"), QStringLiteral("127.0.0.2"), QStringLiteral("--yes")},
         japanese(),
         0,
         "127.0.0.2 を工場出荷時の設定に戻しました。"},
    });
}

TEST_F(MessagesTest, networksTellsAServiceThatListsNoInterfaces)
{
    NetworkManagerMock nm;
    if (!nm.failure().isEmpty())
        GTEST_SKIP() << nm.failure().toStdString();
    const QStringList bus = {QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=") + nm.address()};
    nm.addWifiDevice(QStringLiteral("wlan0"));

    // Reached: no word of an unreachable service.
    const CliResult reached = cli({QStringLiteral("networks")}, bus);
    EXPECT_EQ(reached.exitCode, 0) << reached.err;
    EXPECT_THAT(reached.err, Not(HasSubstr("NetworkManager")));

    nm.replaceMethod(QStringLiteral("/org/freedesktop/NetworkManager"),
                     QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("GetDevices"),
                     QStringLiteral("ao"),
                     QStringLiteral("raise dbus.exceptions.DBusException('no', "
                                    "name='org.freedesktop.NetworkManager.Failed')"));
    const CliResult failed = cli({QStringLiteral("networks")}, bus);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_THAT(failed.err, HasSubstr("NetworkManager did not list the wireless interfaces of this "
                                      "PC: check that Wi-Fi is on"));
}

TEST_F(MessagesTest, anEmptyListSuggestsTheDoctor)
{
    const CliResult listed = cli({QStringLiteral("list")});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_THAT(listed.out, IsEmpty());
    EXPECT_THAT(listed.err,
                HasSubstr("No KOV-SL47 was found.\nRun \"kovsl47-cli doctor\" to see why."));

    const CliResult japaneseList = cli({QStringLiteral("list")}, japanese());
    EXPECT_THAT(japaneseList.err, HasSubstr("\"kovsl47-cli doctor\" を実行してください"));
}

// ----- passwords on a terminal -----

int count(const QString& output, const QString& text)
{
    return static_cast<int>(output.count(text));
}

TEST_F(MessagesTest, aWrongPasswordOnATerminalIsAskedAgainUpToThreeTimes)
{
    addNumbered(2).setPassword("secret");
    start();
    const QStringList show = {QStringLiteral("show"), QStringLiteral("127.0.0.2"),
                              QStringLiteral("--json")};
    const QString prompt = QStringLiteral("Password of the KOV-SL47 127.0.0.2 (not shown):");

    // The wrong answers are words the program never prints: an answer found in the output
    // after it was typed counts as echoed.
    const PtyRun third = onTerminal(show, {{prompt, QStringLiteral("guess")},
                                           {prompt, QStringLiteral("guess-2")},
                                           {prompt, QStringLiteral("secret")}});
    EXPECT_EQ(third.exitCode, 0) << third.output.toStdString();
    EXPECT_FALSE(third.echoed);
    EXPECT_THAT(third.output.toStdString(), HasSubstr("type it again (tries left: 2)"));
    EXPECT_THAT(third.output.toStdString(), HasSubstr("type it again (tries left: 1)"));
    EXPECT_THAT(third.output.toStdString(), HasSubstr("\"password_set\": true"));

    const PtyRun wrong = onTerminal(show, {{prompt, QStringLiteral("one")},
                                           {prompt, QStringLiteral("two")},
                                           {prompt, QStringLiteral("three")},
                                           {prompt, QStringLiteral("secret")}});
    EXPECT_EQ(wrong.exitCode, 4) << wrong.output.toStdString();
    EXPECT_EQ(count(wrong.output, prompt), 3) << wrong.output.toStdString();
    EXPECT_THAT(wrong.output.toStdString(),
                HasSubstr("The KOV-SL47 refused the password: check it, then try again."));

    // From the environment there is nobody to ask again.
    const PtyRun environment = onTerminal(show, {{prompt, QStringLiteral("secret")}},
                                          {QStringLiteral("KOVSL47_PASSWORD=guess")});
    EXPECT_EQ(environment.exitCode, 4) << environment.output.toStdString();
    EXPECT_EQ(count(environment.output, prompt), 0) << environment.output.toStdString();
}

TEST_F(MessagesTest, aNewPasswordIsTypedTwiceAndAskedAgainWhenTheTwoDiffer)
{
    simulator::Adapter& adapter = addNumbered(2);
    adapter.setPassword("old");
    start();
    const QStringList set = {QStringLiteral("set"), QStringLiteral("127.0.0.2"),
                             QStringLiteral("password=-")};
    const QString newPrompt = QStringLiteral("New password of the KOV-SL47 127.0.0.2 (not shown):");
    const QString again = QStringLiteral("The same again (not shown):");
    const QString login = QStringLiteral("Password of the KOV-SL47 127.0.0.2 (not shown):");

    const PtyRun mismatched = onTerminal(set, {{newPrompt, QStringLiteral("one")},
                                               {again, QStringLiteral("two")},
                                               {newPrompt, QStringLiteral("three")},
                                               {again, QStringLiteral("four")},
                                               {newPrompt, QStringLiteral("five")},
                                               {again, QStringLiteral("six")}});
    EXPECT_EQ(mismatched.exitCode, 2) << mismatched.output.toStdString();
    EXPECT_THAT(mismatched.output.toStdString(),
                HasSubstr("The passwords typed differed three times: nothing was sent."));
    EXPECT_EQ(connectionCount(adapter), 0);

    const PtyRun typed = onTerminal(set, {{newPrompt, QStringLiteral("fresh")},
                                          {again, QStringLiteral("frehs")},
                                          {newPrompt, QStringLiteral("fresh")},
                                          {again, QStringLiteral("fresh")},
                                          {login, QStringLiteral("old")}});
    EXPECT_EQ(typed.exitCode, 0) << typed.output.toStdString();
    EXPECT_FALSE(typed.echoed);
    EXPECT_THAT(typed.output.toStdString(),
                HasSubstr("The two passwords differ: type the new password again."));
    EXPECT_TRUE(rebootedAndBack(adapter));
    EXPECT_EQ(adapter.storedSettings().password, "fresh");
}

// ----- the heartbeat port -----

// kovsl47-cli watch holding the heartbeat port until the object goes.
class RunningWatch
{
public:
    explicit RunningWatch(const QStringList& environment)
    {
        process.setEnvironment(environment);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(KOVSL47_CLI_PATH), {QStringLiteral("watch")});
        EXPECT_TRUE(process.waitForStarted()) << process.errorString().toStdString();
    }
    ~RunningWatch()
    {
        process.kill();
        process.waitForFinished();
    }
    RunningWatch(const RunningWatch&) = delete;
    RunningWatch& operator=(const RunningWatch&) = delete;

    // Whether it told that it watches, which it does once it holds the port.
    bool watching()
    {
        const QDeadlineTimer deadline(5000);
        QByteArray errors;
        while (!deadline.hasExpired() && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(20);
            errors += process.readAllStandardError();
            if (errors.contains("Watching"))
                return true;
        }
        return false;
    }

    QProcess process;
};

TEST_F(MessagesTest, aHeldHeartbeatPortNamesItsHolderWhereverASearchIsNeeded)
{
    addNumbered(2);
    start();
    const QString fleet = write(QStringLiteral("fleet.json"), R"({"format": "kovsl47-profile/1"})");
    const QList<QStringList> searches = {
        {QStringLiteral("list")},
        {QStringLiteral("show"), QStringLiteral("DaVad-UZA-02")},
        {QStringLiteral("apply"), fleet, QStringLiteral("--all")},
    };
    const std::string port = std::to_string(heartbeatPort);

    {
        HeldUdpPort holder(heartbeatPort);
        ASSERT_TRUE(holder.held);
        const std::string self = "cli_tests (PID " + std::to_string(::getpid()) + ")";
        for (const QStringList& search : searches) {
            const CliResult result = cli(search);
            EXPECT_EQ(result.exitCode, 5) << search.join(u' ').toStdString();
            EXPECT_THAT(result.err,
                        HasSubstr("UDP port " + port + " is used by another program, " + self +
                                  ", so no KOV-SL47 can be heard: stop that "
                                  "program, or wait until it ends"))
                << search.join(u' ').toStdString();
        }
        const CliResult japaneseList = cli({QStringLiteral("list")}, japanese());
        EXPECT_THAT(japaneseList.err,
                    HasSubstr("UDP ポート " + port + " を他のプログラム " + "cli_tests（PID " +
                              std::to_string(::getpid()) + "） が使用しているため"));
    }

    RunningWatch watch(environment({}));
    ASSERT_TRUE(watch.watching());
    const std::string watcher =
        "kovsl47-cli watch (PID " + std::to_string(watch.process.processId()) + ")";
    for (const QStringList& search : searches) {
        const CliResult result = cli(search);
        EXPECT_EQ(result.exitCode, 5) << search.join(u' ').toStdString();
        EXPECT_THAT(result.err, HasSubstr("is used by another program, " + watcher))
            << search.join(u' ').toStdString();
    }
    const CliResult doctor = cli({QStringLiteral("doctor")});
    EXPECT_EQ(doctor.exitCode, 5);
    EXPECT_THAT(doctor.out + doctor.err, HasSubstr(watcher));
}

} // namespace
