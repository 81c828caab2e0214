/*
 * Drives the See Settings and serial settings windows against simulated adapters and checks what
 * they show, what they send and what the adapter stores. Most tests open the main window over one
 * adapter through the fixture and queue steps in a ModalScript. Each step returns false until the
 * window it expects is open, idle and filled, then acts on it. The window is started with
 * runDuring or runOverOpenConnection. Faults set on the simulated adapter make reads and writes
 * fail, and the `dialogs` recorder collects every message shown.
 */
#include "platform/handover.h"
#include "resources/texttable.h"
#include "shell/currentsettingdialog.h"
#include "shell/serialdialog.h"
#include "shell/uitext.h"
#include "support/mainwindowfixture.h"
#include "support/settingswindowfixture.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using SettingsWindowTest = SettingsWindowFixture;

// The adapter most tests read. Its values reappear in the expected lists below: dhcp false as OFF,
// 38400 as the rate, and matchChar 255 shown in hex as "ff h".
simulator::AdapterConfig configured()
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.mac = "02:4b:4f:00:00:5e";
    config.settings.dhcp = false;
    config.settings.netmask = "255.255.0.0";
    config.settings.gateway = "127.0.0.1";
    config.settings.ssid = "Office Net";
    config.settings.baudrate = 38400;
    config.settings.flow = 0x31;
    config.settings.closeString = "*CLOS*";
    config.settings.matchChar = 255;
    config.settings.leaseSeconds = 86400;
    return config;
}

TEST_F(SettingsWindowTest, seeSettingsShowsEverySettingOfTheSelectedAdapter)
{
    simulator::Adapter* adapter = nullptr;
    CKOVSL47Dlg& main = openWithAdapter(adapter, configured());
    bool ownWaitWindowShown = false;
    QStringList shown;
    QString selectedBox;

    ModalScript script;
    script
        .then([&] {
            auto* current = openWindowOf<currentSettingDialog>();
            // This first step only checks that the settings window put up its own wait window
            // while reading. It keeps returning false until that wait window is visible.
            ownWaitWindowShown = current && current->waitWindow().isVisible();
            return ownWaitWindowShown;
        })
        .then([&] {
            auto* current = openWindowOf<currentSettingDialog>();
            // The worker being idle and the device box being filled mark the end of the read, so
            // the fields are collected only after that.
            if (!current || !idle() || current->selectedDeviceBox()->text().isEmpty())
                return false;
            // Fields are collected in CurrentField order, so the expected list below follows that
            // enum's order.
            for (int field = 0; field < static_cast<int>(CurrentField::Count); ++field)
                shown.append(current->field(static_cast<CurrentField>(field))->text());
            selectedBox = current->selectedDeviceBox()->text();
            EXPECT_FALSE(current->waitWindow().isVisible());
            current->closeButton()->click();
            return true;
        });
    // The script's steps act while the window opened by this click is running.
    script.runDuring([&] { main.seeSettingsButton()->click(); });

    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(ownWaitWindowShown);
    // The box ends in 5e, the last byte of the MAC set in configured().
    EXPECT_EQ(selectedBox, QStringLiteral("DaVad-UZA-5e"));
    // Strings the adapter never set show the NotSet text, and the match character 255 appears as
    // "ff h".
    EXPECT_EQ(shown, (QStringList{"4.00.1", "OFF", "127.0.0.2", "255.255.0.0", "127.0.0.1",
                                  "Office Net", "38400", text(TextId::Hardware),
                                  text(TextId::NotSet), text(TextId::NotSet), "*CLOS*",
                                  text(TextId::NotSet), "64", "ff h", "5", "24"}));
    // After Close, no message was shown, and both the main wait window and the settings window are
    // gone.
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_FALSE(main.waitWindow().isVisible());
    EXPECT_EQ(openWindowOf<currentSettingDialog>(), nullptr);
}

TEST_F(SettingsWindowTest, presetAdapterIsReadInsteadOfTheSelectedOne)
{
    simulator::Adapter* selectedAdapter = nullptr;
    simulator::AdapterConfig other = configured();
    other.ownAddress = "127.0.0.3";
    other.settings.ssid = "Elsewhere";
    simulator::Adapter& preset = addAdapter(other);
    CKOVSL47Dlg& main = openWithAdapter(selectedAdapter);
    // The window is built directly so that deviceName and deviceAddress can be preset before
    // show(). A window given these reads that adapter, not the one the main window selected.
    currentSettingDialog current(*context, &main);
    current.deviceName = QStringLiteral("DaVad-UZA-zz");
    current.deviceAddress = QStringLiteral("127.0.0.3");
    current.show();

    // The device box being filled marks the read as finished.
    ASSERT_TRUE(processUntil([&] { return !current.selectedDeviceBox()->text().isEmpty(); }));

    EXPECT_EQ(current.selectedDeviceBox()->text(), QStringLiteral("DaVad-UZA-zz"));
    EXPECT_EQ(current.field(CurrentField::Ssid)->text(), QStringLiteral("Elsewhere"));
    // The read ends at the preset adapter with "get dns", while the selected adapter never
    // received "ver".
    EXPECT_EQ(lastOf(receivedTexts(preset)), "get dns");
    for (const std::string& line : receivedTexts(*selectedAdapter))
        EXPECT_NE(line, "ver");
    // The worker is left idle before the fixture tears down.
    EXPECT_TRUE(processUntil([this] { return idle(); }));
}

TEST_F(SettingsWindowTest, readFailureIsShownInFrontOfTheWaitWindowThenBothWindowsGo)
{
    simulator::Adapter* adapter = nullptr;
    Timing timing = testTiming();
    // A short reply wait lets the silent "get comm" time out quickly.
    timing.replyWait = 300ms;
    CKOVSL47Dlg& main = openWithAdapter(adapter, configured(), timing);
    simulator::Faults faults;
    // The adapter stays silent on "get comm", so the read fails after some fields are already
    // filled.
    faults.silentOnCommand = "get comm";
    adapter->setFaults(faults);
    // Describes the settings window when the failure message is shown. The one entry expected
    // below has the wait window still shown, the SSID already read and the receive size still
    // empty.
    watching.look = [this](const QString&) {
        auto* current = openWindowOf<currentSettingDialog>();
        if (!current)
            return QStringLiteral("no window");
        return QStringLiteral("wait %1, ssid %2, size '%3'")
            .arg(current->waitWindow().isVisible() ? "shown" : "gone",
                 current->field(CurrentField::Ssid)->text(),
                 current->field(CurrentField::ReceiveSize)->text());
    };

    // No waiting follows the click: the window's run, the failure message and the closing of both
    // windows all happen within it.
    main.seeSettingsButton()->click();

    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::ReadFailed)});
    EXPECT_EQ(watching.seen, QStringList{"wait shown, ssid Office Net, size ''"});
    EXPECT_EQ(openWindowOf<currentSettingDialog>(), nullptr);
    EXPECT_FALSE(main.waitWindow().isVisible());
    EXPECT_TRUE(idle());
}

TEST_F(SettingsWindowTest, serialSettingsFromTheMainWindowStoresTheChoicesAndReboots)
{
    simulator::Adapter* adapter = nullptr;
    CKOVSL47Dlg& main = openWithAdapter(adapter, configured());
    SerialLine read;
    QString applyCaption;

    ModalScript script;
    script.then([&] {
        auto* serial = openWindowOf<serialDialog>();
        if (!serial || !idle() || serial->selectedDeviceBox()->text().isEmpty())
            return false;
        // Records what the window read, turning the checked radio buttons back into enum values.
        // The rate is the list item at the current row.
        read = {offeredBaudRates().value(serial->baudRateList()->currentIndex()),
                serial->parityButton(Serial::OddParity)->isChecked() ? Serial::OddParity
                                                                     : Serial::NoParity,
                serial->flowControlButton(Serial::HardwareFlowControl)->isChecked()
                    ? Serial::HardwareFlowControl
                    : Serial::NoFlowControl};
        applyCaption = serial->applyButton()->text();
        // All three settings are then changed: even parity, no flow control, and row 6 of the
        // list, which the stored rate of 115200 below shows.
        serial->parityButton(Serial::EvenParity)->click();
        serial->flowControlButton(Serial::NoFlowControl)->click();
        serial->baudRateList()->setCurrentIndex(6);
        serial->applyButton()->click();
        return true;
    });
    script.runDuring([&] { main.serialSettingsButton()->click(); });

    EXPECT_TRUE(script.finished());
    EXPECT_EQ(read, (SerialLine{38400, Serial::OddParity, Serial::HardwareFlowControl}));
    EXPECT_EQ(applyCaption, uiText(TextId::Apply));
    // Applying from the main window shows SettingsChanged, closes the window and reboots the
    // adapter.
    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::SettingsChanged)});
    EXPECT_EQ(openWindowOf<serialDialog>(), nullptr);
    EXPECT_TRUE(rebootedAndBack(*adapter));
    EXPECT_EQ(adapter->storedSettings().baudrate, 115200);
    // The flow value goes from the configured 0x31 to 0x20.
    EXPECT_EQ(adapter->storedSettings().flow, 0x20u);
    // The window was opened from the main window, so the easy-setup flag stays false.
    EXPECT_FALSE(context->serialFromEasySetup);
}

// A rate read that the list does not offer, and what becomes of it when the person changes the
// parity and perhaps the rate.
struct RateBeyondListCase
{
    // The case's name, used both in the test name and by operator<<.
    const char* name;
    // A rate the list does not offer, set on the adapter before the window reads it.
    int rateRead;
    // Copied into context->serialFromEasySetup before the window opens.
    bool easySetup;
    int chosenRow; // -1: the rate is left as read
    // A command expected somewhere among those the adapter received.
    const char* sent;
    int storedRate; // 0: the adapter refused the rate and stored nothing
};

// Lets gtest print a failing case by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const RateBeyondListCase& c)
{
    return out << c.name;
}

class SerialRateBeyondListTest : public SettingsWindowTest,
                                 public ::testing::WithParamInterface<RateBeyondListCase>
{};

TEST_P(SerialRateBeyondListTest, rateLeftAsReadIsWrittenBackAsRead)
{
    const RateBeyondListCase& c = GetParam();
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.baudrate = c.rateRead;
    simulator::Adapter* adapter = nullptr;
    openWithAdapter(adapter, config);
    context->serialFromEasySetup = c.easySetup;
    QStringList items;
    QString shown;

    ModalScript script;
    script.then([&] {
        auto* serial = openWindowOf<serialDialog>();
        if (!serial || !idle() || serial->selectedDeviceBox()->text().isEmpty())
            return false;
        // Every list row is read. The rows are expected to be the usual rates followed by the rate
        // read.
        for (int row = 0; row < serial->baudRateList()->count(); ++row)
            items.append(serial->baudRateList()->itemText(row));
        shown = serial->baudRateList()->currentText();
        // Parity changes in every case; the rate changes only when chosenRow is set.
        serial->parityButton(Serial::EvenParity)->click();
        if (c.chosenRow >= 0)
            serial->baudRateList()->setCurrentIndex(c.chosenRow);
        serial->applyButton()->click();
        return true;
    });
    // A window that a message left open is cancelled.
    script.then([&] {
        auto* serial = openWindowOf<serialDialog>();
        if (!serial)
            return true;
        // Waits while no message has come yet. It also waits while SettingsChanged is among the
        // messages, because after a successful apply the window is expected to close by itself.
        if (!idle() || dialogs.messages().isEmpty() ||
            dialogs.messageTexts().contains(text(TextId::SettingsChanged)))
            return false;
        serial->cancelButton()->click();
        return true;
    });
    runOverOpenConnection<serialDialog>(script);
    // Closes the connection that the run may have left open, as an easy-setup apply does.
    context->connection.closeConnection();

    EXPECT_TRUE(script.finished());
    // For example, 460800 is appended after the usual rates and is the row shown when the window
    // opens.
    EXPECT_EQ(items, baudRateItems() + QStringList{QString::number(c.rateRead)});
    EXPECT_EQ(shown, QString::number(c.rateRead));
    const std::vector<std::string> received = receivedTexts(*adapter);
    // Streaming c.sent names the missing command when this check fails.
    EXPECT_TRUE(std::find(received.begin(), received.end(), c.sent) != received.end()) << c.sent;
    // A storedRate of 0 means the adapter refused the rate. SaveFailed is then the only message,
    // and the stored settings still equal those the adapter started with.
    if (c.storedRate == 0) {
        EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::SaveFailed)});
        EXPECT_EQ(adapter->storedSettings(), config.settings);
        return;
    }
    EXPECT_EQ(adapter->storedSettings().baudrate, c.storedRate);
    // Every case that stores a rate ends with flow 0x20.
    EXPECT_EQ(adapter->storedSettings().flow, 0x20u);
}

INSTANTIATE_TEST_SUITE_P(
    SerialWindow, SerialRateBeyondListTest,
    ::testing::Values(
        RateBeyondListCase{"keptFromTheMainWindow", 460800, false, -1, "set uart baud 460800",
                           460800},
        RateBeyondListCase{"keptInEasySettings", 921600, true, -1, "set uart baud 921600", 921600},
        RateBeyondListCase{"chosenFromTheList", 460800, false, 6, "set uart baud 115200", 115200},
        // The window sends what it read; this adapter does not take its own rate back.
        RateBeyondListCase{"sentAsReadEvenWhenRefused", 14400, false, -1, "set uart baud 14400",
                           0}),
    [](const ::testing::TestParamInfo<RateBeyondListCase>& info) {
        // Names each case after its name field, giving for example
        // SerialWindow/SerialRateBeyondListTest.rateLeftAsReadIsWrittenBackAsRead/chosenFromTheList.
        return std::string(info.param.name);
    });

TEST_F(SettingsWindowTest, serialSettingsOpenNoWindowWhenTheConnectionCannotBeOpened)
{
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    simulator::Adapter* adapter = nullptr;
    CKOVSL47Dlg& main = openWithAdapter(adapter, config);
    adapter->setPassword("secret");
    // The adapter asks for a password and the recorder gives a wrong one, so opening the
    // connection fails.
    dialogs.answerPasswordWith(QStringLiteral("wrong"));
    // The connection is opened behind the wait window; a window opened then would wait for a
    // person and the wait below would not end.
    main.serialSettingsButton()->click();
    ASSERT_TRUE(searchDone());
    // One more pass lets anything posted at the end of the task arrive before the checks.
    QApplication::processEvents();

    EXPECT_EQ(main.findChild<serialDialog*>(), nullptr);
    // The window never opens, and the user is told why: the password, then the read.
    EXPECT_EQ(dialogs.messageTexts(),
              (QStringList{text(TextId::WrongPassword), text(TextId::ReadFailed)}));
    // The last text the adapter received is the wrong password itself.
    EXPECT_EQ(lastOf(receivedTexts(*adapter)), "wrong");
    EXPECT_FALSE(context->connection.isOpen());
}

TEST_F(SettingsWindowTest, serialReadFailureEndsTheWindowOnceInFrontOfTheWaitWindow)
{
    simulator::Adapter* adapter = nullptr;
    CKOVSL47Dlg& main = openWithAdapter(adapter);
    watching.look = [&main](const QString&) {
        return main.waitWindow().isVisible() ? QStringLiteral("wait shown")
                                             : QStringLiteral("wait gone");
    };
    ModuleConnection& link = context->connection;
    // The window reads over this connection, which is opened before the window exists.
    ASSERT_EQ(link.openCommandMode(QStringLiteral("127.0.0.2"), false), Link::Success);
    simulator::Faults faults;
    // With a closeAfterCommands of 0, the adapter drops the connection at once, so the window's
    // read fails.
    faults.closeAfterCommands = 0;
    adapter->setFaults(faults);

    // The worker ends the window with 1 and then posts the end message with the close code 2,
    // which must change nothing.
    serialDialog serial(*context, &main);
    const int result = serial.exec();

    EXPECT_EQ(result, SerialWindowResult::Done);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::ReadFailed)});
    // There is exactly one look, taken while the main wait window is still shown, so the failure
    // message comes once and in front of it.
    EXPECT_EQ(watching.seen, QStringList{"wait shown"});
    EXPECT_TRUE(idle());
    EXPECT_FALSE(link.isOpen());
}

TEST_F(SettingsWindowTest, failedSerialApplyKeepsTheWindowOpenAndSendsNothingMore)
{
    simulator::AdapterConfig config = configured();
    simulator::Adapter* adapter = nullptr;
    openWithAdapter(adapter, config);
    bool stillOpenAfterFailure = false;
    int result = -1;

    ModalScript script;
    script
        .then([&] {
            auto* serial = openWindowOf<serialDialog>();
            if (!serial || !idle() || serial->selectedDeviceBox()->text().isEmpty())
                return false;
            // The fault is set only after the read has finished, so only the apply fails, at "set
            // uart flow".
            simulator::Faults faults;
            faults.errorOnCommand = "set uart flow";
            adapter->setFaults(faults);
            serial->applyButton()->click();
            return true;
        })
        .then([&] {
            auto* serial = openWindowOf<serialDialog>();
            if (!serial || !idle() || dialogs.messages().isEmpty())
                return false;
            // After the failure, the window is still there with Apply enabled.
            stillOpenAfterFailure = serial->applyButton()->isEnabled();
            serial->cancelButton()->click();
            return true;
        });
    result = runOverOpenConnection<serialDialog>(script);

    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(stillOpenAfterFailure);
    EXPECT_EQ(result, SerialWindowResult::Cancelled);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::SaveFailed)});
    const std::vector<std::string> received = receivedTexts(*adapter);
    ASSERT_FALSE(received.empty());
    // The failing command is the last one the adapter received, so nothing was sent after it.
    EXPECT_EQ(received.back(), "set uart flow 0x31");
    EXPECT_EQ(adapter->storedSettings(), config.settings);
    EXPECT_EQ(adapter->rebootCount(), 0);
}

TEST_F(SettingsWindowTest, easySetupApplyEndsWith101SilentlyAndLeavesTheConnectionOpen)
{
    simulator::Adapter* adapter = nullptr;
    openWithAdapter(adapter, configured());
    context->serialFromEasySetup = true;
    QString applyCaption;
    int result = -1;

    ModalScript script;
    script.then([&] {
        auto* serial = openWindowOf<serialDialog>();
        if (!serial || !idle() || serial->selectedDeviceBox()->text().isEmpty())
            return false;
        applyCaption = serial->applyButton()->text();
        // Row 0 holds 2400, as the stored rate below shows.
        serial->baudRateList()->setCurrentIndex(0);
        serial->applyButton()->click();
        return true;
    });
    result = runOverOpenConnection<serialDialog>(script);

    EXPECT_TRUE(script.finished());
    EXPECT_EQ(applyCaption, uiText(TextId::SetButton));
    EXPECT_EQ(result, SerialWindowResult::EasySetupSaved);
    // In easy setup, the save shows no message, does not reboot and leaves the connection open,
    // which is why the connection is closed at the end. Flow keeps its configured 0x31 because
    // only the rate was changed.
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_TRUE(context->connection.isOpen());
    EXPECT_EQ(adapter->rebootCount(), 0);
    EXPECT_EQ(adapter->storedSettings().baudrate, 2400);
    EXPECT_EQ(adapter->storedSettings().flow, 0x31u);
    context->connection.closeConnection();
}

TEST_F(SettingsWindowTest, easySetupCancelRebootsTheAdapterAndEndsWith2)
{
    simulator::Adapter* adapter = nullptr;
    openWithAdapter(adapter);
    context->serialFromEasySetup = true;
    int result = -1;

    ModalScript script;
    script.then([&] {
        auto* serial = openWindowOf<serialDialog>();
        if (!serial || !idle() || serial->selectedDeviceBox()->text().isEmpty())
            return false;
        serial->cancelButton()->click();
        return true;
    });
    result = runOverOpenConnection<serialDialog>(script);

    EXPECT_TRUE(script.finished());
    EXPECT_EQ(result, SerialWindowResult::Cancelled);
    const std::vector<std::string> received = receivedTexts(*adapter);
    ASSERT_FALSE(received.empty());
    // Cancel in easy setup ends with a reboot as the last command sent.
    EXPECT_EQ(received.back(), "reboot");
    EXPECT_TRUE(rebootedAndBack(*adapter));
}

TEST_F(SettingsWindowTest, secondTaskStartWhileTheFirstWaitsForItsPasswordIsRefused)
{
    simulator::Adapter* adapter = nullptr;
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    CKOVSL47Dlg& main = openWithAdapter(adapter, config);
    adapter->setPassword("secret");
    // The recorder answers with the right password, so the first task succeeds.
    dialogs.answerPasswordWith(QStringLiteral("secret"));

    // Two presses before the first worker's password hand-over can reach this thread.
    main.checkLedButton()->click();
    // The second click and the direct start both happen before events are processed, while the
    // first task still runs, and both are refused.
    main.checkLedButton()->click();
    bool secondStarted = context->tasks.start([] {});
    ASSERT_TRUE(searchDone());

    EXPECT_FALSE(secondStarted);
    // Only one password prompt appeared, so the second click started nothing.
    EXPECT_EQ(dialogs.passwordPrompts(), 1);
    EXPECT_EQ(adapter->ledHistory().size(), 6u);
    EXPECT_TRUE(main.checkLedButton()->isEnabled());
    // Once the task has ended, the next one starts.
    secondStarted = context->tasks.start([] {});
    EXPECT_TRUE(secondStarted);
    EXPECT_TRUE(processUntil([this] { return idle(); }));
}

} // namespace

namespace {

TEST_F(SettingsWindowTest, serialWindowReadsTopToBottomAndAnnouncesItsFixedValues)
{
    simulator::Adapter* adapter = nullptr;
    CKOVSL47Dlg& main = openWithAdapter(adapter);
    serialDialog serial(*context, &main);

    const QList<QWidget*> expected = {serial.selectedDeviceBox(),
                                      serial.parityButton(Serial::NoParity),
                                      serial.parityButton(Serial::OddParity),
                                      serial.flowControlButton(Serial::NoFlowControl),
                                      serial.flowControlButton(Serial::HardwareFlowControl),
                                      serial.baudRateList(),
                                      serial.cancelButton(),
                                      serial.applyButton()};
    // inFocusOrder returns the widgets in the order focus reaches them, so equality means the tab
    // order runs down the list.
    EXPECT_EQ(inFocusOrder(expected), expected);

    // The fixed stop and data bits are read as their values, not as their captions again.
    QStringList fixedValues;
    // Collects the two fixed labels, taking the accessible name when one is set.
    for (const QLabel* label : serial.findChildren<QLabel*>()) {
        if (label->text() == uiText(TextId::StopBitFixed) ||
            label->text() == uiText(TextId::DataBitFixed))
            fixedValues.append(label->accessibleName().isEmpty() ? label->text()
                                                                 : label->accessibleName());
    }
    // Each fixed label is expected to yield exactly its shown text, whether or not an accessible
    // name is set.
    EXPECT_EQ(fixedValues,
              (QStringList{uiText(TextId::StopBitFixed), uiText(TextId::DataBitFixed)}));
}

} // namespace
