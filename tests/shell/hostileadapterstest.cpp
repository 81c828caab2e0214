// Every flow of the windows against adapters that misbehave. Each case runs one flow with one
// fault, checks what the user saw against the table below, checks that it ended within the
// program's own waits, and then that a search and See Settings work again with the fault gone.
// The commands of kovsl47-cli meet the same faults, each run as a process as a script runs it.
// What the cases saw is the table in docs/faults.md.

#include "resources/texttable.h"
#include "shell/currentsettingdialog.h"
#include "shell/customnetworkdialog.h"
#include "shell/easynetworkdialog.h"
#include "shell/limitedlineedit.h"
#include "shell/prenetworkdialog.h"
#include "shell/serialdialog.h"
#include "shell/tcpsettingdialog.h"
#include "shell/waitdialog.h"
#include "support/faulttable.h"
#include "support/heldudpport.h"
#include "support/settingswindowfixture.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <array>
#include <cctype>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

using namespace std::chrono_literals;

namespace {

// Short enough that a hundred flows with their failures stay quick, long enough for the
// simulator to answer in time on a busy machine.
constexpr double HostileTimeScale = 0.01;

Timing hostileTiming()
{
    return Timing{}.scaledBy(HostileTimeScale);
}

enum class Flow
{
    Search,
    SeeSettings,
    SerialApply,
    ActionApply,
    ConnectApply,
    FactoryReset,
    EasySettings,
};
constexpr int FlowCount = 7;

const char* flowName(Flow flow)
{
    static const char* const names[] = {"search",      "seeSettings",  "serialApply",
                                        "actionApply", "connectApply", "factoryReset",
                                        "easySettings"};
    return names[static_cast<int>(flow)];
}

QString flowTitle(Flow flow)
{
    static const char* const titles[] = {"Search",
                                         "See Settings",
                                         "Serial port Apply",
                                         "Wi-Fi action Apply",
                                         "Wi-Fi connect Apply",
                                         "Factory reset",
                                         "Easy Settings"};
    return QString::fromLatin1(titles[static_cast<int>(flow)]);
}

// The commands of kovsl47-cli that do what the flows above do, each run as its own process.
enum class CliFlow
{
    List,
    Show,
    Set,
    Reset,
};
constexpr int CliFlowCount = 4;

const char* flowName(CliFlow flow)
{
    static const char* const names[] = {"list", "show", "set", "reset"};
    return names[static_cast<int>(flow)];
}

QString flowTitle(CliFlow flow)
{
    return QStringLiteral("kovsl47-cli ") + QString::fromLatin1(flowName(flow));
}

void PrintTo(CliFlow flow, std::ostream* out)
{
    *out << flowName(flow);
}

// Every flow of one kind, in the order of its enum.
template <typename F> std::vector<F> everyFlow()
{
    constexpr int count = std::is_same_v<F, Flow> ? FlowCount : CliFlowCount;
    std::vector<F> flows;
    for (int flow = 0; flow < count; ++flow)
        flows.push_back(static_cast<F>(flow));
    return flows;
}

QStringList cliArguments(CliFlow flow)
{
    switch (flow) {
    case CliFlow::List:
        return {QStringLiteral("list"), QStringLiteral("--json")};
    case CliFlow::Show:
        return {QStringLiteral("show"), QStringLiteral("127.0.0.2")};
    case CliFlow::Set:
        return {QStringLiteral("set"), QStringLiteral("127.0.0.2"), QStringLiteral("size=128")};
    case CliFlow::Reset:
        return {QStringLiteral("reset"), QStringLiteral("127.0.0.2"), QStringLiteral("--yes")};
    }
    return {};
}

// The messages a flow may show, by their ids, so that the expectations read as names.
struct NamedMessage
{
    TextId id;
    const char* name;
};
const NamedMessage Messages[] = {
    {TextId::ReadFailed, "ReadFailed"},
    {TextId::SaveFailed, "SaveFailed"},
    {TextId::SendFailed, "SendFailed"},
    {TextId::SettingsChanged, "SettingsChanged"},
    {TextId::FactoryResetDone, "FactoryResetDone"},
    {TextId::FactoryResetFailed, "FactoryResetFailed"},
    {TextId::ConfirmFactoryReset, "ConfirmFactoryReset"},
    {TextId::WrongPassword, "WrongPassword"},
    {TextId::InfrastructureModeSet, "InfrastructureModeSet"},
    {TextId::AccessPointScanFailed, "AccessPointScanFailed"},
    {TextId::TurnDipSwitchOff, "TurnDipSwitchOff"},
    {TextId::FirmwareRefused, "FirmwareRefused"},
    {TextId::HeartbeatPortTaken, "HeartbeatPortTaken"},
    {TextId::NetworkNameNotStored, "NetworkNameNotStored"},
    {TextId::SwitchFailed, "SwitchFailed"},
};

QString messageName(const QString& shown)
{
    for (const NamedMessage& message : Messages) {
        QString expected = text(message.id);
        if (message.id == TextId::HeartbeatPortTaken) {
            const qsizetype at = expected.indexOf(QStringLiteral("%d"));
            if (shown.startsWith(expected.left(at)))
                return QString::fromLatin1(message.name);
        } else if (shown == expected) {
            return QString::fromLatin1(message.name);
        }
    }
    // A field check of the settings window: the field's label and what is wrong with it.
    for (const TextId suffix : {TextId::SuffixEmpty, TextId::SuffixNotDecimal, TextId::SuffixNotHex,
                                TextId::SuffixAboveDecimalMaximum, TextId::SuffixAboveHexMaximum,
                                TextId::SuffixTooManyCharacters}) {
        const QString ending = text(suffix).section(u'%', 0, 0);
        if (!ending.isEmpty() && shown.contains(ending))
            return QStringLiteral("field check: ") + shown;
    }
    return QStringLiteral("unexpected: ") + shown;
}

// The first line of the English text, for the document.
QString messageWords(const QString& name)
{
    const TextTable english(TextLanguage::English);
    for (const NamedMessage& message : Messages) {
        if (name == QLatin1String(message.name)) {
            QString words = english.text(message.id).section(QStringLiteral("\r\n"), 0, 0);
            return u'"' + words.replace(QStringLiteral("%d"), QStringLiteral("55555")) + u'"';
        }
    }
    if (name.startsWith(QLatin1String("field check: ")))
        return u'"' + name.mid(13) + u'"';
    return name;
}

// What one flow came to: the messages by name and the result in plain words.
struct Outcome
{
    QStringList messages;
    QString result;

    friend bool operator==(const Outcome&, const Outcome&) = default;
    QString cell() const
    {
        QStringList words;
        for (const QString& message : messages)
            words.append(messageWords(message));
        return (words.isEmpty() ? QStringLiteral("no message") : words.join(QStringLiteral(", "))) +
               QStringLiteral(" — ") + result;
    }
};

// As the expectations below are written.
void PrintTo(const Outcome& outcome, std::ostream* out)
{
    *out << "shows({";
    for (qsizetype i = 0; i < outcome.messages.size(); ++i)
        *out << (i ? ", " : "") << '"' << outcome.messages[i].toStdString() << '"';
    *out << "}, \"" << outcome.result.toStdString() << "\")";
}

// What one run of kovsl47-cli came to: how it ended, the first line of its standard error and the
// result in plain words.
struct CliOutcome
{
    static constexpr int Crashed = -1;
    static constexpr int NotEnded = -2;

    int exitCode = NotEnded;
    QString message;
    QString result;

    friend bool operator==(const CliOutcome&, const CliOutcome&) = default;
    QString cell() const
    {
        const QString ending = exitCode == Crashed    ? QStringLiteral("crashed")
                               : exitCode == NotEnded ? QStringLiteral("did not end")
                                                      : QStringLiteral("exit %1").arg(exitCode);
        const QString said =
            message.isEmpty()
                ? QStringLiteral("no message")
                : u'"' + QString(message).replace(u'"', QStringLiteral("\\\"")) + u'"';
        return ending + QStringLiteral(", ") + said + QStringLiteral(" — ") + result;
    }
};

void PrintTo(const CliOutcome& outcome, std::ostream* out)
{
    const auto quoted = [](QString words) {
        return '"' + words.replace(u'"', QStringLiteral("\\\"")).toStdString() + '"';
    };
    *out << "ran(" << outcome.exitCode << ", " << quoted(outcome.message) << ", "
         << quoted(outcome.result) << ")";
}

// A person in front of the windows: applies each settings window once with the values read,
// closes it when it is still there after that, closes the settings it was shown, and takes
// "Office" with its key in Easy Settings. Clicks are queued, as each may open a modal loop.
class Person : public QObject
{
public:
    explicit Person(std::function<bool()> idle) : idle(std::move(idle))
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { act(); });
        timer.start();
    }

    bool settingsShown = false; // See Settings showed the adapter's values
    bool windowOpened = false;  // the flow's settings window opened
    bool leftOpen = false;      // a settings window was still open after its Apply

private:
    static void click(QPushButton* button)
    {
        QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
    }

    // The window has read what it shows: its device box is filled, or it has stood idle a while.
    bool ready(QWidget* window, QLineEdit* box)
    {
        if (window != current) {
            current = window;
            readySince.start();
        }
        return !box->text().isEmpty() || readySince.elapsed() > 300;
    }

    void act()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || qobject_cast<waitDialog*>(modal) || !idle() || handled.contains(modal))
            return;
        if (auto* shown = qobject_cast<currentSettingDialog*>(modal)) {
            if (!ready(shown, shown->selectedDeviceBox()))
                return;
            settingsShown = !shown->selectedDeviceBox()->text().isEmpty();
            finish(modal, shown->closeButton());
        } else if (auto* serial = qobject_cast<serialDialog*>(modal)) {
            if (ready(serial, serial->selectedDeviceBox()))
                applyOrLeave(modal, serial->applyButton(), serial->cancelButton(),
                             [serial] { serial->baudRateList()->setCurrentIndex(6); });
        } else if (auto* action = qobject_cast<tcpSettingDialog*>(modal)) {
            if (ready(action, action->selectedDeviceBox()))
                applyOrLeave(modal, action->applyButton(), action->cancelButton(), [action] {
                    action->flushTimerField()->setText(QStringLiteral("777"));
                });
        } else if (auto* connect = qobject_cast<customNetworkDialog*>(modal)) {
            if (ready(connect, connect->selectedDeviceBox()))
                applyOrLeave(modal, connect->applyButton(), connect->cancelButton(), [] {});
        } else if (auto* accessPoint = qobject_cast<easyNetworkDialog*>(modal)) {
            QTreeWidget* list = accessPoint->networkList();
            if (list->topLevelItemCount() == 0)
                return;
            applyOrLeave(modal, accessPoint->nextButton(), accessPoint->cancelButton(), [=] {
                for (int row = 0; row < list->topLevelItemCount(); ++row) {
                    if (list->topLevelItem(row)->text(0) == QLatin1String("Office"))
                        list->setCurrentItem(list->topLevelItem(row));
                }
                accessPoint->passwordField()->setText(QStringLiteral("office key"));
            });
        }
    }

    void applyOrLeave(QWidget* window, QPushButton* apply, QPushButton* cancel,
                      const std::function<void()>& choose)
    {
        if (!applied.contains(window)) {
            windowOpened = true;
            applied.append(window);
            choose();
            click(apply);
        } else {
            leftOpen = true;
            finish(window, cancel);
        }
    }

    void finish(QWidget* window, QPushButton* button)
    {
        handled.append(window);
        click(button);
    }

    std::function<bool()> idle;
    QTimer timer;
    QWidget* current = nullptr;
    QElapsedTimer readySince;
    QList<QWidget*> applied;
    QList<QWidget*> handled;
};

// ---- The faults ----

struct FlowFault
{
    const char* name;
    const char* title;
    // The faults for a flow whose command after the given count is in the middle of it.
    std::function<simulator::Faults(int midFlow, const Timing&)> faults;
};

// The command lines each flow sends to a healthy adapter, after its "$$$", and those of each
// command of kovsl47-cli.
const std::map<Flow, std::vector<std::string>>& flowCommands();
const std::map<CliFlow, std::vector<std::string>>& cliCommands();

const std::vector<std::string>& commandsOf(Flow flow)
{
    return flowCommands().at(flow);
}

const std::vector<std::string>& commandsOf(CliFlow flow)
{
    return cliCommands().at(flow);
}

// The command of a flow's own lines after which a fault that counts commands bites: in the
// middle of what the flow changes, or of what it reads when it changes nothing.
int midFlowCommand(const std::vector<std::string>& commands)
{
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (commands[i] == "factory RESET")
            return static_cast<int>(i);
        if (commands[i].rfind("set ", 0) == 0)
            return static_cast<int>(i) + 1;
    }
    return static_cast<int>(commands.size()) / 2;
}

simulator::Faults with(const std::function<void(simulator::Faults&)>& change)
{
    simulator::Faults faults;
    change(faults);
    return faults;
}

const FlowFault FlowFaults[] = {
    {"noGreeting", "No greeting on connect",
     [](int, const Timing&) { return with([](auto& f) { f.noGreeting = true; }); }},
    {"neverAnswering", "Never answers",
     [](int, const Timing&) { return with([](auto& f) { f.neverAnswer = true; }); }},
    {"closingMidFlow", "Closes the connection in the middle of the flow",
     [](int midFlow, const Timing&) {
         return with([&](auto& f) { f.closeAfterCommands = midFlow; });
     }},
    // Back to back, as a reply that does not fit one segment comes: both parts are in by the
    // end of the pause before the program reads. A part that came only after that read would
    // be judged on its own (replies are never put together), and what it then breaks depends on
    // where it falls among the later replies.
    {"splitReplies", "Every reply in two TCP segments, back to back",
     [](int, const Timing&) {
         return with([&](auto& f) {
             f.splitReplies = true;
             f.splitGap = std::chrono::milliseconds(0);
         });
     }},
    {"saveWithoutStoring", "\"save\" without \"Storing in config\"",
     [](int, const Timing&) { return with([](auto& f) { f.saveWithoutStoring = true; }); }},
    {"refusingTcp", "Refuses TCP while heartbeating",
     [](int, const Timing&) { return with([](auto& f) { f.refuseTcp = true; }); }},
    // Without a greeting: a greeting that comes later than the program's pause for it arrives
    // in the middle of the replies, and what is read then depends on how the segments fall.
    {"delayedWithinTheBound", "Every reply delayed by half the reply wait, no greeting",
     [](int, const Timing& timing) {
         return with([&](auto& f) {
             f.noGreeting = true;
             f.replyDelay = timing.replyWait / 2;
         });
     }},
    {"delayedPastTheBound", "Every reply delayed beyond the reply wait",
     [](int, const Timing& timing) {
         return with([&](auto& f) { f.replyDelay = timing.replyWait * 3 / 2; });
     }},
    {"oversizedReplies", "Query replies of 3000 bytes",
     [](int, const Timing&) { return with([](auto& f) { f.oversizedReply = true; }); }},
    {"garbageReplies", "Replies of garbage bytes",
     [](int, const Timing&) { return with([](auto& f) { f.garbage = true; }); }},
    {"zeroInsideReplies", "NUL and garbage bytes inside replies",
     [](int, const Timing&) { return with([](auto& f) { f.zeroInsideReplies = true; }); }},
    {"stoppedReading", "Stops reading its socket",
     [](int, const Timing&) { return with([](auto& f) { f.stopReading = true; }); }},
    {"vanishingMidFlow", "Goes off the network in the middle of the flow",
     [](int midFlow, const Timing&) {
         return with([&](auto& f) { f.vanishAfterCommands = midFlow; });
     }},
};

const FlowFault& faultNamed(const std::string& name)
{
    for (const FlowFault& fault : FlowFaults) {
        if (name == fault.name)
            return fault;
    }
    throw std::logic_error("no fault " + name);
}

// ---- The fixture ----

// The adapter of every case: at 127.0.0.2, on the open "Cafe", taken by "Office" at 127.0.0.7.
simulator::AdapterConfig hostileAdapter()
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.mac = "02:4b:4f:00:00:4d";
    config.settings.ssid = "Cafe";
    config.addressOnAccessPoint = {{"Office", "127.0.0.7"}};
    return config;
}

// One adapter at 127.0.0.2, found and selected, that the access point "Office" would take at
// 127.0.0.7; the PC sees "Office" and the open "Cafe".
class HostileAdapters : public SettingsWindowFixture
{
protected:
    HostileAdapters()
    {
        options.accessPoints = {{"Office", 2, "office key"}, {"Cafe", 0, ""}};
        options.rebootTime = 50ms;
        wireless.setNetworks(
            {joinable("Office", SecurityClass::Wpa), joinable("Cafe", SecurityClass::None)});
    }

    void open()
    {
        openWithAdapter(adapter, hostileAdapter(), timing);
        ASSERT_EQ(window->devices().rowCount(), 1);
        window->reportEasySetupSuccess = [this] {
            easySetupReport = QStringLiteral("found at its new address");
        };
        window->reportEasySetupFailure = [this] {
            easySetupReport = QStringLiteral("not found: the check-the-access-point window");
        };
        dialogs.answerQuestionsWith(MessageAnswer::Yes);
        adapter->clearHistory();
    }

    bool settled()
    {
        return idle() && !window->workerRunning() && !window->waitWindow().isVisible() &&
               QApplication::activeModalWidget() == nullptr;
    }

    // Runs the flow as a person would and says what came of it.
    Outcome run(Flow flow)
    {
        const int messagesBefore = static_cast<int>(dialogs.messages().size());
        const simulator::ModuleSettings before = adapter->storedSettings();
        const int rebootsBefore = adapter->rebootCount();
        Person person([this] { return idle(); });
        int windowResult = -1;
        QElapsedTimer clock;
        clock.start();
        switch (flow) {
        case Flow::Search:
            window->rescanButton()->click();
            break;
        case Flow::SeeSettings:
            window->seeSettingsButton()->click();
            break;
        case Flow::SerialApply:
            window->serialSettingsButton()->click();
            break;
        case Flow::ActionApply: {
            tcpSettingDialog action(*context, window.get());
            windowResult = action.exec();
            break;
        }
        case Flow::ConnectApply: {
            customNetworkDialog connect(*context, window.get());
            windowResult = connect.exec();
            break;
        }
        case Flow::FactoryReset: {
            preNetworkDialog menu(*context, window.get());
            menu.show();
            menu.resetButton()->click();
            menu.close();
            break;
        }
        case Flow::EasySettings:
            window->easySettingsButton()->click();
            break;
        }
        EXPECT_TRUE(processUntil([this] { return settled(); }, 30000)) << "did not settle";
        elapsed = milliseconds(clock.elapsed());

        Outcome outcome;
        const QStringList texts = dialogs.messageTexts();
        for (int i = messagesBefore; i < texts.size(); ++i) {
            if (messageName(texts[i]) != QLatin1String("ConfirmFactoryReset"))
                outcome.messages.append(messageName(texts[i]));
        }
        // A reboot the adapter was told of may still be on its way behind a delayed reply.
        const std::vector<std::string> sent = receivedTexts(*adapter);
        if (std::find(sent.begin(), sent.end(), "reboot") != sent.end())
            processUntil([&] { return adapter->rebootCount() > rebootsBefore; }, 1000);
        const bool rebooted = adapter->rebootCount() > rebootsBefore;
        const simulator::ModuleSettings after = adapter->storedSettings();
        switch (flow) {
        case Flow::Search:
            outcome.result = window->devices().rowCount() == 1 ? QStringLiteral("listed")
                                                               : QStringLiteral("not listed");
            break;
        case Flow::SeeSettings:
            outcome.result = person.settingsShown ? QStringLiteral("settings shown")
                                                  : QStringLiteral("window closed");
            break;
        case Flow::SerialApply:
        case Flow::ActionApply:
        case Flow::ConnectApply: {
            QStringList facts;
            if (!person.windowOpened)
                facts.append(QStringLiteral("no window"));
            facts.append(after != before ? QStringLiteral("stored") : QStringLiteral("not stored"));
            if (rebooted)
                facts.append(QStringLiteral("rebooted"));
            if (person.leftOpen)
                facts.append(QStringLiteral("window stays"));
            outcome.result = facts.join(QStringLiteral(", "));
            break;
        }
        case Flow::FactoryReset:
            outcome.result =
                after.ssid.empty() ? QStringLiteral("reset") : QStringLiteral("not reset");
            break;
        case Flow::EasySettings: {
            QStringList facts;
            facts.append(after.join == 1 && after.ssid == "Office"
                             ? QStringLiteral("set to join Office")
                             : QStringLiteral("not set to join"));
            facts.append(easySetupReport.isEmpty() ? QStringLiteral("stopped") : easySetupReport);
            outcome.result = facts.join(QStringLiteral(", "));
            break;
        }
        }
        (void)windowResult;
        return outcome;
    }

    // With the fault gone, a search finds the adapter again and See Settings reads it.
    void expectUsableAgain()
    {
        adapter->setFaults({});
        ASSERT_TRUE(adapter->waitUntilOnline(5s));
        const int messagesBefore = static_cast<int>(dialogs.messages().size());
        window->rescanButton()->click();
        ASSERT_TRUE(processUntil([this] { return settled(); }, 30000));
        ASSERT_EQ(window->devices().rowCount(), 1) << "not found again";
        window->devices().selectRow(0);
        Person person([this] { return idle(); });
        window->seeSettingsButton()->click();
        ASSERT_TRUE(processUntil([this] { return settled(); }, 30000));
        EXPECT_TRUE(person.settingsShown);
        EXPECT_EQ(dialogs.messages().size(), messagesBefore);
    }

    // The longest a flow may take: each of its waits running out once, with room to spare.
    milliseconds budget(Flow flow) const
    {
        const int waits = flow == Flow::EasySettings ? 60 : 30;
        return waits * timing.replyWait + 2s;
    }

    const Timing timing = hostileTiming();
    simulator::Adapter* adapter = nullptr;
    QString easySetupReport;
    milliseconds elapsed{0};
};

// The stored settings that differ, by the names kovsl47-cli gives them.
QStringList changedSettings(const simulator::ModuleSettings& before,
                            const simulator::ModuleSettings& after)
{
    QStringList names;
    const auto compare = [&names](bool differs, const char* name) {
        if (differs)
            names.append(QString::fromLatin1(name));
    };
    compare(before.dhcp != after.dhcp, "dhcp");
    compare(before.ipAddress != after.ipAddress, "ip");
    compare(before.netmask != after.netmask, "netmask");
    compare(before.gateway != after.gateway, "gateway");
    compare(before.join != after.join, "join");
    compare(before.channel != after.channel, "channel");
    compare(before.ssid != after.ssid, "ssid");
    compare(before.key != after.key || before.phrase != after.phrase, "key");
    compare(before.baudrate != after.baudrate, "baud");
    compare(before.flow != after.flow, "flow");
    compare(before.password != after.password, "password");
    compare(before.openString != after.openString, "open");
    compare(before.closeString != after.closeString, "close");
    compare(before.remoteString != after.remoteString, "remote");
    compare(before.flushSize != after.flushSize, "size");
    compare(before.matchChar != after.matchChar, "match");
    compare(before.flushTimer != after.flushTimer, "timer");
    compare(before.leaseSeconds != after.leaseSeconds, "lease");
    return names;
}

// The same adapter for kovsl47-cli, its heartbeats sent to this test's own port and its address in
// the PC's neighbour table, as the windows have them.
class HostileCli : public SimulatedAdapters
{
protected:
    HostileCli()
    {
        options.rebootTime = 50ms;
        sendHeartbeatsTo(port);
        adapter = &addAdapter(hostileAdapter());
        QFile table(files.filePath(QStringLiteral("arp")));
        EXPECT_TRUE(table.open(QIODevice::WriteOnly));
        table.write(
            "IP address       HW type     Flags       HW address            Mask     Device\n"
            "127.0.0.2        0x1         0x2         02:4b:4f:00:00:4d     *        lo\n");
    }

    void SetUp() override { start(timing); }

    struct Run
    {
        int exitCode = CliOutcome::NotEnded;
        QString out;
        QString err;
    };

    // Runs the program as a script would, without a terminal, and times it.
    Run cli(const QStringList& arguments)
    {
        QProcess process;
        process.setEnvironment({
            QStringLiteral("PATH=/usr/bin:/bin"),
            QStringLiteral("LC_ALL=C.UTF-8"),
            QStringLiteral("LANGUAGE=en"),
            QStringLiteral("KOVSL47_TIMING_SCALE=%1").arg(HostileTimeScale),
            QStringLiteral("KOVSL47_COMMAND_PORT=%1").arg(simulated->commandPort()),
            QStringLiteral("KOVSL47_HEARTBEAT_PORT=%1").arg(port),
            QStringLiteral("KOVSL47_NEIGHBOUR_TABLE=%1").arg(files.filePath(QStringLiteral("arp"))),
            QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/bus"),
        });
        process.setStandardInputFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        process.start(QStringLiteral(KOVSL47_CLI_PATH), arguments);
        Run run;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
        } else {
            run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode()
                                                                        : CliOutcome::Crashed;
        }
        elapsed = milliseconds(clock.elapsed());
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // What `show` prints for this adapter when nothing is wrong with it; read once per process.
    QString healthyShowOutput()
    {
        static QString printed;
        if (printed.isEmpty()) {
            const simulator::Faults faults = adapter->faults();
            adapter->setFaults({});
            const Run run = cli(cliArguments(CliFlow::Show));
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            printed = run.out;
            adapter->setFaults(faults);
            adapter->clearHistory();
        }
        return printed;
    }

    // Runs the command and says what came of it for the adapter.
    CliOutcome run(CliFlow flow)
    {
        const QString healthyShow = flow == CliFlow::Show ? healthyShowOutput() : QString();
        const simulator::ModuleSettings before = adapter->storedSettings();
        const int rebootsBefore = adapter->rebootCount();
        const Run ran = cli(cliArguments(flow));

        CliOutcome outcome;
        outcome.exitCode = ran.exitCode;
        // The heartbeat port of the test stands as the adapters' own, as in the rows' titles.
        // The holder of a held port is this test, under a PID of its own each run.
        outcome.message = ran.err.section(u'\n', 0, 0)
                              .replace(QRegularExpression(QStringLiteral("\\b%1\\b").arg(port)),
                                       QStringLiteral("55555"))
                              .replace(QRegularExpression(QStringLiteral("\\(PID \\d+\\)")),
                                       QStringLiteral("(PID n)"));
        // A reboot the adapter was told of may still be on its way behind a delayed reply.
        const std::vector<std::string> sent = receivedTexts(*adapter);
        if (std::find(sent.begin(), sent.end(), "reboot") != sent.end()) {
            for (int wait = 0; wait < 100 && adapter->rebootCount() == rebootsBefore; ++wait)
                std::this_thread::sleep_for(10ms);
        }
        const bool rebooted = adapter->rebootCount() > rebootsBefore;
        const simulator::ModuleSettings after = adapter->storedSettings();
        switch (flow) {
        case CliFlow::List: {
            bool listed = false;
            const QJsonArray adapters =
                QJsonDocument::fromJson(ran.out.toUtf8())[QStringLiteral("adapters")].toArray();
            for (const QJsonValue& entry : adapters)
                listed = listed ||
                         entry[QStringLiteral("address")].toString() == QLatin1String("127.0.0.2");
            outcome.result = listed ? QStringLiteral("listed") : QStringLiteral("not listed");
            break;
        }
        case CliFlow::Show:
            outcome.result = ran.out.isEmpty()        ? QStringLiteral("nothing printed")
                             : ran.out == healthyShow ? QStringLiteral("settings printed")
                                                      : QStringLiteral("wrong settings printed");
            break;
        case CliFlow::Set: {
            // Only the size was given: any other setting that changed is named.
            QStringList others = changedSettings(before, after);
            const bool sized = others.removeAll(QStringLiteral("size")) > 0;
            QStringList facts;
            if (!sized && others.isEmpty())
                facts.append(QStringLiteral("not stored"));
            else if (after.flushSize == 128)
                facts.append(QStringLiteral("stored"));
            else
                facts.append(QStringLiteral("size not stored"));
            if (!others.isEmpty())
                facts.append(others.join(QStringLiteral(", ")) + QStringLiteral(" changed too"));
            if (rebooted)
                facts.append(QStringLiteral("rebooted"));
            outcome.result = facts.join(QStringLiteral(", "));
            break;
        }
        case CliFlow::Reset:
            outcome.result =
                after.ssid.empty() ? QStringLiteral("reset") : QStringLiteral("not reset");
            break;
        }
        return outcome;
    }

    // The longest a run may take: each of its waits running out once, with room to spare for
    // starting the process.
    milliseconds budget() const { return 30 * timing.replyWait + 2s; }

    const Timing timing = hostileTiming();
    const std::uint16_t port = freeUdpPort();
    QTemporaryDir files;
    simulator::Adapter* adapter = nullptr;
    milliseconds elapsed{0};
};

// ---- What the user sees, fault by fault ----

Outcome shows(std::initializer_list<const char*> messages, const char* result)
{
    Outcome outcome;
    for (const char* message : messages)
        outcome.messages.append(QString::fromLatin1(message));
    outcome.result = QString::fromUtf8(result);
    return outcome;
}

// The first lines of kovsl47-cli's messages that several cells share.
const char* const NotIdentified =
    "Heard 127.0.0.2, but could not identify it: it gave no usable answer, or it is locked and the "
    "PC's "
    "neighbour table does not know its MAC address.";
const char* const NoCommandMode = "The KOV-SL47 did not enter command mode.";
// An adapter that closes every new connection before its greeting looks as one whose data
// connection another client holds.
const char* const Busy = "The KOV-SL47 is busy: another program holds its data connection (for "
                         "example kovsl47-cli console or tty). Close it and try again.";
const char* const NotReachable = "The KOV-SL47 could not be reached on its command port.";

CliOutcome ran(int exitCode, const char* message, const char* result)
{
    return CliOutcome{exitCode, QString::fromUtf8(message), QString::fromUtf8(result)};
}

// Rows in the order of the document; each holds the outcome of every flow, in the order of Flow,
// then that of every command of kovsl47-cli, in the order of CliFlow.
struct ExpectedRow
{
    const char* fault;
    std::array<Outcome, FlowCount> outcomes;
    std::array<CliOutcome, CliFlowCount> cli;
};

const std::vector<ExpectedRow>& expectedRows()
{
    static const std::vector<ExpectedRow> rows = {
        {"healthy",
         {shows({}, "listed"), shows({}, "settings shown"),
          shows({"SettingsChanged"}, "stored, rebooted"),
          shows({"SettingsChanged"}, "stored, rebooted"),
          shows({"SettingsChanged"}, "stored, rebooted"), shows({"FactoryResetDone"}, "reset"),
          shows({}, "set to join Office, found at its new address")},
         {ran(0, "", "listed"), ran(0, "", "settings printed"), ran(0, "", "stored, rebooted"),
          ran(0, "", "reset")}},
        {"noGreeting",
         {shows({}, "listed"), shows({}, "settings shown"),
          shows({"SettingsChanged"}, "stored, rebooted"),
          shows({"SettingsChanged"}, "stored, rebooted"),
          shows({"SettingsChanged"}, "stored, rebooted"), shows({"FactoryResetDone"}, "reset"),
          shows({}, "set to join Office, found at its new address")},
         {ran(0, "", "listed"), ran(0, "", "settings printed"), ran(0, "", "stored, rebooted"),
          ran(0, "", "reset")}},
        {"neverAnswering",
         {shows({}, "not listed"), shows({"ReadFailed"}, "window closed"),
          shows({"ReadFailed"}, "no window, not stored"),
          shows({"ReadFailed"}, "no window, not stored"),
          shows({"ReadFailed"}, "no window, not stored"),
          shows({"FactoryResetFailed"}, "not reset"),
          shows({"SaveFailed"}, "not set to join, stopped")},
         {ran(0, NotIdentified, "not listed"), ran(3, NoCommandMode, "nothing printed"),
          ran(3, NoCommandMode, "not stored"), ran(3, NoCommandMode, "not reset")}},
        {"closingMidFlow",
         {shows({}, "listed"), shows({"ReadFailed"}, "window closed"),
          shows({"SaveFailed"}, "not stored, window stays"),
          shows({"SaveFailed"}, "not stored, window stays"),
          shows({"SaveFailed"}, "not stored, window stays"),
          shows({"FactoryResetFailed"}, "not reset"),
          shows({"SaveFailed"}, "not set to join, stopped")},
         {ran(0, "", "listed"),
          ran(1, "The query step failed at \"get opt\" (result 1).", "nothing printed"),
          // The write's connection carries fewer lines than the one that is closed.
          ran(0, "", "stored, rebooted"),
          ran(1, "The command step failed at \"factory RESET\" (result 1).", "not reset")}},
        {"splitReplies",
         {shows({}, "listed"), shows({}, "settings shown"),
          shows({"SettingsChanged"}, "stored, rebooted"),
          shows({"SettingsChanged"}, "stored, rebooted"),
          shows({"SettingsChanged"}, "stored, rebooted"), shows({"FactoryResetDone"}, "reset"),
          shows({}, "set to join Office, found at its new address")},
         {ran(0, "", "listed"), ran(0, "", "settings printed"), ran(0, "", "stored, rebooted"),
          ran(0, "", "reset")}},
        {"saveWithoutStoring",
         {shows({}, "listed"), shows({}, "settings shown"),
          shows({"SaveFailed"}, "not stored, window stays"),
          shows({"SaveFailed"}, "not stored, window stays"),
          shows({"SaveFailed"}, "not stored, window stays"), shows({"FactoryResetDone"}, "reset"),
          shows({"SaveFailed"}, "not set to join, stopped")},
         {ran(0, "", "listed"), ran(0, "", "settings printed"),
          ran(1, "The save step failed at \"save\" (result 5).", "not stored"),
          ran(0, "", "reset")}},
        {"refusingTcp",
         {shows({}, "not listed"), shows({"ReadFailed"}, "window closed"),
          shows({"ReadFailed"}, "no window, not stored"),
          shows({"ReadFailed"}, "no window, not stored"),
          shows({"ReadFailed"}, "no window, not stored"),
          shows({"FactoryResetFailed"}, "not reset"),
          shows({"SaveFailed"}, "not set to join, stopped")},
         {ran(0, NotIdentified, "not listed"), ran(3, NotReachable, "nothing printed"),
          ran(3, NotReachable, "not stored"), ran(3, NotReachable, "not reset")}},
        {"delayedWithinTheBound",
         {shows({}, "listed"), shows({}, "settings shown"),
          shows({"SettingsChanged"}, "stored, rebooted"),
          shows({"SettingsChanged"}, "stored, rebooted"),
          shows({"SettingsChanged"}, "stored, rebooted"), shows({"FactoryResetDone"}, "reset"),
          shows({}, "set to join Office, found at its new address")},
         {ran(0, "", "listed"), ran(0, "", "settings printed"), ran(0, "", "stored, rebooted"),
          ran(0, "", "reset")}},
        {"delayedPastTheBound",
         {shows({}, "not listed"), shows({"ReadFailed"}, "window closed"),
          shows({"ReadFailed"}, "no window, not stored"),
          shows({"ReadFailed"}, "no window, not stored"),
          shows({"ReadFailed"}, "no window, not stored"),
          shows({"FactoryResetFailed"}, "not reset"),
          shows({"SaveFailed"}, "not set to join, stopped")},
         {ran(0, NotIdentified, "not listed"), ran(3, NoCommandMode, "nothing printed"),
          ran(3, NoCommandMode, "not stored"), ran(3, NoCommandMode, "not reset")}},
        {"oversizedReplies",
         {shows({}, "listed"), shows({}, "settings shown"),
          shows({"SettingsChanged"}, "stored, rebooted"),
          shows({"SettingsChanged"}, "stored, rebooted"),
          shows({"SettingsChanged"}, "stored, rebooted"), shows({"FactoryResetDone"}, "reset"),
          shows({"SwitchFailed"}, "not set to join, stopped")},
         {ran(0, "", "listed"),
          ran(1,
              "The KOV-SL47 did not report its settings for: get uart, get opt, get comm, get dns, "
              "get mac.",
              "wrong settings printed"),
          ran(0, "", "stored, rebooted"), ran(0, "", "reset")}},
        {"garbageReplies",
         {shows({}, "not listed"), shows({}, "settings shown"),
          shows({"SaveFailed"}, "not stored, window stays"),
          shows({"field check: Serial Data Receive Sizeinput"}, "not stored, window stays"),
          shows({"field check: Password (WEP key / passphrase)input"}, "not stored, window stays"),
          shows({"FactoryResetDone"}, "reset"), shows({"SaveFailed"}, "not set to join, stopped")},
         {ran(0, NotIdentified, "not listed"),
          ran(1,
              "The KOV-SL47 did not report its settings for: ver, get ip, get wlan, get uart, get "
              "opt, get comm, get dns, get mac.",
              "wrong settings printed"),
          ran(1, "size: the KOV-SL47 did not report this setting, so nothing was written.",
              "not stored"),
          ran(0, "", "reset")}},
        {"zeroInsideReplies",
         {shows({}, "listed"), shows({}, "settings shown"),
          shows({"SaveFailed"}, "not stored, window stays"),
          shows({"SaveFailed"}, "not stored, window stays"),
          shows({"SaveFailed"}, "not stored, window stays"), shows({"FactoryResetDone"}, "reset"),
          shows({"SaveFailed"}, "not set to join, stopped")},
         {ran(0, "", "listed"),
          ran(1, "The KOV-SL47 did not report its settings for: get comm, get dns.",
              "wrong settings printed"),
          ran(1, "size: the KOV-SL47 did not report this setting, so nothing was written.",
              "not stored"),
          ran(0, "", "reset")}},
        {"stoppedReading",
         {shows({}, "not listed"), shows({"ReadFailed"}, "window closed"),
          shows({"ReadFailed"}, "no window, not stored"),
          shows({"ReadFailed"}, "no window, not stored"),
          shows({"ReadFailed"}, "no window, not stored"),
          shows({"FactoryResetFailed"}, "not reset"),
          shows({"SaveFailed"}, "not set to join, stopped")},
         {ran(0, NotIdentified, "not listed"), ran(7, Busy, "nothing printed"),
          ran(7, Busy, "not stored"), ran(7, Busy, "not reset")}},
        {"vanishingMidFlow",
         {shows({}, "listed"), shows({"ReadFailed"}, "window closed"),
          shows({"SaveFailed"}, "not stored, window stays"),
          shows({"SaveFailed"}, "not stored, window stays"),
          shows({"SaveFailed"}, "not stored, window stays"),
          shows({"FactoryResetFailed"}, "not reset"),
          shows({"SaveFailed"}, "not set to join, stopped")},
         {ran(0, "", "listed"),
          ran(1, "The query step failed at \"get opt\" (result 1).", "nothing printed"),
          ran(1, "The save step failed at \"save\" (result 1).", "not stored"),
          ran(1, "The command step failed at \"factory RESET\" (result 1).", "not reset")}},
        {"heartbeatPortTaken",
         {shows({"HeartbeatPortTaken"}, "not listed"), Outcome{}, Outcome{}, Outcome{}, Outcome{},
          Outcome{},
          shows({"HeartbeatPortTaken"},
                "set to join Office, not found: the check-the-access-point window")},
         {ran(5,
              "UDP port 55555 is used by another program, hostile_tests (PID n), so no KOV-SL47 "
              "can be heard: stop that program, or wait until it ends, then try again.",
              "not listed"),
          ran(0, "", "settings printed"), ran(0, "", "stored, rebooted"), ran(0, "", "reset")}},
    };
    return rows;
}

const Outcome& rowOutcome(const ExpectedRow& row, Flow flow)
{
    return row.outcomes[static_cast<std::size_t>(flow)];
}

const CliOutcome& rowOutcome(const ExpectedRow& row, CliFlow flow)
{
    return row.cli[static_cast<std::size_t>(flow)];
}

// What the flow comes to in the fault's row; nothing when the fault has no row.
template <typename F>
auto expectedOutcome(const std::string& fault, F flow)
    -> decltype(&rowOutcome(std::declval<const ExpectedRow&>(), flow))
{
    for (const ExpectedRow& row : expectedRows()) {
        if (fault == row.fault)
            return &rowOutcome(row, flow);
    }
    return nullptr;
}

const QString ErrorRowTitle =
    QStringLiteral("\"ERR: Bad Args\" to one command (each command in turn)");
const QString PortTakenRowTitle = QStringLiteral("UDP port 55555 held by another program");

} // namespace

// The rows of the document, then the columns.
FaultTable& observedFaultTable()
{
    static FaultTable table = [] {
        QStringList rows = {QStringLiteral("No fault")};
        for (const FlowFault& fault : FlowFaults) {
            rows.append(QString::fromUtf8(fault.title));
            if (std::string(fault.name) == "splitReplies")
                rows.append(ErrorRowTitle);
        }
        rows.append(PortTakenRowTitle);
        QStringList columns;
        for (const Flow flow : everyFlow<Flow>())
            columns.append(flowTitle(flow));
        for (const CliFlow flow : everyFlow<CliFlow>())
            columns.append(flowTitle(flow));
        return FaultTable(rows, columns);
    }();
    return table;
}

namespace {

QString rowTitle(const std::string& fault)
{
    if (fault == "healthy")
        return QStringLiteral("No fault");
    if (fault == "heartbeatPortTaken")
        return PortTakenRowTitle;
    return QString::fromUtf8(faultNamed(fault).title);
}

// ---- The cases, for the flows of the windows and the commands of kovsl47-cli alike ----

// One flow with one fault of the table's rows: a fault of FlowFaults, "healthy" or
// "heartbeatPortTaken".
template <typename F> struct FaultCase
{
    std::string fault;
    F flow;
};

template <typename F> void PrintTo(const FaultCase<F>& c, std::ostream* out)
{
    *out << flowName(c.flow) << " with " << c.fault;
}

// One flow with "ERR:" to one of its commands.
template <typename F> struct ErrorCase
{
    F flow;
    std::string command;
};

template <typename F> void PrintTo(const ErrorCase<F>& c, std::ostream* out)
{
    *out << flowName(c.flow) << " with \"ERR:\" to " << c.command;
}

// The names of the cases, as the test names end.
std::string caseName(Flow flow)
{
    return flowName(flow);
}

std::string caseName(CliFlow flow)
{
    return flowName(flow);
}

template <typename F> std::string caseName(const FaultCase<F>& c)
{
    return std::string(flowName(c.flow)) + "_" + c.fault;
}

template <typename F> std::string caseName(const ErrorCase<F>& c)
{
    std::string name = std::string(flowName(c.flow)) + "_";
    for (const char letter : c.command)
        name += std::isalnum(static_cast<unsigned char>(letter)) ? letter : '_';
    return name;
}

struct CaseName
{
    template <typename Case> std::string operator()(const testing::TestParamInfo<Case>& info) const
    {
        return caseName(info.param);
    }
};

// The flow healthy, then with each fault of the table in turn.
template <typename F> void addFaultCases(std::vector<FaultCase<F>>& cases, F flow)
{
    cases.push_back({"healthy", flow});
    for (const FlowFault& fault : FlowFaults)
        cases.push_back({fault.name, flow});
}

// Puts the case's fault on the adapter, or has another program hold the heartbeat port.
template <typename F>
void setFault(const FaultCase<F>& c, simulator::Adapter& adapter, std::uint16_t port,
              const Timing& timing, std::optional<HeldUdpPort>& holder)
{
    if (c.fault == "heartbeatPortTaken")
        holder.emplace(port);
    else if (c.fault != "healthy")
        adapter.setFaults(faultNamed(c.fault).faults(midFlowCommand(commandsOf(c.flow)), timing));
}

// Each command of every flow once, in the order first sent.
template <typename F> std::vector<ErrorCase<F>> errorCases()
{
    std::vector<ErrorCase<F>> cases;
    for (const F flow : everyFlow<F>()) {
        std::vector<std::string> seen;
        for (const std::string& command : commandsOf(flow)) {
            if (std::find(seen.begin(), seen.end(), command) == seen.end()) {
                seen.push_back(command);
                cases.push_back({flow, command});
            }
        }
    }
    return cases;
}

// The flow's commands grouped by what came of "ERR:" to them, in the order first sent.
QString errorCell(const std::vector<std::pair<std::string, QString>>& outcomes)
{
    std::vector<std::pair<QString, QStringList>> groups;
    for (const auto& [command, cell] : outcomes) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.first == cell; });
        if (group == groups.end())
            group = groups.insert(groups.end(), {cell, {}});
        group->second.append(u'`' + QString::fromStdString(command) + u'`');
    }
    QStringList parts;
    for (const auto& [cell, commands] : groups)
        parts.append(commands.join(QStringLiteral(", ")) + QStringLiteral(": ") + cell);
    return parts.join(QStringLiteral("; "));
}

// Adds what "ERR:" to the command came to to the flow's cell of the observed table.
template <typename F> void observeErrorOutcome(const ErrorCase<F>& c, const QString& cell)
{
    static std::map<F, std::vector<std::pair<std::string, QString>>> observed;
    observed[c.flow].push_back({c.command, cell});
    observedFaultTable().set(ErrorRowTitle, flowTitle(c.flow), errorCell(observed[c.flow]));
}

const std::map<std::pair<Flow, std::string>, Outcome>& expectedErrorOutcomes();
const std::map<std::pair<CliFlow, std::string>, CliOutcome>& expectedCliErrorOutcomes();

template <typename F, typename O>
const O* errorOutcomeIn(const std::map<std::pair<F, std::string>, O>& outcomes,
                        const ErrorCase<F>& c)
{
    const auto found = outcomes.find({c.flow, c.command});
    return found == outcomes.end() ? nullptr : &found->second;
}

const Outcome* expectedErrorOutcome(const ErrorCase<Flow>& c)
{
    return errorOutcomeIn(expectedErrorOutcomes(), c);
}

const CliOutcome* expectedErrorOutcome(const ErrorCase<CliFlow>& c)
{
    return errorOutcomeIn(expectedCliErrorOutcomes(), c);
}

// The cells the table expects for the flows of one kind: from the rows, then "ERR:".
template <typename F> void setExpectedCells(FaultTable& table)
{
    for (const ExpectedRow& row : expectedRows()) {
        for (const F flow : everyFlow<F>()) {
            if (!rowOutcome(row, flow).result.isEmpty())
                table.set(rowTitle(row.fault), flowTitle(flow), rowOutcome(row, flow).cell());
        }
    }
    std::map<F, std::vector<std::pair<std::string, QString>>> errors;
    for (const ErrorCase<F>& c : errorCases<F>()) {
        const auto* expected = expectedErrorOutcome(c);
        ASSERT_NE(expected, nullptr) << "no expectation for " << testing::PrintToString(c);
        errors[c.flow].push_back({c.command, expected->cell()});
    }
    for (const auto& [flow, outcomes] : errors)
        table.set(ErrorRowTitle, flowTitle(flow), errorCell(outcomes));
}

// ---- The windows ----

class FaultFlowTest : public HostileAdapters, public testing::WithParamInterface<FaultCase<Flow>>
{};

TEST_P(FaultFlowTest, userSeesTheDesignedOutcomeAndTheProgramStaysUsable)
{
    const FaultCase<Flow>& c = GetParam();
    open();
    if (HasFatalFailure())
        return;
    // Another program takes the heartbeat port once the adapter has been found.
    std::optional<HeldUdpPort> holder;
    setFault(c, *adapter, port, timing, holder);
    ASSERT_TRUE(!holder || holder->held);

    const Outcome outcome = run(c.flow);
    holder.reset();
    observedFaultTable().set(rowTitle(c.fault), flowTitle(c.flow), outcome.cell());

    const Outcome* expected = expectedOutcome(c.fault, c.flow);
    ASSERT_NE(expected, nullptr) << "no expectation; saw " << testing::PrintToString(outcome);
    EXPECT_EQ(outcome, *expected);
    EXPECT_LT(elapsed, budget(c.flow));
    expectUsableAgain();
}

std::vector<FaultCase<Flow>> faultFlowCases()
{
    std::vector<FaultCase<Flow>> cases;
    for (const Flow flow : everyFlow<Flow>())
        addFaultCases(cases, flow);
    // Only the search and the look-up at the end of Easy Settings listen for heartbeats.
    cases.push_back({"heartbeatPortTaken", Flow::Search});
    cases.push_back({"heartbeatPortTaken", Flow::EasySettings});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultFlowTest, testing::ValuesIn(faultFlowCases()), CaseName());

const std::map<Flow, std::vector<std::string>>& flowCommands()
{
    static const std::map<Flow, std::vector<std::string>> commands = {
        {Flow::Search, {"get mac", "show io", "get wlan"}},
        {Flow::SeeSettings,
         {"ver", "get ip", "get wlan", "get uart", "get opt", "get comm", "get dns"}},
        {Flow::SerialApply,
         {"get uart", "set uart baud 115200", "set uart flow 0x00", "save", "reboot"}},
        {Flow::ActionApply,
         {"get opt", "get comm", "get dns", "set opt password 0", "set dhcp lease 86400",
          "set comm match 0x0", "set comm size 64", "set comm time 777", "set comm open 0",
          "set comm close 0", "set comm remote 0", "save", "reboot"}},
        {Flow::ConnectApply,
         {"get ip", "get wlan", "set wlan join 1", "set wlan chan 0", "set wlan ssid Cafe",
          "set ip dhcp 1", "save", "show io", "reboot"}},
        {Flow::FactoryReset, {"factory RESET"}},
        // The access point, the serial port and the switch-over, then the look-up by MAC
        // text at the new address and the search of the network.
        {Flow::EasySettings,
         {"get wlan", "set wlan chan 0", "set wlan ssid Office", "set ip dhcp 1",
          "set wlan phrase office key", "set opt password 0", "get uart", "set uart baud 115200",
          "set uart flow 0x00", "save", "get mac", "show io", "set wlan join 1", "save", "reboot",
          "get mac", "get mac", "show io", "get wlan"}},
    };
    return commands;
}

// The command lines of every connection the adapter accepted, without "$$$".
std::vector<std::string> commandLines(const simulator::Adapter& adapter)
{
    std::vector<std::string> lines;
    for (const std::string& line : receivedTexts(adapter)) {
        if (line != "$$$")
            lines.push_back(line);
    }
    return lines;
}

class FlowCommandsTest : public HostileAdapters, public testing::WithParamInterface<Flow>
{};

TEST_P(FlowCommandsTest, healthyFlowSendsTheCommandsTheFaultsAreAimedAt)
{
    open();
    if (HasFatalFailure())
        return;
    run(GetParam());
    const std::vector<std::string> sent = commandLines(*adapter);
    EXPECT_EQ(sent, commandsOf(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Flows, FlowCommandsTest, testing::ValuesIn(everyFlow<Flow>()), CaseName());

// ---- "ERR:" to one command at a time ----

class ErrorReplyTest : public HostileAdapters, public testing::WithParamInterface<ErrorCase<Flow>>
{};

TEST_P(ErrorReplyTest, errorToOneCommandGivesTheDesignedOutcome)
{
    const ErrorCase<Flow>& c = GetParam();
    open();
    if (HasFatalFailure())
        return;
    adapter->setFaults(refusing(c.command));

    const Outcome outcome = run(c.flow);
    observeErrorOutcome(c, outcome.cell());

    const Outcome* expected = expectedErrorOutcome(c);
    ASSERT_NE(expected, nullptr) << "no expectation; saw " << testing::PrintToString(outcome);
    EXPECT_EQ(outcome, *expected);
    EXPECT_LT(elapsed, budget(c.flow));
    expectUsableAgain();
}

INSTANTIATE_TEST_SUITE_P(Cases, ErrorReplyTest, testing::ValuesIn(errorCases<Flow>()), CaseName());

// ---- kovsl47-cli against the same faults ----

// The command lines each command sends to a healthy adapter, after its "$$$".
const std::map<CliFlow, std::vector<std::string>>& cliCommands()
{
    static const std::map<CliFlow, std::vector<std::string>> commands = {
        {CliFlow::List, {"get mac", "show io", "get wlan"}},
        {CliFlow::Show,
         {"ver", "get ip", "get wlan", "get uart", "get opt", "get comm", "get dns", "get mac"}},
        // The action settings read, the size alone written, saved once, rebooted once, then read
        // again where the adapter came back.
        {CliFlow::Set,
         {"get opt", "get comm", "get dns", "get mac", "set comm size 128", "save", "reboot",
          "get opt", "get comm", "get dns", "get mac"}},
        {CliFlow::Reset, {"factory RESET"}},
    };
    return commands;
}

class CliCommandsTest : public HostileCli, public testing::WithParamInterface<CliFlow>
{};

TEST_P(CliCommandsTest, healthyRunSendsTheCommandsTheFaultsAreAimedAt)
{
    const Run ran = cli(cliArguments(GetParam()));
    EXPECT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    EXPECT_EQ(commandLines(*adapter), commandsOf(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Commands, CliCommandsTest, testing::ValuesIn(everyFlow<CliFlow>()),
                         CaseName());

class CliFaultTest : public HostileCli, public testing::WithParamInterface<FaultCase<CliFlow>>
{};

TEST_P(CliFaultTest, scriptSeesTheDesignedOutcomeWithinTheWaits)
{
    const FaultCase<CliFlow>& c = GetParam();
    std::optional<HeldUdpPort> holder;
    setFault(c, *adapter, port, timing, holder);
    ASSERT_TRUE(!holder || holder->held);

    const CliOutcome outcome = run(c.flow);
    holder.reset();
    observedFaultTable().set(rowTitle(c.fault), flowTitle(c.flow), outcome.cell());

    const CliOutcome* expected = expectedOutcome(c.fault, c.flow);
    ASSERT_NE(expected, nullptr) << "no expectation; saw " << testing::PrintToString(outcome);
    EXPECT_EQ(outcome, *expected);
    EXPECT_LT(elapsed, budget());
}

std::vector<FaultCase<CliFlow>> cliFaultCases()
{
    std::vector<FaultCase<CliFlow>> cases;
    for (const CliFlow flow : everyFlow<CliFlow>()) {
        addFaultCases(cases, flow);
        // An adapter named by its address is reached without a search: the held port must not
        // stop the commands about one adapter.
        cases.push_back({"heartbeatPortTaken", flow});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, CliFaultTest, testing::ValuesIn(cliFaultCases()), CaseName());

class CliErrorReplyTest : public HostileCli, public testing::WithParamInterface<ErrorCase<CliFlow>>
{};

TEST_P(CliErrorReplyTest, errorToOneCommandGivesTheDesignedOutcome)
{
    const ErrorCase<CliFlow>& c = GetParam();
    adapter->setFaults(refusing(c.command));

    const CliOutcome outcome = run(c.flow);
    observeErrorOutcome(c, outcome.cell());

    const CliOutcome* expected = expectedErrorOutcome(c);
    ASSERT_NE(expected, nullptr) << "no expectation; saw " << testing::PrintToString(outcome);
    EXPECT_EQ(outcome, *expected);
    EXPECT_LT(elapsed, budget());
}

INSTANTIATE_TEST_SUITE_P(Cases, CliErrorReplyTest, testing::ValuesIn(errorCases<CliFlow>()),
                         CaseName());

TEST(FaultTableTest, documentMatchesWhatTheTestsExpect)
{
    FaultTable expected(observedFaultTable().rows, observedFaultTable().columns);
    setExpectedCells<Flow>(expected);
    setExpectedCells<CliFlow>(expected);
    EXPECT_EQ(checkedInFaultTable(), expected.markdown())
        << "docs/faults.md is out of date: run scripts/fault-table.sh";
}

} // namespace

namespace {

const std::map<std::pair<Flow, std::string>, Outcome>& expectedErrorOutcomes()
{
    static const std::map<std::pair<Flow, std::string>, Outcome> outcomes = {
        {{Flow::Search, "get mac"}, shows({}, "not listed")},
        {{Flow::Search, "show io"}, shows({}, "listed")},
        {{Flow::Search, "get wlan"}, shows({}, "listed")},
        {{Flow::SeeSettings, "ver"}, shows({}, "settings shown")},
        {{Flow::SeeSettings, "get ip"}, shows({}, "settings shown")},
        {{Flow::SeeSettings, "get wlan"}, shows({}, "settings shown")},
        {{Flow::SeeSettings, "get uart"}, shows({}, "settings shown")},
        {{Flow::SeeSettings, "get opt"}, shows({}, "settings shown")},
        {{Flow::SeeSettings, "get comm"}, shows({}, "settings shown")},
        {{Flow::SeeSettings, "get dns"}, shows({}, "settings shown")},
        {{Flow::SerialApply, "get uart"}, shows({"SettingsChanged"}, "stored, rebooted")},
        {{Flow::SerialApply, "set uart baud 115200"},
         shows({"SaveFailed"}, "not stored, window stays")},
        {{Flow::SerialApply, "set uart flow 0x00"},
         shows({"SaveFailed"}, "not stored, window stays")},
        {{Flow::SerialApply, "save"}, shows({"SaveFailed"}, "not stored, window stays")},
        {{Flow::SerialApply, "reboot"}, shows({"SettingsChanged"}, "stored")},
        {{Flow::ActionApply, "get opt"}, shows({"SettingsChanged"}, "stored, rebooted")},
        {{Flow::ActionApply, "get comm"},
         shows({"field check: Serial Data Receive Sizeinput"}, "not stored, window stays")},
        {{Flow::ActionApply, "get dns"}, shows({"SettingsChanged"}, "stored, rebooted")},
        {{Flow::ActionApply, "set opt password 0"},
         shows({"SaveFailed"}, "not stored, window stays")},
        {{Flow::ActionApply, "set dhcp lease 86400"},
         shows({"SaveFailed"}, "not stored, window stays")},
        {{Flow::ActionApply, "set comm match 0x0"},
         shows({"SaveFailed"}, "not stored, window stays")},
        {{Flow::ActionApply, "set comm size 64"},
         shows({"SaveFailed"}, "not stored, window stays")},
        {{Flow::ActionApply, "set comm time 777"},
         shows({"SaveFailed"}, "not stored, window stays")},
        {{Flow::ActionApply, "set comm open 0"}, shows({"SaveFailed"}, "not stored, window stays")},
        {{Flow::ActionApply, "set comm close 0"},
         shows({"SaveFailed"}, "not stored, window stays")},
        {{Flow::ActionApply, "set comm remote 0"},
         shows({"SaveFailed"}, "not stored, window stays")},
        {{Flow::ActionApply, "save"}, shows({"SaveFailed"}, "not stored, window stays")},
        {{Flow::ActionApply, "reboot"}, shows({"SettingsChanged"}, "stored")},
        {{Flow::ConnectApply, "get ip"}, shows({"SettingsChanged"}, "stored, rebooted")},
        {{Flow::ConnectApply, "get wlan"},
         shows({"field check: Password (WEP key / passphrase)input"}, "not stored, window stays")},
        // The rest is stored, but the adapter refused to join by name, to tune or to take the
        // name: the user hears that the network name did not change.
        {{Flow::ConnectApply, "set wlan join 1"},
         shows({"NetworkNameNotStored"}, "not stored, rebooted")},
        {{Flow::ConnectApply, "set wlan chan 0"},
         shows({"NetworkNameNotStored"}, "stored, rebooted")},
        {{Flow::ConnectApply, "set wlan ssid Cafe"},
         shows({"NetworkNameNotStored"}, "stored, rebooted")},
        {{Flow::ConnectApply, "set ip dhcp 1"}, shows({"SaveFailed"}, "not stored, window stays")},
        {{Flow::ConnectApply, "save"}, shows({"SaveFailed"}, "not stored, window stays")},
        {{Flow::ConnectApply, "show io"}, shows({"SaveFailed"}, "stored, window stays")},
        {{Flow::ConnectApply, "reboot"}, shows({"SettingsChanged"}, "stored")},
        {{Flow::FactoryReset, "factory RESET"}, shows({"FactoryResetFailed"}, "not reset")},
        {{Flow::EasySettings, "get wlan"},
         shows({}, "set to join Office, found at its new address")},
        {{Flow::EasySettings, "set wlan chan 0"},
         shows({"SaveFailed"}, "not set to join, stopped")},
        {{Flow::EasySettings, "set wlan ssid Office"},
         shows({"SaveFailed"}, "not set to join, stopped")},
        {{Flow::EasySettings, "set ip dhcp 1"}, shows({"SaveFailed"}, "not set to join, stopped")},
        {{Flow::EasySettings, "set wlan phrase office key"},
         shows({"SaveFailed"}, "not set to join, stopped")},
        {{Flow::EasySettings, "set opt password 0"},
         shows({"SaveFailed"}, "not set to join, stopped")},
        {{Flow::EasySettings, "get uart"},
         shows({}, "set to join Office, found at its new address")},
        {{Flow::EasySettings, "set uart baud 115200"},
         shows({"SaveFailed"}, "not set to join, stopped")},
        {{Flow::EasySettings, "set uart flow 0x00"},
         shows({"SaveFailed"}, "not set to join, stopped")},
        {{Flow::EasySettings, "save"}, shows({"SaveFailed"}, "not set to join, stopped")},
        {{Flow::EasySettings, "get mac"}, shows({"SwitchFailed"}, "not set to join, stopped")},
        {{Flow::EasySettings, "show io"}, shows({"SwitchFailed"}, "not set to join, stopped")},
        {{Flow::EasySettings, "set wlan join 1"},
         shows({"SwitchFailed"}, "not set to join, stopped")},
        {{Flow::EasySettings, "reboot"}, shows({}, "set to join Office, found at its new address")},
    };
    return outcomes;
}

const std::map<std::pair<CliFlow, std::string>, CliOutcome>& expectedCliErrorOutcomes()
{
    static const std::map<std::pair<CliFlow, std::string>, CliOutcome> outcomes = {
        {{CliFlow::List, "get mac"}, ran(0, NotIdentified, "not listed")},
        {{CliFlow::List, "show io"}, ran(0, "", "listed")},
        {{CliFlow::List, "get wlan"}, ran(0, "", "listed")},
        // A refused query leaves its fields blank or null, and the exit code says so.
        {{CliFlow::Show, "ver"},
         ran(1, "The KOV-SL47 did not report its settings for: ver.", "wrong settings printed")},
        {{CliFlow::Show, "get ip"},
         ran(1, "The KOV-SL47 did not report its settings for: get ip.", "wrong settings printed")},
        {{CliFlow::Show, "get wlan"},
         ran(1, "The KOV-SL47 did not report its settings for: get wlan.",
             "wrong settings printed")},
        {{CliFlow::Show, "get uart"},
         ran(1, "The KOV-SL47 did not report its settings for: get uart.",
             "wrong settings printed")},
        {{CliFlow::Show, "get opt"},
         ran(1, "The KOV-SL47 did not report its settings for: get opt.", "settings printed")},
        {{CliFlow::Show, "get comm"},
         ran(1, "The KOV-SL47 did not report its settings for: get comm.",
             "wrong settings printed")},
        {{CliFlow::Show, "get dns"},
         ran(1, "The KOV-SL47 did not report its settings for: get dns.",
             "wrong settings printed")},
        {{CliFlow::Show, "get mac"},
         ran(1, "The KOV-SL47 did not report its settings for: get mac.",
             "wrong settings printed")},
        // Only the size is written: a query of the other settings may go unanswered.
        {{CliFlow::Set, "get opt"}, ran(0, "", "stored, rebooted")},
        {{CliFlow::Set, "get comm"},
         ran(1, "size: the KOV-SL47 did not report this setting, so nothing was written.",
             "not stored")},
        {{CliFlow::Set, "get dns"}, ran(0, "", "stored, rebooted")},
        // Without its MAC the adapter is known by its address alone.
        {{CliFlow::Set, "get mac"}, ran(0, "", "stored, rebooted")},
        {{CliFlow::Set, "set comm size 128"},
         ran(1, "The command step failed at \"set comm size 128\" (result 5).", "not stored")},
        {{CliFlow::Set, "save"},
         ran(1, "The save step failed at \"save\" (result 5).", "not stored")},
        // Saved; the refused restart goes untold: the adapter runs the values it reads back.
        {{CliFlow::Set, "reboot"}, ran(0, "", "stored")},
        {{CliFlow::Reset, "factory RESET"},
         ran(1, "The command step failed at \"factory RESET\" (result 5).", "not reset")},
    };
    return outcomes;
}

} // namespace
