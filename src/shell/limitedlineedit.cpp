#include "shell/limitedlineedit.h"

#include "settings/inputchecks.h"
#include "shell/windowdialogs.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The paste entry of QLineEdit's own menu: named in newer Qt, known by its text before that.
QAction* pasteEntry(const QMenu& menu)
{
    const QString text = QCoreApplication::translate("QLineEdit", "&Paste");
    const QList<QAction*> actions = menu.actions();
    const auto found = std::find_if(actions.begin(), actions.end(), [&text](QAction* action) {
        return action->objectName() == "edit-paste"_L1 ||
               action->text().section(u'\t', 0, 0) == text;
    });
    return found == actions.end() ? nullptr : *found;
}

} // namespace

LimitedLineEdit::LimitedLineEdit(QWidget* parent) : QLineEdit(parent) {}

void LimitedLineEdit::setEntryLimit(int newLimit)
{
    limit = std::max(newLimit, 0);
}

qsizetype LimitedLineEdit::room(qsizetype replaced) const
{
    return std::max<qsizetype>(limit - (text().size() - replaced), 0);
}

QString LimitedLineEdit::fitting(const QString& input, qsizetype available)
{
    if (input.size() <= available)
        return input;
    if (available > 0 && input.at(available - 1).isHighSurrogate())
        --available;
    return input.left(available);
}

void LimitedLineEdit::pasteWithinLimit(QClipboard::Mode mode)
{
    const QString fits = fitting(QGuiApplication::clipboard()->text(mode), room(selectionLength()));
    // When nothing fits the selection stays: a paste never only deletes.
    if (!fits.isEmpty())
        insert(fits);
}

void LimitedLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (isReadOnly()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        // Ctrl+Shift+Insert pastes the mouse selection where the platform has one, as in QLineEdit.
        const bool selection = QGuiApplication::clipboard()->supportsSelection() &&
                               event->key() == Qt::Key_Insert &&
                               event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
        pasteWithinLimit(selection ? QClipboard::Selection : QClipboard::Clipboard);
        event->accept();
        return;
    }
    // The key still reaches QLineEdit, which matches its shortcuts by key and modifiers, but with
    // no more text than fits, so a full field types nothing.
    const QString typed = fitting(event->text(), room(selectionLength()));
    if (typed.size() == event->text().size()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    QKeyEvent shortened(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                        event->nativeVirtualKey(), event->nativeModifiers(), typed,
                        event->isAutoRepeat(), event->count(), event->device());
    QLineEdit::keyPressEvent(&shortened);
    event->setAccepted(shortened.isAccepted());
}

QVariant LimitedLineEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // A field for direct keys only tells the platform that no input method may compose for it.
    if (query == Qt::ImEnabled && !testAttribute(Qt::WA_InputMethodEnabled))
        return false;
    return QLineEdit::inputMethodQuery(query);
}

void LimitedLineEdit::inputMethodEvent(QInputMethodEvent* event)
{
    if (!testAttribute(Qt::WA_InputMethodEnabled)) {
        event->ignore();
        return;
    }
    const QString commit = event->commitString();
    const QString fits =
        fitting(commit, room(selectionLength() + std::max(event->replacementLength(), 0)));
    if (isReadOnly() || fits.size() == commit.size()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent shortened(event->preeditString(), event->attributes());
    shortened.setCommitString(fits, event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&shortened);
    event->setAccepted(shortened.isAccepted());
}

void LimitedLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    // The middle button pastes the mouse selection where the platform has one.
    if (!isReadOnly() && event->button() == Qt::MiddleButton &&
        QGuiApplication::clipboard()->supportsSelection()) {
        deselect();
        pasteWithinLimit(QClipboard::Selection);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void LimitedLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    if (!menu)
        return;
    if (QAction* paste = pasteEntry(*menu)) {
        paste->disconnect(this);
        connect(paste, &QAction::triggered, this,
                [this] { pasteWithinLimit(QClipboard::Clipboard); });
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// A drop replaces nothing, and a cut drop could still make its source delete the whole dragged
// text; so only text that fits whole is taken.
void LimitedLineEdit::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
}

void LimitedLineEdit::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->text().size() > room(0)) {
        event->ignore();
        return;
    }
    QLineEdit::dragMoveEvent(event);
}

void LimitedLineEdit::dropEvent(QDropEvent* event)
{
    if (event->mimeData()->text().size() > room(0)) {
        event->ignore();
        return;
    }
    QLineEdit::dropEvent(event);
}

bool reportOverlongField(WindowDialogs& dialogs, const QList<LimitedLineEdit*>& fields)
{
    const auto overlong = std::find_if(fields.begin(), fields.end(), [](LimitedLineEdit* field) {
        return field->text().size() > field->entryLimit();
    });
    if (overlong == fields.end())
        return false;
    LimitedLineEdit* field = *overlong;
    dialogs.showMessage(entryTooLongMessage(field->entryLimit()), MessageStyle::Warning);
    // After the message box, which took the focus while it was open.
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    return true;
}
