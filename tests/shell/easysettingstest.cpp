/*
 * Drives the main window's easy-settings flow through its chain of modal windows and checks what
 * each window showed and what the simulated adapter and context hold afterwards. Each ModalScript
 * step acts on the window that is open at the time, returning false while that window is missing
 * or busy and true once it has acted. The fixture sets up access points and a simulated wireless
 * scan, and gives the adapter a new address for when it joins "Office". The shared
 * chooseOfficeAndGoOn steps record what the access point window showed into fields the tests check
 * after the script ends.
 */
#include "resources/texttable.h"
#include "shell/currentsettingdialog.h"
#include "shell/easynetworkdialog.h"
#include "shell/limitedlineedit.h"
#include "shell/picturedialog.h"
#include "shell/serialdialog.h"
#include "shell/uitext.h"
#include "support/fixedwireless.h"
#include "support/settingswindowfixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// An adapter on its own network; the access point "Office" takes it at 127.0.0.7.
class EasySettingsTest : public SettingsWindowFixture
{
protected:
    EasySettingsTest()
    {
        // Office carries a key and Cafe has none; the first test expects "office key" to end up in
        // the adapter's stored settings.
        options.accessPoints = {{"Office", 2, "office key"}, {"Cafe", 0, ""}};
        // Scan order is Cafe, Office, Lab, and the first test expects the list to keep exactly
        // this order; Lab is the WEP network the key check in the last test uses.
        wireless.setNetworks({joinable("Cafe", SecurityClass::None),
                              joinable("Office", SecurityClass::Wpa),
                              joinable("Lab", SecurityClass::Wep)});
    }

    static simulator::AdapterConfig movingAdapter()
    {
        simulator::AdapterConfig config = adapterAt("127.0.0.2");
        config.mac = "02:4b:4f:00:00:3e";
        config.addressOnAccessPoint = {{"Office", "127.0.0.7"}};
        return config;
    }

    // Returns the first top-level row whose first column equals name, or -1 if no row matches.
    static int rowOf(QTreeWidget* list, const QString& name)
    {
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            if (list->topLevelItem(row)->text(0) == name)
                return row;
        }
        return -1;
    }

    // Steps of a person through the access point window and the serial window.
    void chooseOfficeAndGoOn(ModalScript& script)
    {
        // Appends two steps in order: the access point window, then the serial window, so later
        // steps a test adds run after both.
        script
            .then([this] {
                auto* accessPoint = openWindowOf<easyNetworkDialog>();
                if (!accessPoint || !idle() || accessPoint->networkList()->topLevelItemCount() == 0)
                    return false;
                QTreeWidget* list = accessPoint->networkList();
                listed.clear();
                for (int row = 0; row < list->topLevelItemCount(); ++row)
                    listed.append(list->topLevelItem(row)->text(0));
                // Selecting the open network Cafe first lets the step read whether the key field
                // is disabled for it, and text typed there then shows whether switching to Office
                // keeps or replaces it.
                list->setCurrentItem(list->topLevelItem(rowOf(list, QStringLiteral("Cafe"))));
                keyEnabledForOpenNetwork = accessPoint->passwordField()->isEnabled();
                accessPoint->passwordField()->setText(QStringLiteral("typed"));
                list->setCurrentItem(list->topLevelItem(rowOf(list, QStringLiteral("Office"))));
                keyAfterSelection = accessPoint->passwordField()->text();
                accessPoint->passwordField()->setText(QStringLiteral("office key"));
                accessPoint->nextButton()->click();
                return true;
            })
            .then([this] {
                // Waits until a device is filled in before Apply is clicked.
                auto* serial = openWindowOf<serialDialog>();
                if (!serial || !idle() || serial->selectedDeviceBox()->text().isEmpty())
                    return false;
                serial->applyButton()->click();
                return true;
            });
    }

    QStringList listed;
    // Starts true, so the EXPECT_FALSE check fails if the first step never ran.
    bool keyEnabledForOpenNetwork = true;
    QString keyAfterSelection;
};

TEST_F(EasySettingsTest, adapterIsMovedFoundAndShownAtItsNewAddress)
{
    simulator::Adapter* adapter = nullptr;
    CKOVSL47Dlg& main = openWithAdapter(adapter, movingAdapter());
    QStringList current;
    ModalScript script;
    chooseOfficeAndGoOn(script);
    // A third step reads the current-setting window once it names a device, then closes it.
    script.then([&] {
        auto* shown = openWindowOf<currentSettingDialog>();
        if (!shown || !idle() || shown->selectedDeviceBox()->text().isEmpty())
            return false;
        current = {shown->selectedDeviceBox()->text(),
                   shown->field(CurrentField::IpAddress)->text(),
                   shown->field(CurrentField::Ssid)->text()};
        shown->closeButton()->click();
        return true;
    });

    // The steps run while the click's modal windows are open; finished() shows whether every step
    // returned true.
    script.runDuring([&] { main.easySettingsButton()->click(); });
    ASSERT_TRUE(script.finished());
    ASSERT_TRUE(processUntil([&] { return idle(); }));

    EXPECT_EQ(listed, (QStringList{"Cafe", "Office", "Lab"}));
    EXPECT_FALSE(keyEnabledForOpenNetwork);
    EXPECT_EQ(keyAfterSelection, QString()); // the typed text gave way to the window's state
    EXPECT_EQ(dialogs.messageTexts(), QStringList{text(TextId::InfrastructureModeSet)});
    EXPECT_EQ(current, (QStringList{"DaVad-UZA-3e", "127.0.0.7", "Office"}));
    EXPECT_EQ(context->easySetup.ssid, QStringLiteral("Office"));
    EXPECT_EQ(context->easySetup.newAddress, QStringLiteral("127.0.0.7"));
    EXPECT_EQ(adapter->storedSettings().phrase, "office key");
    ASSERT_EQ(main.devices().rowCount(), 1);
    EXPECT_EQ(main.devices().entries().front().address, QStringLiteral("127.0.0.7"));
    EXPECT_FALSE(main.waitWindow().isVisible());
}

TEST_F(EasySettingsTest, adapterNotHeardAgainAsksToCheckTheAccessPoint)
{
    simulator::Adapter* adapter = nullptr;
    CKOVSL47Dlg& main = openWithAdapter(adapter, movingAdapter());
    bool succeeded = false;
    // Replacing this hook lets the test see whether the success report was ever made.
    main.reportEasySetupSuccess = [&] { succeeded = true; };
    QString checkText;
    QList<int> progress;
    ModalScript script;
    chooseOfficeAndGoOn(script);
    script
        .then([&] {
            // From now on the adapter is silent: the PC is not on the access point's network.
            simulator::Faults silent;
            // Set only after the serial step, so the adapter is still found for the steps before
            // it.
            silent.noHeartbeats = true;
            adapter->setFaults(silent);
            return true;
        })
        .then([&] {
            // The access point check window, with the network named in the text.
            auto* check = openWindowOf<connectFailedDialog>();
            if (!check)
                return false;
            for (const QLabel* label : check->findChildren<QLabel*>())
                checkText += label->text();
            check->close();
            return true;
        });
    auto* bar = main.waitWindow().findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    // Values are kept only while the wait window is visible, so changes made while it is hidden do
    // not appear in the expected sequence.
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        if (main.waitWindow().isVisible())
            progress.append(value);
    });

    script.runDuring([&] { main.easySettingsButton()->click(); });
    ASSERT_TRUE(script.finished());
    // The longer limit leaves room for the ten attempts and the search that follows.
    ASSERT_TRUE(processUntil([&] { return idle(); }, 90000));

    EXPECT_FALSE(succeeded);
    // Office must appear three times across the labels, and no "%s" may be left unreplaced.
    EXPECT_EQ(checkText.count(QStringLiteral("Office")), 3) << checkText.toStdString();
    EXPECT_FALSE(checkText.contains(QStringLiteral("%s")));
    // Ten attempts, then the search of the network as it is now.
    EXPECT_EQ(progress, (QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 90, 100}));
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_FALSE(context->mainWait.showProgress);
    EXPECT_EQ(main.devices().rowCount(), 0);
}

} // namespace

namespace {

// Next must first reject a missing choice, then an empty key for the WEP network, without sending
// anything to the adapter.
TEST_F(EasySettingsTest, nextChecksTheChoiceAndTheKeyBeforeTheAdapter)
{
    simulator::Adapter* adapter = nullptr;
    openWithAdapter(adapter, movingAdapter());
    std::size_t linesAfterScan = 0;
    QStringList messagesPerStep;

    ModalScript script;
    script.then([&] {
        auto* accessPoint = openWindowOf<easyNetworkDialog>();
        if (!accessPoint || !idle() || accessPoint->networkList()->topLevelItemCount() == 0)
            return false;
        // Lines received so far come from the scan; the final check proves the Next clicks added
        // none.
        linesAfterScan = adapter->receivedLines().size();
        EXPECT_TRUE(accessPoint->passwordField()->isEnabled()); // before any choice
        EXPECT_TRUE(accessPoint->hideStringBox()->isChecked());
        accessPoint->nextButton()->click();
        // Joining with '|' means a second message would show up in the one recorded string.
        messagesPerStep.append(dialogs.messageTexts().join(u'|'));
        QTreeWidget* list = accessPoint->networkList();
        list->setCurrentItem(list->topLevelItem(rowOf(list, QStringLiteral("Lab"))));
        accessPoint->nextButton()->click();
        messagesPerStep.append(dialogs.messageTexts().last());
        accessPoint->cancelButton()->click();
        return true;
    });
    // Cancel ends the window; its return value is checked as 2.
    const int result = runWindow<easyNetworkDialog>(script);

    EXPECT_TRUE(script.finished());
    EXPECT_EQ(result, 2);
    EXPECT_EQ(messagesPerStep,
              (QStringList{text(TextId::SelectAccessPoint),
                           text(TextId::KeyOrPassphrase) + text(TextId::SuffixEmpty)}));
    EXPECT_EQ(dialogs.messages().last().style, MessageStyle::Plain);
    EXPECT_EQ(adapter->receivedLines().size(), linesAfterScan);
}

} // namespace
