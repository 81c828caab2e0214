#include "shell/limitedlineedit.h"

#include "support/qtprinting.h"
#include "support/recordingdialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int limit = 5;

// The ways a user puts text into a field.
enum class Entry
{
    Typing,
    PasteShortcut,
    ContextMenuPaste,
    InputMethodCommit,
};

void enter(LimitedLineEdit& field, Entry entry, const QString& text)
{
    switch (entry) {
    case Entry::Typing:
        QTest::keyClicks(&field, text);
        return;
    case Entry::PasteShortcut:
        QApplication::clipboard()->setText(text);
        QTest::keySequence(&field, QKeySequence::Paste);
        return;
    case Entry::ContextMenuPaste: {
        QApplication::clipboard()->setText(text);
        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(1, 1),
                                  field.mapToGlobal(QPoint(1, 1)));
        QApplication::sendEvent(&field, &request);
        QMenu* menu = field.findChild<QMenu*>();
        ASSERT_NE(menu, nullptr);
        const QList<QAction*> entries = menu->actions();
        const auto paste = std::find_if(entries.begin(), entries.end(), [](QAction* action) {
            return action->text().startsWith(QCoreApplication::translate("QLineEdit", "&Paste"));
        });
        ASSERT_TRUE(paste != entries.end());
        (*paste)->trigger();
        menu->close();
        return;
    }
    case Entry::InputMethodCommit: {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(&field, &commit);
        return;
    }
    }
}

struct EntryCase
{
    const char* name;
    Entry entry;
    QString before;          // put in by the program
    int selectionStart = -1; // with selectionLength characters selected; else the cursor at the end
    int selectionLength = 0;
    QString entered;
    QString after;
};

void PrintTo(const EntryCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

const EntryCase entryCases[] = {
    {"typingStopsAtTheLimit", Entry::Typing, u""_s, -1, 0, u"abcdefgh"_s, u"abcde"_s},
    {"typingIntoAFullFieldInsertsNothing", Entry::Typing, u"abcde"_s, -1, 0, u"x"_s, u"abcde"_s},
    {"typingOverASelectionUsesItsRoom", Entry::Typing, u"abcde"_s, 2, 1, u"xy"_s, u"abxde"_s},
    {"pasteIsCutToTheRoomLeft", Entry::PasteShortcut, u"ab"_s, -1, 0, u"cdefgh"_s, u"abcde"_s},
    {"pasteOverASelectionCountsTheFreedRoom", Entry::PasteShortcut, u"abcde"_s, 1, 3, u"12345"_s,
     u"a123e"_s},
    {"pasteNeverSplitsASurrogatePair", Entry::PasteShortcut, u"abcd"_s, -1, 0, u"😀x"_s, u"abcd"_s},
    {"pasteIntoAnOverlongFieldDeletesNothing", Entry::PasteShortcut, u"abcdefgh"_s, 0, 2, u"x"_s,
     u"abcdefgh"_s},
    {"contextMenuPasteIsCut", Entry::ContextMenuPaste, u"ab"_s, -1, 0, u"cdefgh"_s, u"abcde"_s},
    {"inputMethodCommitIsCut", Entry::InputMethodCommit, u"ab"_s, -1, 0, u"cdefgh"_s, u"abcde"_s},
    {"pasteThatFitsIsTakenWhole", Entry::PasteShortcut, u"ab"_s, -1, 0, u"cde"_s, u"abcde"_s},
    // Program text beyond the limit: the user may not make it longer, even when a selection
    // makes some way.
    {"typingIntoAnOverlongFieldInsertsNothing", Entry::Typing, u"abcdefgh"_s, -1, 0, u"x"_s,
     u"abcdefgh"_s},
    {"typingOverASelectionOfAnOverlongFieldInsertsNothing", Entry::Typing, u"abcdefgh"_s, 0, 3,
     u"x"_s, u"abcdefgh"_s},
    {"typingOverASelectionThatBringsAnOverlongFieldBelowTheLimit", Entry::Typing, u"abcdefgh"_s, 0,
     6, u"xyzw"_s, u"xyzgh"_s},
};

class LimitedLineEditEntryTest : public testing::TestWithParam<EntryCase>
{};

} // namespace

TEST_P(LimitedLineEditEntryTest, entryStopsAtTheLimit)
{
    const EntryCase& testCase = GetParam();
    LimitedLineEdit field;
    field.setEntryLimit(limit);
    field.show();
    field.setText(testCase.before);
    if (testCase.selectionStart >= 0)
        field.setSelection(testCase.selectionStart, testCase.selectionLength);

    enter(field, testCase.entry, testCase.entered);

    EXPECT_EQ(field.text(), testCase.after);
}

INSTANTIATE_TEST_SUITE_P(Entries, LimitedLineEditEntryTest, testing::ValuesIn(entryCases),
                         [](const testing::TestParamInfo<EntryCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(LimitedLineEditTest, programTextIsShownWholeAndCanBeShortened)
{
    LimitedLineEdit field;
    field.setEntryLimit(limit);
    field.show();
    field.setText(u"abcdefgh"_s);
    EXPECT_EQ(field.text(), u"abcdefgh"_s);

    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.text(), u"abcdefg"_s);
    field.setCursorPosition(1);
    QTest::keyClick(&field, Qt::Key_Delete);
    EXPECT_EQ(field.text(), u"acdefg"_s);
    QTest::keyClicks(&field, u"x"_s);
    EXPECT_EQ(field.text(), u"acdefg"_s);

    // At the limit still nothing more goes in; below it, up to the limit again.
    QTest::keyClick(&field, Qt::Key_End);
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.text(), u"acdef"_s);
    QTest::keyClicks(&field, u"x"_s);
    EXPECT_EQ(field.text(), u"acdef"_s);
    QTest::keyClick(&field, Qt::Key_Backspace);
    QTest::keyClick(&field, Qt::Key_Backspace);
    QTest::keyClicks(&field, u"xyz"_s);
    EXPECT_EQ(field.text(), u"acdxy"_s);
}

namespace {

// Three fields in an active window, so that the focus can be seen.
class ReportOverlongFieldTest : public testing::Test
{
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        const int limits[] = {5, 3, 4};
        for (const int fieldLimit : limits) {
            auto* field = new LimitedLineEdit(&window);
            field->setEntryLimit(fieldLimit);
            layout->addWidget(field);
            fields.append(field);
        }
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        fields[0]->setFocus();
        ASSERT_TRUE(fields[0]->hasFocus());
    }

    QWidget window;
    QList<LimitedLineEdit*> fields;
    RecordingDialogs dialogs;
};

} // namespace

TEST_F(ReportOverlongFieldTest, reportsTheFirstOverlongFieldAndSelectsIt)
{
    fields[0]->setText(u"abcde"_s); // at its limit, which is allowed
    fields[1]->setText(u"abcd"_s);
    fields[2]->setText(u"abcdefgh"_s);

    EXPECT_TRUE(reportOverlongField(dialogs, fields));

    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages().front().text, u"3 文字以内で入力してください。"_s);
    EXPECT_EQ(dialogs.messages().front().style, MessageStyle::Warning);
    EXPECT_TRUE(fields[1]->hasFocus());
    EXPECT_EQ(fields[1]->selectedText(), u"abcd"_s);
    EXPECT_FALSE(fields[2]->hasSelectedText());
}

TEST_F(ReportOverlongFieldTest, followsTheOrderGiven)
{
    fields[1]->setText(u"abcd"_s);
    fields[2]->setText(u"abcdefgh"_s);

    EXPECT_TRUE(reportOverlongField(dialogs, {fields[2], fields[1]}));

    EXPECT_EQ(dialogs.messageTexts(), QStringList{u"4 文字以内で入力してください。"_s});
    EXPECT_TRUE(fields[2]->hasFocus());
    EXPECT_EQ(fields[2]->selectedText(), u"abcdefgh"_s);
}

TEST_F(ReportOverlongFieldTest, doesNothingWhenEveryFieldFits)
{
    fields[0]->setText(u"abcde"_s);
    fields[1]->setText(u"abc"_s);
    fields[2]->setText(u""_s);
    fields[1]->setCursorPosition(1);

    EXPECT_FALSE(reportOverlongField(dialogs, fields));

    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_TRUE(fields[0]->hasFocus());
    EXPECT_FALSE(fields[1]->hasSelectedText());
}
