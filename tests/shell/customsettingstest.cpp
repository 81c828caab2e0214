/*
 * Drives the adapter menu and the two Wi-Fi settings windows against a simulated adapter, through
 * clicks, typed keys, input-method events and accessibility actions. Each modal window is handled
 * by a ModalScript whose steps run while the window's own loop runs; a step returns false until
 * the window is open and idle, so it is retried. The results are checked in the messages the
 * window showed, the command lines the adapter received and the settings the adapter stored after
 * its reboot. The parametrized suite checks that values read beyond the window's own choices and
 * limits are written back unchanged.
 */
#include "resources/texttable.h"
#include "shell/customnetworkdialog.h"
#include "shell/ipv4addressedit.h"
#include "shell/limitedlineedit.h"
#include "shell/prenetworkdialog.h"
#include "shell/tcpsettingdialog.h"
#include "shell/uitext.h"
#include "support/fixedwireless.h"
#include "support/settingswindowfixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using CustomSettingsTest = SettingsWindowFixture;

// Checks a radio button as assistive technology does: through its toggle action, which checks
// the button without a click.
void toggleAsAssistiveTechnology(QAbstractButton* button)
{
    // An assertion failing here only returns from this helper, so the calling step goes on with
    // the button unchecked.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(accessible && accessible->actionInterface());
    const QStringList actions = accessible->actionInterface()->actionNames();
    // A radio button offers toggle and not press; the press action would act like a click, which
    // this helper means to avoid.
    EXPECT_TRUE(actions.contains(QAccessibleActionInterface::toggleAction()));
    EXPECT_FALSE(actions.contains(QAccessibleActionInterface::pressAction()));
    accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(button->isChecked()) << button->text().toStdString();
}

// ---- The menu and the factory reset ----

TEST_F(CustomSettingsTest, menuNamesTheAdapterAndResetsItOnlyWhenConfirmed)
{
    // The MAC and SSID only give the menu something to name; the expected device text is compared
    // as a whole below.
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.mac = "02:4b:4f:00:00:7c";
    config.settings.ssid = "Office";
    simulator::Adapter* adapter = nullptr;
    CKOVSL47Dlg& main = openWithAdapter(adapter, config);
    // Taken after the window has read the adapter, so the No answer below can be shown to open no
    // new connection.
    const int connectionsBefore = connectionCount(*adapter);
    preNetworkDialog menu(*context, &main);
    menu.show();
    EXPECT_EQ(menu.selectedDeviceBox()->text(), QStringLiteral("DaVad-UZA-7c"));
    // The menu starts with keyboard focus on the connect settings button.
    EXPECT_EQ(menu.focusWidget(), menu.connectSettingsButton());

    // With No, the confirmation is the only message and the connection count stays as it was.
    dialogs.answerQuestionsWith(MessageAnswer::No);
    menu.resetButton()->click();
    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::ConfirmFactoryReset)});
    EXPECT_EQ(connectionCount(*adapter), connectionsBefore);

    // With Yes, the reset starts a task; searchDone waits for it before the messages are checked.
    dialogs.answerQuestionsWith(MessageAnswer::Yes);
    menu.resetButton()->click();
    // The reset runs behind the wait window; the menu waits for it.
    EXPECT_TRUE(context->tasks.running());
    ASSERT_TRUE(searchDone());
    EXPECT_EQ(dialogs.messageTexts().last(), text(TextId::FactoryResetDone));
    // The reset command is the last line the adapter received.
    EXPECT_EQ(lastOf(receivedTexts(*adapter)), "factory RESET");
    EXPECT_TRUE(menu.isVisible()); // the menu stays after a reset
    // A reset asks for no new search of adapters.
    EXPECT_FALSE(context->rescanRequested);

    // Escape closes the menu with result 2, the same code the action windows return on Cancel.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&menu, &escape);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(menu.result(), 2);
}

// Each round opens the menu, opens the action window from it, applies or cancels there, then
// closes the menu. A search must follow only when Apply succeeded.
TEST_F(CustomSettingsTest, closingTheMenuSearchesAgainOnlyAfterASuccessfulApply)
{
    simulator::Adapter* adapter = nullptr;
    CKOVSL47Dlg& main = openWithAdapter(adapter);
    // Returns whether a task is running right after the menu closed, which is how the search
    // started by an Apply shows up.
    const auto closeMenuAfter = [&](bool applied) {
        ModalScript script;
        script
            .then([&] {
                auto* menu = openWindowOf<preNetworkDialog>();
                // Queued: the window it opens runs its own loop, which this step must not
                // hold up.
                if (menu)
                    QMetaObject::invokeMethod(menu->actionSettingsButton(), &QPushButton::click,
                                              Qt::QueuedConnection);
                // A false return makes the script try this step again until the menu is open.
                return menu != nullptr;
            })
            .then([&] {
                // The window is ready once the adapter has been read, which shows in a non-empty
                // device box.
                auto* action = openWindowOf<tcpSettingDialog>();
                if (!action || !idle() || action->selectedDeviceBox()->text().isEmpty())
                    return false;
                (applied ? action->applyButton() : action->cancelButton())->click();
                return true;
            })
            .then([&] {
                auto* menu = openWindowOf<preNetworkDialog>();
                // Waits until the action window is gone and the menu is back in front before
                // closing the menu.
                if (!menu || !idle() || openWindowOf<tcpSettingDialog>())
                    return false;
                menu->cancelButton()->click();
                return true;
            });
        script.runDuring([&] { main.customSettingsButton()->click(); });
        EXPECT_TRUE(script.finished()) << (applied ? "applied" : "cancelled");
        // Read at once, before searchDone below, so that a running search can still be seen.
        return context->tasks.running();
    };

    // The cancelled round goes first so that the applied round's search is the only one.
    EXPECT_FALSE(closeMenuAfter(false));
    EXPECT_TRUE(closeMenuAfter(true));
    // The search runs directly, and no rescan is left to the main window.
    EXPECT_FALSE(context->rescanRequested);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::SettingsChanged)});
    ASSERT_TRUE(searchDone());
    // After the search, the single simulated adapter is listed once.
    EXPECT_EQ(main.devices().rowCount(), 1);
}

// ---- Wi-Fi action settings ----

simulator::AdapterConfig actionAdapter()
{
    // Values chosen so that each shows in its field: 13 is shown in hex as "d", and 5400 seconds
    // is 1.5 hours.
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.password = "secret";
    config.settings.matchChar = 13;
    config.settings.flushSize = 512;
    config.settings.flushTimer = 20;
    config.settings.openString = "*OPEN*";
    config.settings.leaseSeconds = 5400;
    return config;
}

TEST_F(CustomSettingsTest, actionSettingsShowTheReadValuesAndStoreWhatIsTyped)
{
    simulator::Adapter* adapter = nullptr;
    openWithAdapter(adapter, actionAdapter());
    // The password answer lets the window read an adapter that asks for its password.
    dialogs.answerPasswordWith(QStringLiteral("secret"));
    QStringList shown;
    bool passwordMasked = false;

    ModalScript script;
    script.then([&] {
        auto* action = openWindowOf<tcpSettingDialog>();
        if (!action || !idle() || action->selectedDeviceBox()->text().isEmpty())
            return false;
        // Captured in field order to compare in one expectation below.
        shown = {action->passwordField()->text(),
                 action->passwordField()->isEnabled() ? "enabled" : "disabled",
                 action->leaseList()->currentText(),
                 action->terminateCharacterField()->text(),
                 action->receiveSizeField()->text(),
                 action->flushTimerField()->text(),
                 action->connectStringField()->text(),
                 action->disconnectStringField()->text()};
        // The password is masked while the hide box is checked.
        passwordMasked = action->passwordField()->echoMode() == QLineEdit::Password &&
                         action->hideStringBox()->isChecked();
        // Choosing the open option makes the stored password empty, as the expectation on
        // stored.password shows.
        action->openButton()->click();
        // Row 2 of the list is "3", stored as 3 * 3600 = 10800 seconds.
        action->leaseList()->setCurrentIndex(2); // 3 hours
        // Typed as hex digits: "7F" is stored as 0x7f, the highest value this field accepts.
        action->terminateCharacterField()->setText(QStringLiteral("7F"));
        // Leading zeros are allowed: "0005" is stored as 5.
        action->receiveSizeField()->setText(QStringLiteral("0005"));
        // 5000 is the flush timer's upper limit and is accepted.
        action->flushTimerField()->setText(QStringLiteral("5000"));
        action->connectStringField()->clear();
        // 31 characters are stored in full; these strings have no typing limit, and their length
        // is checked on Apply.
        action->disconnectStringField()->setText(QString(31, u'x'));
        action->clientConnectStringField()->setText(QStringLiteral("hi"));
        action->applyButton()->click();
        return true;
    });
    // runWindow opens the action window and returns its result once the script and the window have
    // ended.
    const int result = runWindow<tcpSettingDialog>(script);

    EXPECT_TRUE(script.finished());
    // 5400 s is no item of the list: it is offered as read.
    EXPECT_EQ(shown, (QStringList{"secret", "enabled", "1.5", "d", "512", "20", "*OPEN*", ""}));
    EXPECT_TRUE(passwordMasked);
    // 1 is the result after Apply, 2 after Cancel.
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(context->rescanRequested);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::SettingsChanged)});
    // The adapter must have rebooted and answered again before its stored settings are read.
    EXPECT_TRUE(rebootedAndBack(*adapter));
    const simulator::ModuleSettings stored = adapter->storedSettings();
    EXPECT_EQ(stored.password, "");
    EXPECT_EQ(stored.leaseSeconds, 3 * 3600);
    EXPECT_EQ(stored.matchChar, 0x7f);
    EXPECT_EQ(stored.flushSize, 5);
    EXPECT_EQ(stored.flushTimer, 5000);
    EXPECT_EQ(stored.openString, "");
    EXPECT_EQ(stored.closeString, std::string(31, 'x'));
    EXPECT_EQ(stored.remoteString, "hi");
}

// A terminate character above 0x7f is refused with a message, the window stays open and no command
// line reaches the adapter.
TEST_F(CustomSettingsTest, refusedFieldKeepsTheActionWindowOpenAndSendsNothing)
{
    simulator::Adapter* adapter = nullptr;
    openWithAdapter(adapter, actionAdapter());
    dialogs.answerPasswordWith(QStringLiteral("secret"));
    std::size_t linesAfterRead = 0;
    bool openAfterRefusal = false;

    ModalScript script;
    script
        .then([&] {
            auto* action = openWindowOf<tcpSettingDialog>();
            if (!action || !idle() || action->selectedDeviceBox()->text().isEmpty())
                return false;
            // The count of lines after the read is the baseline for showing that Apply sent
            // nothing.
            linesAfterRead = adapter->receivedLines().size();
            // 0x80 is one above the 0x7f maximum.
            action->terminateCharacterField()->setText(QStringLiteral("80"));
            action->applyButton()->click();
            return true;
        })
        .then([&] {
            auto* action = openWindowOf<tcpSettingDialog>();
            // The window still open, with a message shown, proves the refusal did not close it.
            openAfterRefusal = action && !dialogs.messages().isEmpty();
            if (action)
                action->cancelButton()->click();
            return true;
        });
    const int result = runWindow<tcpSettingDialog>(script);

    EXPECT_TRUE(openAfterRefusal);
    EXPECT_EQ(result, 2);
    ASSERT_EQ(dialogs.messages().size(), 1);
    // The expected text is the field's label followed by the suffix, with %x replaced by the
    // maximum in hex.
    EXPECT_EQ(dialogs.messages().front().text,
              text(TextId::SerialTerminateCharacter) +
                  text(TextId::SuffixAboveHexMaximum).replace(QStringLiteral("%x"), "7f"));
    EXPECT_EQ(adapter->receivedLines().size(), linesAfterRead);
    EXPECT_FALSE(context->rescanRequested);
}

// The numeric and string fields refuse input-method composition and take only direct key strokes,
// while the password field keeps input methods.
TEST_F(CustomSettingsTest, actionFieldsTakeDirectKeysOnly)
{
    simulator::Adapter* adapter = nullptr;
    CKOVSL47Dlg& main = openWithAdapter(adapter);
    tcpSettingDialog action(*context, &main);
    const QList<LimitedLineEdit*> direct = {
        action.terminateCharacterField(), action.receiveSizeField(),
        action.flushTimerField(),         action.connectStringField(),
        action.disconnectStringField(),   action.clientConnectStringField()};
    // Each field starts empty, so one key stroke leaves exactly one character.
    for (LimitedLineEdit* field : direct) {
        EXPECT_FALSE(field->testAttribute(Qt::WA_InputMethodEnabled));
        // What the platform asks before an input method composes for the focused field.
        QInputMethodQueryEvent query(Qt::ImEnabled);
        QApplication::sendEvent(field, &query);
        EXPECT_FALSE(query.value(Qt::ImEnabled).toBool()) << field->accessibleName().toStdString();
        // A committed composition is ignored by these fields, so the text stays empty.
        QInputMethodEvent composed;
        composed.setCommitString(QStringLiteral("日本"));
        QApplication::sendEvent(field, &composed);
        EXPECT_TRUE(field->text().isEmpty());
        // Plain key strokes still reach the field.
        QTest::keyClicks(field, QStringLiteral("7"));
        EXPECT_EQ(field->text(), QStringLiteral("7"));
    }
    // The password field still reports input methods enabled.
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QApplication::sendEvent(action.passwordField(), &query);
    EXPECT_TRUE(query.value(Qt::ImEnabled).toBool());
}

// Each field cuts typing at its own length: 70 characters are typed into every field.
TEST_F(CustomSettingsTest, typingStopsAtEachFieldsEntryLimit)
{
    simulator::Adapter* adapter = nullptr;
    CKOVSL47Dlg& main = openWithAdapter(adapter);
    tcpSettingDialog action(*context, &main);
    customNetworkDialog connect(*context, &main);
    // The three strings have no entry limit: their length is checked on Apply.
    const struct
    {
        // Name shown when an expectation fails.
        const char* name;
        LimitedLineEdit* field;
        // For the three strings the 70 only equals what was typed, since no cut happens there.
        int limit;
    } cases[] = {
        {"password", action.passwordField(), 31},
        {"terminate character", action.terminateCharacterField(), 3},
        {"receive size", action.receiveSizeField(), 4},
        {"flush timer", action.flushTimerField(), 4},
        {"connect string", action.connectStringField(), 70},
        {"disconnect string", action.disconnectStringField(), 70},
        {"client connect string", action.clientConnectStringField(), 70},
        {"manual SSID", connect.manualSsidField(), 32},
        {"key", connect.keyField(), 63},
    };
    for (const auto& c : cases) {
        // Some fields stand disabled until a choice enables them; the limit holds regardless.
        c.field->setEnabled(true);
        QTest::keyClicks(c.field, QString(70, u'1'));
        EXPECT_EQ(c.field->text().size(), c.limit) << c.name;
    }
}

// Choosing open, then secured, through accessibility must enable and disable the password just as
// a click does.
TEST_F(CustomSettingsTest, passwordChoiceTakenWithoutAClickEnablesThePassword)
{
    simulator::Adapter* adapter = nullptr;
    openWithAdapter(adapter, actionAdapter());
    dialogs.answerPasswordWith(QStringLiteral("secret"));
    QList<bool> passwordEnabled;

    ModalScript script;
    script.then([&] {
        auto* action = openWindowOf<tcpSettingDialog>();
        if (!action || !idle() || action->selectedDeviceBox()->text().isEmpty())
            return false;
        // Read before any change: the adapter has a password, so the secured option and the field
        // are on.
        passwordEnabled.append(action->passwordField()->isEnabled());
        toggleAsAssistiveTechnology(action->openButton());
        passwordEnabled.append(action->passwordField()->isEnabled());
        toggleAsAssistiveTechnology(action->securedButton());
        passwordEnabled.append(action->passwordField()->isEnabled());
        action->cancelButton()->click();
        return true;
    });
    runWindow<tcpSettingDialog>(script);

    EXPECT_TRUE(script.finished());
    // The three readings are taken after the read, after open and after secured.
    EXPECT_EQ(passwordEnabled, (QList<bool>{true, false, true}));
}

// An adapter whose lease, terminate character and flush timer lie beyond the window's choices
// and limits, though the adapter takes them.
simulator::AdapterConfig beyondChoicesAdapter()
{
    // Lease 5400 s is 1.5 hours, which is not in the list; 0xff is above the 0x7f limit and 65535
    // above the 5000 limit.
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.leaseSeconds = 5400;
    config.settings.matchChar = 0xff;
    config.settings.flushTimer = 65535;
    config.settings.flushSize = 1420;
    config.settings.openString = "*OPEN*";
    return config;
}

// The read lease is appended after the fixed items and selected, while the out-of-range terminate
// character and flush timer are shown as read.
TEST_F(CustomSettingsTest, leaseBeyondTheListIsShownAfterItsItems)
{
    simulator::Adapter* adapter = nullptr;
    openWithAdapter(adapter, beyondChoicesAdapter());
    QStringList items;
    QStringList shown;

    ModalScript script;
    script.then([&] {
        auto* action = openWindowOf<tcpSettingDialog>();
        if (!action || !idle() || action->selectedDeviceBox()->text().isEmpty())
            return false;
        for (int row = 0; row < action->leaseList()->count(); ++row)
            items.append(action->leaseList()->itemText(row));
        shown = {action->leaseList()->currentText(), action->terminateCharacterField()->text(),
                 action->flushTimerField()->text()};
        action->cancelButton()->click();
        return true;
    });
    runWindow<tcpSettingDialog>(script);

    EXPECT_TRUE(script.finished());
    // Six fixed items, then "1.5" for the 5400 seconds read.
    EXPECT_EQ(items, (QStringList{"1", "2", "3", "6", "12", "24", "1.5"}));
    // 0xff is shown in hex without prefix, and 65535 in decimal.
    EXPECT_EQ(shown, (QStringList{"1.5", "ff", "65535"}));
}

// What a person does in the action window of beyondChoicesAdapter() before Apply, and what follows.
struct BeyondChoicesCase
{
    // Also used as the test name and in failure output.
    const char* name;
    // Edits made in the open window before Apply.
    void (*edit)(tcpSettingDialog&);
    QString refusal;                            // empty: applied
    // Only checked to be present among the received lines, not in order or as the full list.
    std::vector<std::string> sent;              // lines among the commands the adapter received
    // Null in the refused cases, where the test returns before calling it.
    void (*stored)(simulator::ModuleSettings&); // applied to the settings read
};

// Lets GoogleTest print a case by its name.
std::ostream& operator<<(std::ostream& out, const BeyondChoicesCase& c)
{
    return out << c.name;
}

// Each parameter is one BeyondChoicesCase, run on the shared settings-window fixture.
class ActionValuesBeyondChoicesTest : public CustomSettingsTest,
                                      public ::testing::WithParamInterface<BeyondChoicesCase>
{};

TEST_P(ActionValuesBeyondChoicesTest, fieldsLeftAsReadAreWrittenBackAsRead)
{
    // The same config is used to open the adapter and as the base of the expected stored settings.
    const BeyondChoicesCase& c = GetParam();
    const simulator::AdapterConfig config = beyondChoicesAdapter();
    simulator::Adapter* adapter = nullptr;
    openWithAdapter(adapter, config);
    std::size_t linesAfterRead = 0;

    ModalScript script;
    script.then([&] {
        auto* action = openWindowOf<tcpSettingDialog>();
        if (!action || !idle() || action->selectedDeviceBox()->text().isEmpty())
            return false;
        // Baseline for a refused case, where no line may follow the read.
        linesAfterRead = adapter->receivedLines().size();
        c.edit(*action);
        action->applyButton()->click();
        return true;
    });
    // A window that a message left open is cancelled.
    script.then([&] {
        auto* action = openWindowOf<tcpSettingDialog>();
        // Already closed means the Apply succeeded and nothing is left to do.
        if (!action)
            return true;
        // Waits for a message, and gives up waiting if it is the success message, since then the
        // window is closing by itself.
        if (!idle() || dialogs.messages().isEmpty() ||
            dialogs.messageTexts().contains(text(TextId::SettingsChanged)))
            return false;
        action->cancelButton()->click();
        return true;
    });
    const int result = runWindow<tcpSettingDialog>(script);

    EXPECT_TRUE(script.finished());
    // A refusal leaves the window cancelled, shows only the refusal and leaves the adapter and its
    // stored settings untouched.
    if (!c.refusal.isEmpty()) {
        EXPECT_EQ(result, ActionWindowResult::Cancelled);
        EXPECT_EQ(dialogs.messageTexts(), QStringList{c.refusal});
        EXPECT_EQ(adapter->receivedLines().size(), linesAfterRead);
        EXPECT_EQ(adapter->storedSettings(), config.settings);
        return;
    }
    EXPECT_EQ(result, ActionWindowResult::Applied);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::SettingsChanged)});
    const std::vector<std::string> received = receivedTexts(*adapter);
    for (const std::string& line : c.sent)
        EXPECT_TRUE(std::find(received.begin(), received.end(), line) != received.end()) << line;
    EXPECT_TRUE(rebootedAndBack(*adapter));
    // Starting from the read settings and changing only what the case edited shows that every
    // untouched value went back as read.
    simulator::ModuleSettings expected = config.settings;
    c.stored(expected);
    EXPECT_EQ(adapter->storedSettings(), expected);
}

// Fills the limit into whichever placeholder the suffix uses, %x for the hex suffix and %d for the
// decimal one, so one helper serves both.
QString aboveMaximum(TextId label, TextId suffix, const char* limit)
{
    return text(label) +
           text(suffix).replace(QStringLiteral("%x"), limit).replace(QStringLiteral("%d"), limit);
}

// Values read and left alone are sent back as read, even beyond the window's limits; values typed
// must meet the limits.
INSTANTIATE_TEST_SUITE_P(
    ActionWindow, ActionValuesBeyondChoicesTest,
    ::testing::Values(
        BeyondChoicesCase{"nothingChanged",
                          [](tcpSettingDialog&) {},
                          {},
                          {"set dhcp lease 5400", "set comm match 0xff", "set comm size 1420",
                           "set comm time 65535"},
                          [](simulator::ModuleSettings&) {}},
        BeyondChoicesCase{"leaseChosenFromTheList",
                          [](tcpSettingDialog& w) { w.leaseList()->setCurrentIndex(2); },
                          {},
                          {"set dhcp lease 10800", "set comm match 0xff", "set comm time 65535"},
                          [](simulator::ModuleSettings& s) { s.leaseSeconds = 10800; }},
        // The terminate character goes out in the digits typed.
        BeyondChoicesCase{
            "terminateCharacterTyped",
            [](tcpSettingDialog& w) { w.terminateCharacterField()->setText(QStringLiteral("0D")); },
            {},
            {"set dhcp lease 5400", "set comm match 0x0D", "set comm time 65535"},
            [](simulator::ModuleSettings& s) { s.matchChar = 13; }},
        BeyondChoicesCase{
            "flushTimerTypedAtTheLimit",
            [](tcpSettingDialog& w) { w.flushTimerField()->setText(QStringLiteral("5000")); },
            {},
            {"set comm match 0xff", "set comm time 5000"},
            [](simulator::ModuleSettings& s) { s.flushTimer = 5000; }},
        // A typed value meets the window's limits, whatever was read.
        BeyondChoicesCase{
            "terminateCharacterTypedAbove7f",
            [](tcpSettingDialog& w) { w.terminateCharacterField()->setText(QStringLiteral("80")); },
            aboveMaximum(TextId::SerialTerminateCharacter, TextId::SuffixAboveHexMaximum, "7f"),
            {},
            nullptr},
        BeyondChoicesCase{
            "flushTimerTypedAbove5000",
            [](tcpSettingDialog& w) { w.flushTimerField()->setText(QStringLiteral("6553")); },
            aboveMaximum(TextId::SerialBufferFlushTimer, TextId::SuffixAboveDecimalMaximum, "5000"),
            {},
            nullptr}),
    [](const ::testing::TestParamInfo<BeyondChoicesCase>& info) {
        // GoogleTest names each instance after the case, such as
        // ActionWindow/ActionValuesBeyondChoicesTest.fieldsLeftAsReadAreWrittenBackAsRead/nothingChanged.
        return std::string(info.param.name);
    });

// ---- Wi-Fi connection settings ----

simulator::AdapterConfig connectAdapter()
{
    // DHCP off, so the address fields are on; the gateway holds a part above 255.
    simulator::AdapterConfig config = adapterAt("127.0.0.2");
    config.settings.ssid = "Cafe";
    config.settings.dhcp = false;
    config.settings.netmask = "255.255.255.0";
    config.settings.gateway = "300.1.2.3";
    return config;
}

class ConnectSettingsTest : public CustomSettingsTest
{
protected:
    // Three networks, one for each security class, so that choosing one can be seen to switch the
    // key field.
    ConnectSettingsTest()
    {
        wireless.setNetworks({joinable("Office", SecurityClass::Wpa),
                              joinable("Cafe", SecurityClass::None),
                              joinable("Lab", SecurityClass::Wep)});
    }

    // A window is ready once it is open, idle and has read the adapter into the device box.
    static bool ready(customNetworkDialog* connect, bool idle)
    {
        return connect && idle && !connect->selectedDeviceBox()->text().isEmpty();
    }
};

// The read selects the adapter's network from the list, sets the DHCP choice and fills the
// addresses; changing the network switches the key field.
TEST_F(ConnectSettingsTest, readSelectsTheAdaptersNetworkAndFillsTheAddresses)
{
    simulator::Adapter* adapter = nullptr;
    openWithAdapter(adapter, connectAdapter());
    QStringList shown;
    bool wpaEnablesKey = false;
    bool openDisablesKey = false;

    ModalScript script;
    script.then([&] {
        auto* connect = openWindowOf<customNetworkDialog>();
        // A false return retries the step until the window has read the adapter.
        if (!ready(connect, idle()))
            return false;
        QStringList networks;
        for (int row = 0; row < connect->networkList()->count(); ++row)
            networks.append(connect->networkList()->itemText(row));
        // "Cafe" is the adapter's SSID and has no security, so the key and the typed SSID are off.
        shown = {networks.join(u','),
                 connect->networkList()->currentText(),
                 connect->dhcpButton(NetworkChoices::DhcpInvalid)->isChecked() ? "invalid"
                                                                               : "valid",
                 connect->addressField()->isEnabled() ? "addresses on" : "addresses off",
                 connect->addressField()->address(),
                 connect->gatewayField()->address(),
                 connect->authenticationButton(SecurityClass::None)->isChecked() ? "none" : "?",
                 connect->keyField()->isEnabled() ? "key on" : "key off",
                 connect->manualSsidField()->isEnabled() ? "manual on" : "manual off"};
        // setCurrentIndex alone does not emit activated in Qt, so the signal is sent as a person's
        // choice would send it.
        connect->networkList()->setCurrentIndex(0);
        emit connect->networkList()->activated(0);
        wpaEnablesKey = connect->authenticationButton(SecurityClass::Wpa)->isChecked() &&
                        connect->keyField()->isEnabled();
        // Back to Cafe, which has no security, so the key turns off again.
        connect->networkList()->setCurrentIndex(1);
        emit connect->networkList()->activated(1);
        openDisablesKey = connect->authenticationButton(SecurityClass::None)->isChecked() &&
                          !connect->keyField()->isEnabled();
        // With DHCP on, the address fields turn off; this is the last entry in shown.
        connect->dhcpButton(NetworkChoices::DhcpValid)->click();
        shown.append(connect->addressField()->isEnabled() ? "addresses on" : "addresses off");
        connect->cancelButton()->click();
        return true;
    });
    const int result = runWindow<customNetworkDialog>(script);

    EXPECT_TRUE(script.finished());
    EXPECT_EQ(result, 2);
    // The gateway part read as 300 is expected as 44, which is 300 - 256.
    EXPECT_EQ(shown, (QStringList{"Office,Cafe,Lab", "Cafe", "invalid", "addresses on", "127.0.0.2",
                                  "44.1.2.3", "none", "key off", "manual off", "addresses off"}));
    EXPECT_TRUE(wpaEnablesKey);
    EXPECT_TRUE(openDisablesKey);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

// Choosing a secured network, typing its key and setting addresses stores all of them after a
// reboot.
TEST_F(ConnectSettingsTest, applyStoresTheChosenNetworkAndAddresses)
{
    simulator::Adapter* adapter = nullptr;
    openWithAdapter(adapter, connectAdapter());

    ModalScript script;
    script.then([&] {
        auto* connect = openWindowOf<customNetworkDialog>();
        if (!ready(connect, idle()))
            return false;
        // Row 0 is Office, a WPA network, which enables the key field.
        connect->networkList()->setCurrentIndex(0);
        emit connect->networkList()->activated(0);
        connect->keyField()->setText(QStringLiteral("office passphrase"));
        // setParts fills the four parts of the address at once.
        connect->addressField()->setParts({192, 168, 1, 20});
        connect->gatewayField()->setParts({192, 168, 1, 1});
        connect->applyButton()->click();
        return true;
    });
    const int result = runWindow<customNetworkDialog>(script);

    EXPECT_TRUE(script.finished());
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(context->rescanRequested);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::SettingsChanged)});
    EXPECT_TRUE(rebootedAndBack(*adapter));
    const simulator::ModuleSettings stored = adapter->storedSettings();
    // join is expected to be 1 after a network was chosen from the list.
    EXPECT_EQ(stored.join, 1);
    EXPECT_EQ(stored.ssid, "Office");
    EXPECT_EQ(stored.phrase, "office passphrase");
    // DHCP stays off as read, and the netmask stays as read since it was not edited.
    EXPECT_FALSE(stored.dhcp);
    EXPECT_EQ(stored.ipAddress, "192.168.1.20");
    EXPECT_EQ(stored.netmask, "255.255.255.0");
    EXPECT_EQ(stored.gateway, "192.168.1.1");
}

// Each readout lists the fields enabled after one accessibility toggle, in the order addresses,
// list, manual, key.
TEST_F(ConnectSettingsTest, choicesTakenWithoutAClickEnableTheirFields)
{
    simulator::Adapter* adapter = nullptr;
    openWithAdapter(adapter, connectAdapter());
    QStringList enabled;

    ModalScript script;
    script.then([&] {
        auto* connect = openWindowOf<customNetworkDialog>();
        if (!ready(connect, idle()))
            return false;
        const auto look = [&] {
            QStringList on;
            if (connect->addressField()->isEnabled())
                on.append("addresses");
            if (connect->networkList()->isEnabled())
                on.append("list");
            if (connect->manualSsidField()->isEnabled())
                on.append("manual");
            if (connect->keyField()->isEnabled())
                on.append("key");
            enabled.append(on.join(u','));
        };
        // Initially DHCP is off and the SSID comes from the list, so addresses and list are on.
        look();
        toggleAsAssistiveTechnology(connect->dhcpButton(NetworkChoices::DhcpValid));
        look();
        // A typed SSID turns the list off and the manual field on.
        toggleAsAssistiveTechnology(connect->ssidSourceButton(NetworkChoices::TypedSsid));
        look();
        // WPA turns the key on.
        toggleAsAssistiveTechnology(connect->authenticationButton(SecurityClass::Wpa));
        look();
        // DHCP off turns the addresses back on, keeping the other choices.
        toggleAsAssistiveTechnology(connect->dhcpButton(NetworkChoices::DhcpInvalid));
        look();
        connect->cancelButton()->click();
        return true;
    });
    runWindow<customNetworkDialog>(script);

    EXPECT_TRUE(script.finished());
    // Five readings: the initial state and one after each of the four toggles.
    EXPECT_EQ(enabled, (QStringList{"addresses,list", "list", "manual", "manual,key",
                                    "addresses,manual,key"}));
}

// The adapter acknowledges save without storing, so the window reports the failure, disables Apply
// and stays open.
TEST_F(ConnectSettingsTest, failedApplyDisablesApplyAndTheWindowStays)
{
    simulator::Adapter* adapter = nullptr;
    openWithAdapter(adapter, connectAdapter());
    bool applyEnabledAfterFailure = true;

    ModalScript script;
    script
        .then([&] {
            auto* connect = openWindowOf<customNetworkDialog>();
            if (!ready(connect, idle()))
                return false;
            // Set only once the window has read the adapter, so the read itself is not affected.
            simulator::Faults faults;
            faults.saveWithoutStoring = true;
            adapter->setFaults(faults);
            connect->applyButton()->click();
            return true;
        })
        .then([&] {
            auto* connect = openWindowOf<customNetworkDialog>();
            if (!connect || !idle() || dialogs.messages().isEmpty())
                return false;
            // Read while the window is still open after the failure message.
            applyEnabledAfterFailure = connect->applyButton()->isEnabled();
            connect->cancelButton()->click();
            return true;
        });
    const int result = runWindow<customNetworkDialog>(script);

    EXPECT_TRUE(script.finished());
    EXPECT_EQ(result, 2);
    EXPECT_FALSE(applyEnabledAfterFailure);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::SaveFailed)});
    // The failed save is the last line sent: no reboot follows and no rescan is asked for.
    EXPECT_EQ(lastOf(receivedTexts(*adapter)), "save");
    EXPECT_EQ(adapter->rebootCount(), 0);
    EXPECT_FALSE(context->rescanRequested);
}

// Each Apply stops on a field check or an empty list before any command is sent; the messages are
// cumulative, so each step's list grows or stays the same.
TEST_F(ConnectSettingsTest, fieldChecksAndAnEmptyListStopTheApplyBeforeTheAdapter)
{
    simulator::Adapter* adapter = nullptr;
    openWithAdapter(adapter, connectAdapter());
    std::size_t linesAfterRead = 0;
    QStringList messagesPerStep;

    ModalScript script;
    script
        .then([&] {
            auto* connect = openWindowOf<customNetworkDialog>();
            if (!ready(connect, idle()))
                return false;
            // Baseline for the check at the end that Applies sent nothing.
            linesAfterRead = adapter->receivedLines().size();
            // DHCP on, yet a blanked address part still stops the Apply.
            connect->dhcpButton(NetworkChoices::DhcpValid)->click();
            // Blanks the third part of the netmask.
            connect->netmaskField()->part(2)->clear();
            connect->applyButton()->click();
            return true;
        })
        .then([&] {
            auto* connect = openWindowOf<customNetworkDialog>();
            if (!connect || !idle())
                return false;
            // After the first Apply: only the netmask message.
            messagesPerStep.append(dialogs.messageTexts().join(u'|'));
            connect->netmaskField()->part(2)->setText(QStringLiteral("255"));
            // A typed SSID with the manual field empty adds the empty-SSID message.
            connect->ssidSourceButton(NetworkChoices::TypedSsid)->click();
            connect->applyButton()->click();
            return true;
        })
        .then([&] {
            auto* connect = openWindowOf<customNetworkDialog>();
            if (!connect || !idle())
                return false;
            // Recorded before the research below, so this entry repeats the two messages.
            messagesPerStep.append(dialogs.messageTexts().join(u'|'));
            // No network seen any more: with a typed name the Apply still ends silently.
            wireless.setNetworks({});
            connect->ssidSourceButton(NetworkChoices::FoundAccessPoint)->click();
            // Research reads the networks again, now an empty list.
            connect->researchButton()->click();
            // Research runs behind the wait window: nothing else starts meanwhile.
            EXPECT_TRUE(context->tasks.running());
            return true;
        })
        .then([&] {
            auto* connect = openWindowOf<customNetworkDialog>();
            if (!connect || !idle())
                return false;
            // The list is empty after the research.
            EXPECT_EQ(connect->networkList()->count(), 0);
            connect->ssidSourceButton(NetworkChoices::TypedSsid)->click();
            connect->manualSsidField()->setText(QStringLiteral("Typed"));
            connect->applyButton()->click();
            return true;
        })
        .then([&] {
            auto* connect = openWindowOf<customNetworkDialog>();
            if (!connect || !idle())
                return false;
            // No new message after the Apply with a typed name, so this entry equals the previous
            // one.
            messagesPerStep.append(dialogs.messageTexts().join(u'|'));
            connect->cancelButton()->click();
            return true;
        });
    runWindow<customNetworkDialog>(script);

    EXPECT_TRUE(script.finished());
    // Each message is a label followed by the empty-field suffix.
    const QString mask = text(TextId::SubnetMask) + text(TextId::SuffixEmpty);
    const QString ssid = text(TextId::Ssid) + text(TextId::SuffixEmpty);
    EXPECT_EQ(messagesPerStep, (QStringList{mask, mask + u'|' + ssid, mask + u'|' + ssid}));
    // Research read the adapter's network once more; the Applies sent nothing.
    for (std::size_t line = linesAfterRead; line < adapter->receivedLines().size(); ++line) {
        const std::string& sent = adapter->receivedLines()[line].text;
        // Only the lines of the research read may follow: "$$$" and "get wlan".
        EXPECT_TRUE(sent == "$$$" || sent == "get wlan") << sent;
    }
}

} // namespace

namespace {

// Tab order in both windows runs from top to bottom, which is checked on the widgets listed, not
// on every widget.
TEST_F(CustomSettingsTest, keyboardGoesThroughTheWindowsFromTopToBottom)
{
    simulator::Adapter* adapter = nullptr;
    CKOVSL47Dlg& main = openWithAdapter(adapter);
    customNetworkDialog connect(*context, &main);
    // Only the first address part and the last gateway part stand for the two address fields.
    const QList<QWidget*> connectOrder = {
        connect.selectedDeviceBox(),
        connect.dhcpButton(NetworkChoices::DhcpValid),
        connect.dhcpButton(NetworkChoices::DhcpInvalid),
        connect.addressField()->part(0),
        connect.gatewayField()->part(3),
        connect.researchButton(),
        connect.ssidSourceButton(NetworkChoices::FoundAccessPoint),
        connect.networkList(),
        connect.ssidSourceButton(NetworkChoices::TypedSsid),
        connect.manualSsidField(),
        connect.authenticationButton(SecurityClass::None),
        connect.authenticationButton(SecurityClass::Wpa),
        connect.keyField(),
        connect.hideStringBox(),
        connect.cancelButton(),
        connect.applyButton()};
    // Passes only when inFocusOrder returns the list exactly as given.
    EXPECT_EQ(inFocusOrder(connectOrder), connectOrder);

    // The action window is built in the same way as the connect window above and checked in the
    // same way.
    tcpSettingDialog action(*context, &main);
    const QList<QWidget*> actionOrder = {action.selectedDeviceBox(),
                                         action.securedButton(),
                                         action.openButton(),
                                         action.passwordField(),
                                         action.hideStringBox(),
                                         action.leaseList(),
                                         action.terminateCharacterField(),
                                         action.receiveSizeField(),
                                         action.flushTimerField(),
                                         action.connectStringField(),
                                         action.disconnectStringField(),
                                         action.clientConnectStringField(),
                                         action.cancelButton(),
                                         action.applyButton()};
    // The password field comes after the two choices that switch it, and the hide box right after
    // it.
    EXPECT_EQ(inFocusOrder(actionOrder), actionOrder);
}

} // namespace
