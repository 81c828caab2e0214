#include "shell/ckovsl47app.h"
#include "shell/serialdialog.h"
#include "support/settingswindowfixture.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <gtest/gtest.h>
#include <ostream>

// Failed expectations show sizes as width x height. Global, so that the printer finds it by the
// argument's namespace.
static void PrintTo(const QSize& size, std::ostream* out)
{
    *out << size.width() << 'x' << size.height();
}

namespace {

// Two icons look the same when they have the same sizes and draw the same pixels in each.
bool sameIcon(const QIcon& shown, const QIcon& expected)
{
    if (shown.availableSizes() != expected.availableSizes())
        return false;
    for (const QSize& size : expected.availableSizes()) {
        if (shown.pixmap(size).toImage() != expected.pixmap(size).toImage())
            return false;
    }
    return true;
}

// The application as the start-up leaves it for the desktop; the next tests get it back plain.
class ApplicationIconTest : public SettingsWindowFixture
{
protected:
    ApplicationIconTest() { CKOVSL47App::identifyToDesktop(); }
    ~ApplicationIconTest() override
    {
        QApplication::setWindowIcon(QIcon());
        QApplication::setDesktopFileName(QString());
    }
};

TEST_F(ApplicationIconTest, applicationIconIsDrawnInEveryThemeSize)
{
    const QIcon icon = QApplication::windowIcon();
    const QList<QSize> sizes{{16, 16}, {24, 24},   {32, 32},  {48, 48},
                             {64, 64}, {128, 128}, {256, 256}};

    ASSERT_EQ(icon.availableSizes(), sizes);
    for (const QSize& size : sizes) {
        const QImage drawn = icon.pixmap(size).toImage();
        ASSERT_EQ(drawn.size(), size);
        // A rounded tile: clear at the corners, solid in the middle.
        EXPECT_LT(qAlpha(drawn.pixel(0, 0)), 64) << size.width();
        EXPECT_EQ(qAlpha(drawn.pixel(size.width() / 2, size.height() / 2)), 255) << size.width();
    }
}

TEST_F(ApplicationIconTest, mainWindowAndSettingsWindowCarryTheApplicationIcon)
{
    simulator::Adapter* adapter = nullptr;
    CKOVSL47Dlg& main = openWithAdapter(adapter);
    const QIcon expected = CKOVSL47App::applicationIcon();
    bool settingsWindowSeen = false;
    bool settingsWindowIconSame = false;

    ModalScript script;
    script.then([&] {
        auto* serial = openWindowOf<serialDialog>();
        if (!serial || !idle())
            return false;
        settingsWindowSeen = true;
        settingsWindowIconSame = sameIcon(serial->windowIcon(), expected);
        serial->cancelButton()->click();
        return true;
    });
    script.runDuring([&] { main.serialSettingsButton()->click(); });

    EXPECT_TRUE(script.finished());
    EXPECT_FALSE(expected.isNull());
    EXPECT_TRUE(sameIcon(main.windowIcon(), expected));
    EXPECT_TRUE(settingsWindowSeen);
    EXPECT_TRUE(settingsWindowIconSame);
}

} // namespace
