#include "resources/texttable.h"
#include "shell/ckovsl47dlg.h"
#include "shell/passworddialog.h"
#include "shell/pictures.h"
#include "shell/qtuserdialogs.h"
#include "shell/uitext.h"
#include "shell/waitdialog.h"
#include "support/heldudpport.h"
#include "support/mainwindowfixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSvgRenderer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>

using namespace std::chrono_literals;

using MainWindowTest = MainWindowFixture;

TEST_F(MainWindowTest, emptyNetworkOffersConnectionHelpOnceAndThenBeforeTheSearch)
{
    CKOVSL47Dlg& main = openWindow();
    ASSERT_TRUE(searchDone());

    EXPECT_EQ(main.devices().rowCount(), 0);
    EXPECT_FALSE(main.checkLedButton()->isEnabled());
    EXPECT_FALSE(main.serialSettingsButton()->isEnabled());
    EXPECT_TRUE(main.rescanButton()->isEnabled());
    EXPECT_EQ(helpShown, 1);

    bool searchRanDuringHelp = true;
    main.showConnectionHelp = [this, &searchRanDuringHelp] {
        ++helpShown;
        searchRanDuringHelp = window->workerRunning();
    };
    main.rescanButton()->click();
    // The lambda refers to a local of this test: it goes before any assertion can end the test.
    main.showConnectionHelp = [this] { ++helpShown; };
    EXPECT_FALSE(searchRanDuringHelp);
    ASSERT_TRUE(searchDone());
    EXPECT_EQ(helpShown, 2); // shown before the search, not after it
}

TEST_F(MainWindowTest, searchListsTheAdaptersInHeartbeatOrderWithTheirColumns)
{
    simulator::AdapterConfig station = adapterAt("127.0.0.2");
    station.mac = "02:4b:4f:00:00:1a";
    station.settings.join = 1;
    simulator::AdapterConfig adHoc = adapterAt("127.0.0.3");
    adHoc.mac = "02:4b:4f:00:00:2b";
    adHoc.settings.join = 4;
    simulator::AdapterConfig ownNetwork = adapterAt("127.0.0.4");
    ownNetwork.mac = "02:4b:4f:00:00:3c";
    ownNetwork.dipSwitch1 = true;
    for (const simulator::AdapterConfig& config : {station, adHoc, ownNetwork})
        addAdapter(config);
    CKOVSL47Dlg& main = openWindow();
    ASSERT_TRUE(searchDone());

    const QStringList expected[] = {
        {"DaVad-UZA-1a", "127.0.0.2", text(TextId::Infrastructure), "4.00.1"},
        {"DaVad-UZA-2b", "127.0.0.3", text(TextId::AdHoc), "4.00.1"},
        {"DaVad-UZA-3c", "127.0.0.4", text(TextId::AccessPoint), "4.00.1"},
    };
    ASSERT_EQ(main.devices().rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        QStringList shown;
        for (int column = 0; column < DeviceList::ColumnCount; ++column)
            shown.append(main.deviceView()->model()->index(row, column).data().toString());
        EXPECT_EQ(shown, expected[row]) << "row " << row;
    }
    EXPECT_TRUE(main.checkLedButton()->isEnabled());
    EXPECT_TRUE(main.selectedDeviceBox()->text().isEmpty());
    EXPECT_EQ(helpShown, 0);

    selected.password = QStringLiteral("cached");
    main.devices().selectRow(1);
    EXPECT_TRUE(selected.password.isEmpty());
    EXPECT_EQ(selected.address, QStringLiteral("127.0.0.3"));
    EXPECT_EQ(main.selectedDeviceBox()->text(), QStringLiteral("DaVad-UZA-2b"));

    // With several rows selected, the topmost one is the selected device.
    selected.password = QStringLiteral("cached");
    QItemSelectionModel* selection = main.deviceView()->selectionModel();
    selection->select(main.devices().index(2, 0),
                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selection->select(main.devices().index(0, 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(selected.password.isEmpty());
    EXPECT_EQ(selected.address, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(main.selectedDeviceBox()->text(), QStringLiteral("DaVad-UZA-1a"));
}

TEST_F(MainWindowTest, everyTaskButtonRefusesWithoutSelectionAndForTheOldFirmware)
{
    simulator::AdapterConfig old = adapterAt("127.0.0.2");
    old.firmwareVersion = "2.38.3";
    simulator::Adapter& adapter = addAdapter(old);
    CKOVSL47Dlg& main = openWindow();
    ASSERT_TRUE(searchDone());
    ASSERT_EQ(main.devices().rowCount(), 1);
    const int connectionsAfterSearch = connectionCount(adapter);

    const std::pair<const char*, QPushButton*> buttons[] = {
        {"Check LED", main.checkLedButton()},
        {"See Settings", main.seeSettingsButton()},
        {"Easy Settings", main.easySettingsButton()},
        {"Custom Settings", main.customSettingsButton()},
        {"Serial Port Settings", main.serialSettingsButton()},
    };
    for (const auto& [name, button] : buttons) {
        main.deviceView()->selectionModel()->clearSelection();
        qsizetype shown = dialogs.messageTexts().size();
        button->click();
        EXPECT_EQ(dialogs.messageTexts().mid(shown), QStringList{text(TextId::SelectAdapter)})
            << name;

        main.devices().selectRow(0);
        shown = dialogs.messageTexts().size();
        button->click();
        EXPECT_EQ(dialogs.messageTexts().mid(shown), QStringList{text(TextId::FirmwareRefused)})
            << name;
        EXPECT_FALSE(main.workerRunning()) << name;
    }
    EXPECT_EQ(connectionCount(adapter), connectionsAfterSearch);
}

TEST_F(MainWindowTest, checkLedBlinksTheSelectedAdapter)
{
    simulator::Adapter& first = addAdapter(adapterAt("127.0.0.2"));
    simulator::Adapter& second = addAdapter(adapterAt("127.0.0.3"));
    CKOVSL47Dlg& main = openWindow();
    ASSERT_TRUE(searchDone());
    ASSERT_EQ(main.devices().rowCount(), 2);
    const int row = main.devices().entries()[0].address == u"127.0.0.3" ? 0 : 1;
    main.devices().selectRow(row);

    main.checkLedButton()->click();
    ASSERT_TRUE(searchDone());

    EXPECT_EQ(second.ledHistory().size(), 6u);
    EXPECT_TRUE(first.ledHistory().empty());
}

// What a person sees in the password prompt when it opens.
struct PromptState
{
    bool empty = false;
    bool masked = false;
    bool hideStringTicked = false;
};

// Answers the real windows as a person would, from inside whichever modal loop runs: each
// step waits for its kind of window, looks at it and closes it.
class ModalAnswers : public QObject
{
public:
    void typePassword(const QString& password) { steps.append(Step{true, password}); }
    void acknowledgeMessage() { steps.append(Step{false, {}}); }

    void start()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { step(); });
        timer.start();
    }
    bool done() const { return steps.isEmpty(); }

    QList<PromptState> prompts;
    QStringList messages;
    QList<QMessageBox::Icon> icons;
    QStringList unexpected; // class names of the windows no step expected

private:
    struct Step
    {
        bool password;
        QString typed;
    };

    void step()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->inherits("waitDialog")) {
            waiting.invalidate();
            return;
        }
        if (!waiting.isValid())
            waiting.start();
        // A window nobody expected is noted and closed, so that a fault ends the test.
        const auto closeUnexpected = [&] {
            if (waiting.elapsed() < 3000)
                return;
            unexpected.append(modal->metaObject()->className());
            static_cast<QDialog*>(modal)->reject();
            waiting.invalidate();
        };
        if (steps.isEmpty())
            return closeUnexpected();
        if (steps.first().password) {
            auto* prompt = qobject_cast<passwordDialog*>(modal);
            if (!prompt)
                return closeUnexpected();
            prompts.append({prompt->field()->text().isEmpty(),
                            prompt->field()->echoMode() == QLineEdit::Password,
                            prompt->hideString()->isChecked()});
            prompt->field()->setText(steps.first().typed);
            prompt->accept();
        } else {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return closeUnexpected();
            messages.append(box->text());
            icons.append(box->icon());
            box->accept();
        }
        steps.removeFirst();
        waiting.invalidate();
    }

    QList<Step> steps;
    QTimer timer;
    QElapsedTimer waiting;
};

TEST_F(MainWindowTest, passwordPromptOpensEmptyAndMaskedAlsoAfterAWrongPassword)
{
    simulator::Adapter& adapter = addAdapter(adapterAt("127.0.0.2"));
    CKOVSL47Dlg& main = openWindow(&connectionThrough(realDialogs()));
    ASSERT_TRUE(searchDone());
    ASSERT_EQ(main.devices().rowCount(), 1);
    main.devices().selectRow(0);
    adapter.setPassword("secret");

    ModalAnswers person;
    person.typePassword(QStringLiteral("wrong"));
    person.acknowledgeMessage();
    person.typePassword(QStringLiteral("secret"));
    person.start();
    main.checkLedButton()->click();
    ASSERT_TRUE(searchDone());
    EXPECT_TRUE(adapter.ledHistory().empty());
    EXPECT_TRUE(selected.password.isEmpty()); // a refused password is not kept

    main.checkLedButton()->click();
    ASSERT_TRUE(searchDone());
    EXPECT_TRUE(person.done());
    EXPECT_TRUE(person.unexpected.isEmpty()) << person.unexpected.join(u' ').toStdString();
    ASSERT_EQ(person.prompts.size(), 2);
    for (const PromptState& prompt : person.prompts) {
        EXPECT_TRUE(prompt.empty);
        EXPECT_TRUE(prompt.masked);
        EXPECT_TRUE(prompt.hideStringTicked);
    }
    EXPECT_EQ(person.messages, QStringList{uiText(TextId::WrongPassword)});
    EXPECT_EQ(adapter.ledHistory().size(), 6u);
    EXPECT_EQ(selected.password, QStringLiteral("secret"));
}

TEST_F(MainWindowTest, searchNamesTheHeartbeatPortHeldByAnotherProgram)
{
    addAdapter(adapterAt("127.0.0.2"));
    HeldUdpPort holder(port);
    ASSERT_TRUE(holder.held);
    ModalAnswers person;
    person.acknowledgeMessage();
    person.start();

    CKOVSL47Dlg& main = openWindow(&connectionThrough(realDialogs()));
    ASSERT_TRUE(searchDone());
    ASSERT_TRUE(processUntil([&] { return person.done(); }, 5000));

    const QString expected = QStringLiteral(
                                 "UDP port %1 is used by another program, so no KOV-SL47 can be "
                                 "found.\nPlease close that program, then search again.")
                                 .arg(port);
    if (TextTable::current().language() == TextLanguage::English) {
        EXPECT_EQ(person.messages, QStringList{expected});
    }
    ASSERT_EQ(person.messages.size(), 1);
    EXPECT_TRUE(person.messages.front().contains(QString::number(port)));
    EXPECT_EQ(person.icons, QList<QMessageBox::Icon>{QMessageBox::Warning});
    EXPECT_TRUE(person.unexpected.isEmpty()) << person.unexpected.join(u' ').toStdString();
    EXPECT_EQ(main.devices().rowCount(), 0);

    // Once the other program has let go, a search finds the adapter without a word.
    holder.release();
    main.rescanButton()->click();
    ASSERT_TRUE(searchDone());
    EXPECT_EQ(main.devices().rowCount(), 1);
    EXPECT_EQ(person.messages.size(), 1);
}

TEST_F(MainWindowTest, aSearchThatStopsAtTheListsSizeSaysSo)
{
    // More senders than the list holds; their command ports refuse at once, so that the search
    // does not take the time of 128 identifications.
    simulator::Faults refused;
    refused.refuseTcp = true;
    for (int host = 2; host <= 131; ++host)
        addAdapter(adapterAt("127.0.1." + std::to_string(host))).setFaults(refused);
    // Let every adapter send its first heartbeat before the search starts.
    start();
    std::this_thread::sleep_for(100ms);

    openWindow();
    ASSERT_TRUE(searchDone());

    const QString expected =
        text(TextId::DeviceListFull).replace(QLatin1String("%d"), QStringLiteral("128"));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{expected});
    if (TextTable::current().language() == TextLanguage::English) {
        EXPECT_TRUE(expected.startsWith(QStringLiteral("The search stopped once 128 KOV-SL47")))
            << expected.toStdString();
    }
}

TEST_F(MainWindowTest, aSearchBelowTheListsSizeSaysNothingOfIt)
{
    for (int host = 2; host <= 4; ++host)
        addAdapter(adapterAt("127.0.0." + std::to_string(host)));
    CKOVSL47Dlg& main = openWindow();
    ASSERT_TRUE(searchDone());

    EXPECT_EQ(main.devices().rowCount(), 3);
    EXPECT_TRUE(dialogs.messageTexts().isEmpty())
        << dialogs.messageTexts().join(u'|').toStdString();
}

TEST(WaitWindowTest, escapeAndCloseDoNothingUntilItsOwnerEndsIt)
{
    WaitWindowTexts texts{QStringLiteral("Title"), QStringLiteral("Text")};
    waitDialog wait(texts);
    int result = -1;
    QTimer::singleShot(0, [&] {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&wait, &escape);
        wait.close();
        EXPECT_TRUE(wait.isVisible());
        wait.finish();
    });
    result = wait.run();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(wait.windowTitle(), QStringLiteral("Title"));
}

TEST(PasswordDialogTest, opensEmptyAndMaskedWithHideStringTicked)
{
    for (int opening = 0; opening < 2; ++opening) {
        passwordDialog prompt;
        EXPECT_TRUE(prompt.field()->text().isEmpty());
        EXPECT_EQ(prompt.field()->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(prompt.hideString()->isChecked());
        prompt.field()->setText(QStringLiteral("typed"));
        prompt.hideString()->setChecked(false);
        EXPECT_EQ(prompt.field()->echoMode(), QLineEdit::Normal);
        prompt.hideString()->setChecked(true);
        EXPECT_EQ(prompt.field()->echoMode(), QLineEdit::Password);
    }
}

TEST(PicturesTest, everyPictureExistsInBothLanguages)
{
    for (const Picture picture :
         {Picture::ConnectionHelp, Picture::DipSwitchOff, Picture::DipSwitchOn}) {
        for (const TextLanguage language : {TextLanguage::English, TextLanguage::Japanese}) {
            QSvgRenderer renderer(picturePath(picture, language));
            EXPECT_TRUE(renderer.isValid()) << picturePath(picture, language).toStdString();
        }
    }
    EXPECT_FALSE(pictureFor(Picture::DipSwitchOn).isNull());
}

// The search that identifies while it listens, as the windows show and order it.

namespace {

// The most connections the adapters held at one moment, each from its accept to the last line
// it received (a connection that received nothing is left out).
int connectionsAtOnce(const std::vector<simulator::Adapter*>& adapters)
{
    std::vector<std::pair<simulator::Clock::time_point, int>> changes;
    for (const simulator::Adapter* adapter : adapters) {
        std::map<int, std::pair<simulator::Clock::time_point, simulator::Clock::time_point>> spans;
        std::map<int, bool> received;
        for (const simulator::TranscriptEntry& entry : adapter->transcript()) {
            if (entry.direction == simulator::Direction::Connected) {
                spans[entry.connection] = {entry.when, entry.when};
            } else if (entry.direction == simulator::Direction::Received) {
                spans[entry.connection].second = entry.when;
                received[entry.connection] = true;
            }
        }
        for (const auto& [number, span] : spans) {
            if (!received[number])
                continue;
            changes.emplace_back(span.first, +1);
            changes.emplace_back(span.second, -1);
        }
    }
    std::sort(changes.begin(), changes.end());
    int open = 0;
    int most = 0;
    for (const auto& [when, change] : changes)
        most = std::max(most, open += change);
    return most;
}

} // namespace

TEST_F(MainWindowTest, waitWindowCountsTheAdaptersIdentifiedOfThoseHeardWhileSearching)
{
    for (int host = 2; host < 8; ++host)
        addAdapter(adapterAt("127.0.0." + std::to_string(host)));
    CKOVSL47Dlg& main = openWindow();
    // The wait window runs a modal loop of its own: a timer looks at it from inside.
    QStringList shown;
    int looksAtWindow = 0;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        const QString status = main.waitWindow().status();
        if (!main.waitWindow().isVisible())
            return;
        ++looksAtWindow;
        if (!status.isEmpty() && (shown.isEmpty() || shown.back() != status))
            shown.append(status);
    });
    look.start(2);
    ASSERT_TRUE(searchDone());

    EXPECT_EQ(main.devices().rowCount(), 6);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.back(), uiText(TextId::SearchIdentifiedOfHeard).arg(6).arg(6));
    EXPECT_EQ(main.waitWindow().status(), shown.back());
    // Each count shown has no more identified than heard.
    const auto counted = [](const QString& line) {
        for (int heard = 0; heard <= 6; ++heard) {
            for (int identified = 0; identified <= heard; ++identified) {
                if (line == uiText(TextId::SearchIdentifiedOfHeard).arg(identified).arg(heard))
                    return true;
            }
        }
        return false;
    };
    for (const QString& line : shown)
        EXPECT_TRUE(counted(line)) << line.toStdString();

    // Another task's wait window shows no count.
    main.deviceView()->selectRow(0);
    shown.clear();
    looksAtWindow = 0;
    main.checkLedButton()->click();
    ASSERT_TRUE(searchDone());
    EXPECT_GT(looksAtWindow, 0);
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
}

TEST_F(MainWindowTest, oneAtATimeOptionIsKeptInTheSettingsAndOrdersTheSearch)
{
    QTemporaryDir settingsFolder;
    ASSERT_TRUE(settingsFolder.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
    QSettings().setValue(QLatin1String(CKOVSL47Dlg::OneAtATimeKey), true);
    for (int host = 2; host < 8; ++host)
        addAdapter(adapterAt("127.0.0." + std::to_string(host)));
    CKOVSL47Dlg& main = openWindow();
    ASSERT_TRUE(searchDone());

    ASSERT_EQ(main.searchOptionsButton()->menu()->actions(),
              QList<QAction*>{main.oneAtATimeAction()});
    EXPECT_FALSE(main.searchOptionsButton()->accessibleName().contains(u'&'));
    EXPECT_TRUE(main.oneAtATimeAction()->isChecked());
    EXPECT_EQ(main.devices().rowCount(), 6);
    EXPECT_EQ(connectionsAtOnce(simulated->adapters()), 1);

    main.oneAtATimeAction()->trigger();
    EXPECT_FALSE(QSettings().value(QLatin1String(CKOVSL47Dlg::OneAtATimeKey)).toBool());
    for (simulator::Adapter* adapter : simulated->adapters())
        adapter->clearHistory();
    main.rescanButton()->click();
    ASSERT_TRUE(searchDone());

    EXPECT_EQ(main.devices().rowCount(), 6);
    EXPECT_GT(connectionsAtOnce(simulated->adapters()), 1);
}
