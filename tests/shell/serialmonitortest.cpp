#include "shell/serialmonitor.h"

#include "link/dataconnection.h"
#include "shell/uitext.h"
#include "support/mainwindowfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

constexpr const char* Address = "127.0.0.2";

simulator::AdapterConfig loopbackAdapter()
{
    simulator::AdapterConfig config = adapterAt(Address);
    config.serial = simulator::SerialMode::Loopback;
    return config;
}

// The data bytes the adapter received on its last connection.
std::string receivedOnLastConnection(const simulator::Adapter& adapter)
{
    const int last = connectionCount(adapter);
    std::string bytes;
    for (const simulator::TranscriptEntry& entry : adapter.transcript()) {
        if (entry.connection == last && entry.direction == simulator::Direction::Received)
            bytes += entry.bytes;
    }
    return bytes;
}

// The shown lines without their time stamps.
QStringList shownData(const SerialMonitor& monitor)
{
    QStringList lines;
    for (const QString& line : monitor.receivedView()->toPlainText().split(u'\n')) {
        if (!line.isEmpty())
            lines.append(line.section(QStringLiteral("  "), 1));
    }
    return lines;
}

class SerialMonitorTest : public MainWindowFixture
{
protected:
    // The main window with the adapter listed and selected, and its monitor opened from it.
    SerialMonitor& openMonitor()
    {
        CKOVSL47Dlg& main = openWindow();
        EXPECT_TRUE(searchDone());
        main.devices().selectRow(0);
        // Its mnemonic, as the keyboard reaches it.
        main.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
        QTest::keyClick(&main, Qt::Key_M, Qt::AltModifier);
        // A mnemonic clicks its button a moment later, as the button shows itself pressed.
        processUntil([&] { return !main.serialMonitors().isEmpty(); }, 2000);
        if (main.serialMonitors().size() != 1)
            throw std::runtime_error("Alt+M opened no Serial Monitor");
        SerialMonitor& monitor = *main.serialMonitors().front();
        EXPECT_TRUE(settled(monitor));
        return monitor;
    }

    // The opening has ended one way or the other.
    static bool settled(const SerialMonitor& monitor)
    {
        return processUntil([&] { return monitor.state() != SerialMonitor::State::Connecting; });
    }

    static void sendLine(SerialMonitor& monitor, const QString& text, MonitorLineEnd end)
    {
        monitor.lineEndList()->setCurrentIndex(static_cast<int>(end));
        monitor.lineField()->setText(text);
        monitor.sendButton()->click();
    }
};

TEST(DollarSafePiecesTest, keepsThreeDollarsAfterQuietApart)
{
    struct Case
    {
        const char* bytes;
        bool quietBefore;
        QList<QByteArray> pieces;
    };
    const Case cases[] = {
        {"$$$\r\n", true, {"$$", "$\r\n"}},
        {"$$$", false, {"$$$"}}, // right after other data: data itself
        {"a$$$", true, {"a$$$"}},
        {"$$$$$$", true, {"$$", "$$", "$$"}},
        {"$$x$$$", true, {"$$x$$$"}},
        {"hello\r", true, {"hello\r"}},
        {"", true, {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dollarSafePieces(c.bytes, c.quietBefore), c.pieces) << c.bytes;
}

TEST_F(SerialMonitorTest, sendsEachLineEndAndShowsTheEchoWithCounters)
{
    simulator::Adapter& adapter = addAdapter(loopbackAdapter());
    SerialMonitor& monitor = openMonitor();
    ASSERT_EQ(monitor.state(), SerialMonitor::State::Connected);
    EXPECT_EQ(monitor.stateLine()->text(),
              uiText(TextId::MonitorConnected).arg(QStringLiteral("DaVad-UZA-ab (127.0.0.2)")));

    struct Case
    {
        MonitorLineEnd end;
        const char* sent;
        const char* shown;
    };
    const Case cases[] = {
        {MonitorLineEnd::None, "one", "one"},
        {MonitorLineEnd::Cr, "two\r", "two\\r"},
        {MonitorLineEnd::Lf, "three\n", "three\\n"},
        {MonitorLineEnd::CrLf, "four\r\n", "four\\r\\n"},
    };
    std::string allSent;
    for (const Case& c : cases) {
        const QString text = QString::fromLatin1(c.sent).trimmed();
        sendLine(monitor, text, c.end);
        allSent += c.sent;
        EXPECT_TRUE(monitor.lineField()->text().isEmpty());
        ASSERT_TRUE(processUntil([&] {
            return shownData(monitor).join(QString()).endsWith(c.shown);
        })) << c.sent
            << ": " << monitor.receivedView()->toPlainText().toStdString();
        EXPECT_EQ(receivedOnLastConnection(adapter), allSent);
    }
    const QString counts = uiText(TextId::MonitorCounters).arg(allSent.size()).arg(allSent.size());
    EXPECT_EQ(monitor.counterLine()->text(), counts);
    // Each chunk begins with its time of day.
    const QRegularExpression stamped(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  \\S"));
    for (const QString& line : monitor.receivedView()->toPlainText().split(u'\n'))
        EXPECT_TRUE(stamped.match(line).hasMatch()) << line.toStdString();
}

TEST_F(SerialMonitorTest, aLineLongerThanOneSendGoesOutWholeAndComesBack)
{
    simulator::AdapterConfig config = loopbackAdapter();
    config.settings.baudrate = 230400;
    simulator::Adapter& adapter = addAdapter(config);
    SerialMonitor& monitor = openMonitor();
    ASSERT_EQ(monitor.state(), SerialMonitor::State::Connected);

    // Within the adapter's 4096 bytes each way, beyond what one send takes.
    QString text;
    for (int index = 0; index < 3000; ++index)
        text += QChar(u'a' + index % 26);
    sendLine(monitor, text, MonitorLineEnd::Cr);
    const std::string expected = text.toStdString() + "\r";
    ASSERT_TRUE(processUntil([&] { return receivedOnLastConnection(adapter) == expected; }))
        << receivedOnLastConnection(adapter).size() << " bytes arrived";
    const QString counts = uiText(TextId::MonitorCounters).arg(3001).arg(3001);
    ASSERT_TRUE(processUntil([&] { return monitor.counterLine()->text() == counts; }))
        << monitor.counterLine()->text().toStdString();
    EXPECT_TRUE(monitor.sendButton()->isEnabled());
    EXPECT_EQ(adapter.serialOverruns(), 0u);
}

TEST_F(SerialMonitorTest, hexShowsTheSameChunksAndClearAndSaveTakeWhatIsShown)
{
    addAdapter(loopbackAdapter());
    SerialMonitor& monitor = openMonitor();
    ASSERT_EQ(monitor.state(), SerialMonitor::State::Connected);
    sendLine(monitor, QStringLiteral("Hi\\"), MonitorLineEnd::CrLf);
    ASSERT_TRUE(processUntil([&] { return shownData(monitor).contains(u"Hi\\\\\\r\\n"); }))
        << monitor.receivedView()->toPlainText().toStdString();

    monitor.hexSwitch()->setChecked(true);
    EXPECT_TRUE(shownData(monitor).contains(u"48 69 5c 0d 0a"));
    EXPECT_FALSE(shownData(monitor).contains(u"Hi\\\\\\r\\n"));
    monitor.hexSwitch()->setChecked(false);
    EXPECT_TRUE(shownData(monitor).contains(u"Hi\\\\\\r\\n"));

    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString path = directory.filePath(QStringLiteral("monitor.txt"));
    monitor.askSavePath = [&] { return path; };
    monitor.saveButton()->click();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), monitor.receivedView()->toPlainText() + u'\n');
    saved.close();

    monitor.clearButton()->click();
    EXPECT_TRUE(monitor.receivedView()->toPlainText().isEmpty());
    // Cleared chunks stay away when the view is drawn again.
    monitor.hexSwitch()->setChecked(true);
    EXPECT_TRUE(monitor.receivedView()->toPlainText().isEmpty());
    monitor.saveButton()->click();
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().isEmpty());

    monitor.askSavePath = [&] { return directory.filePath(QStringLiteral("missing/monitor.txt")); };
    monitor.saveButton()->click();
    EXPECT_EQ(monitor.noteLine()->text(),
              uiText(TextId::MonitorSaveFailed).arg(directory.filePath("missing/monitor.txt")));
}

TEST_F(SerialMonitorTest, adapterPreambleIsShownMarked)
{
    simulator::AdapterConfig config = loopbackAdapter();
    config.settings.remoteString = "HELLO-DEVICE";
    addAdapter(config);
    SerialMonitor& monitor = openMonitor();
    ASSERT_EQ(monitor.state(), SerialMonitor::State::Connected);
    const QStringList lines = shownData(monitor);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.front().startsWith(uiText(TextId::MonitorAdapterSaid).arg(QString())));
    EXPECT_TRUE(lines.front().contains(u"HELLO-DEVICE")) << lines.front().toStdString();
    // What the adapter said on opening is not serial data.
    EXPECT_EQ(monitor.counterLine()->text(), uiText(TextId::MonitorCounters).arg(0).arg(0));
}

TEST_F(SerialMonitorTest, closingTheWindowReleasesTheDataConnection)
{
    struct Case
    {
        const char* way;
        std::function<void(SerialMonitor&)> close;
    };
    const Case cases[] = {
        {"Close", [](SerialMonitor& monitor) { monitor.closeButton()->click(); }},
        {"Escape",
         [](SerialMonitor& monitor) {
             monitor.activateWindow();
             EXPECT_TRUE(QTest::qWaitForWindowActive(&monitor));
             QTest::keyClick(monitor.lineField(), Qt::Key_Escape);
         }},
    };
    simulator::Adapter& adapter = addAdapter(loopbackAdapter());
    CKOVSL47Dlg& main = openWindow();
    ASSERT_TRUE(searchDone());
    main.devices().selectRow(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        main.openSerialMonitor();
        ASSERT_EQ(main.serialMonitors().size(), 1);
        SerialMonitor& monitor = *main.serialMonitors().front();
        ASSERT_TRUE(settled(monitor));
        ASSERT_EQ(monitor.state(), SerialMonitor::State::Connected);
        const int connections = connectionCount(adapter);

        c.close(monitor);
        // The adapter sees the close while this thread runs the window's events.
        ASSERT_TRUE(processUntil(
            [&] {
                const std::vector<simulator::TranscriptEntry> seen = adapter.transcript();
                return !seen.empty() && seen.back().direction == simulator::Direction::Closed &&
                       seen.back().connection == connections;
            },
            3000));
        EXPECT_TRUE(processUntil([&] { return main.serialMonitors().isEmpty(); }, 3000));
    }

    // The adapter takes a data client again: the next one gets through and is carried.
    DataConnection next(connection());
    ASSERT_EQ(next.open(QString::fromLatin1(Address), true), Link::Success);
    ASSERT_EQ(next.send("again\r"), Link::Success);
    QByteArray echoed;
    while (echoed.size() < 6 && next.receive(milliseconds(2000), echoed) == Link::Success) {
    }
    EXPECT_EQ(echoed, "again\r");
}

TEST_F(SerialMonitorTest, connectionDroppedByTheAdapterIsShownAndSendingStops)
{
    simulator::Adapter& adapter = addAdapter(loopbackAdapter());
    SerialMonitor& monitor = openMonitor();
    ASSERT_EQ(monitor.state(), SerialMonitor::State::Connected);
    simulator::Faults faults;
    faults.dropDataAfterBytes = 2;
    adapter.setFaults(faults);

    sendLine(monitor, QStringLiteral("hello"), MonitorLineEnd::Cr);
    ASSERT_TRUE(
        processUntil([&] { return monitor.state() == SerialMonitor::State::ClosedByAdapter; }));
    EXPECT_EQ(monitor.stateLine()->text(), uiText(TextId::MonitorClosedByAdapter));
    EXPECT_FALSE(monitor.sendButton()->isEnabled());
    EXPECT_FALSE(monitor.lineField()->isEnabled());
}

TEST_F(SerialMonitorTest, openingThatFailsSaysWhyInTheStateLine)
{
    struct Case
    {
        const char* address;
        std::function<void(simulator::Adapter&)> before;
        std::optional<QString> password;
        SerialMonitor::State state;
        TextId shown;
    };
    const Case cases[] = {
        {"127.0.0.2",
         [](simulator::Adapter& adapter) {
             simulator::Faults faults;
             faults.refuseTcp = true;
             adapter.setFaults(faults);
         },
         std::nullopt, SerialMonitor::State::Unreachable, TextId::MonitorUnreachable},
        {"127.0.0.3", [](simulator::Adapter& adapter) { adapter.setPassword("secret"); },
         QStringLiteral("guess"), SerialMonitor::State::PasswordRejected,
         TextId::MonitorPasswordRejected},
        {"127.0.0.4", [](simulator::Adapter& adapter) { adapter.setPassword("secret"); },
         // The prompt cancelled: an empty password, which the adapter refuses as well.
         std::nullopt, SerialMonitor::State::PasswordRejected, TextId::MonitorPasswordRejected},
    };
    std::vector<simulator::Adapter*> adapters;
    for (const Case& c : cases) {
        simulator::AdapterConfig config = loopbackAdapter();
        config.ownAddress = c.address;
        config.mac = std::string("02:4b:4f:00:00:0") + c.address[8];
        adapters.push_back(&addAdapter(config));
    }
    CKOVSL47Dlg& main = openWindow();
    ASSERT_TRUE(searchDone());
    ASSERT_EQ(main.devices().rowCount(), 3);
    // Listed unlocked; the faults and passwords come once the search has named them.
    for (std::size_t index = 0; index < adapters.size(); ++index)
        cases[index].before(*adapters[index]);
    for (int row = 0; row < 3; ++row) {
        main.devices().selectRow(row);
        const QString address = main.selectedRowText(DeviceList::AddressColumn);
        const auto c = std::find_if(std::begin(cases), std::end(cases),
                                    [&](const Case& one) { return address == one.address; });
        ASSERT_NE(c, std::end(cases)) << address.toStdString();
        SCOPED_TRACE(c->address);
        if (c->password)
            dialogs.answerPasswordWith(*c->password);
        main.openSerialMonitor();
        SerialMonitor& monitor = *main.serialMonitors().back();
        ASSERT_EQ(monitor.address(), address);
        ASSERT_TRUE(settled(monitor));
        EXPECT_EQ(monitor.state(), c->state);
        EXPECT_TRUE(monitor.stateLine()->text().startsWith(uiText(c->shown).section(u'%', 0, 0)))
            << monitor.stateLine()->text().toStdString();
        EXPECT_FALSE(monitor.sendButton()->isEnabled());
    }
}

TEST_F(SerialMonitorTest, busyAdapterIsSaidSoAndTheRightPasswordConnects)
{
    simulator::Adapter& adapter = addAdapter(loopbackAdapter());
    CKOVSL47Dlg& main = openWindow();
    ASSERT_TRUE(searchDone());
    adapter.setPassword("secret");
    dialogs.answerPasswordWith(QStringLiteral("secret"));
    main.devices().selectRow(0);
    {
        // Another client holds the data connection.
        ModuleConnection& holder = connectionThrough(dialogs);
        DataConnection other(holder);
        ASSERT_EQ(other.open(QString::fromLatin1(Address)), Link::Success);
        main.openSerialMonitor();
        SerialMonitor& busy = *main.serialMonitors().front();
        ASSERT_TRUE(settled(busy));
        EXPECT_EQ(busy.state(), SerialMonitor::State::Busy);
        EXPECT_EQ(busy.stateLine()->text(), uiText(TextId::MonitorBusy));
        busy.close();
        ASSERT_TRUE(processUntil([&] { return main.serialMonitors().isEmpty(); }));
    }
    main.openSerialMonitor();
    SerialMonitor& monitor = *main.serialMonitors().front();
    ASSERT_TRUE(settled(monitor));
    EXPECT_EQ(monitor.state(), SerialMonitor::State::Connected);
    EXPECT_EQ(dialogs.passwordPrompts(), 1); // the password given once serves both
}

TEST_F(SerialMonitorTest, dollarsAfterQuietGoApartWithAWarning)
{
    simulator::Adapter& adapter = addAdapter(loopbackAdapter());
    SerialMonitor& monitor = openMonitor();
    ASSERT_EQ(monitor.state(), SerialMonitor::State::Connected);

    sendLine(monitor, QStringLiteral("$$$"), MonitorLineEnd::None);
    EXPECT_EQ(monitor.noteLine()->text(), uiText(TextId::MonitorDollarsApart));
    ASSERT_TRUE(processUntil([&] { return receivedOnLastConnection(adapter) == "$$$"; }));
    // Still in data mode: what follows comes back as data.
    sendLine(monitor, QStringLiteral("after"), MonitorLineEnd::Cr);
    EXPECT_TRUE(monitor.noteLine()->text().isEmpty());
    ASSERT_TRUE(processUntil([&] {
        return shownData(monitor).join(QString()).endsWith(u"$$$after\\r");
    })) << monitor.receivedView()->toPlainText().toStdString();
    // The search's own connections entered command mode; the monitor's never did.
    for (const simulator::ReceivedLine& line : adapter.receivedLines())
        EXPECT_FALSE(line.connection == connectionCount(adapter) && line.text == "$$$");
}

} // namespace
