#pragma once

#include <QClipboard>
#include <QLineEdit>
#include <QList>
#include <limits>

class WindowDialogs;

// A field that takes no more than its entry limit from the user, typed, pasted or committed by
// an input method; what does not fit is left out, and a drop that does not fit whole is refused.
// Unlike QLineEdit's maximum length the limit leaves the program's own setText() alone: a value
// read from an adapter is shown whole even when it is longer, and the user can still delete in it
// and edit it, but not make it longer while it is at or above the limit.
class LimitedLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit LimitedLineEdit(QWidget* parent = nullptr);

    void setEntryLimit(int limit);
    int entryLimit() const { return limit; }

    // With Qt::WA_InputMethodEnabled off the field takes direct keys only.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // How many code units may still come in when `replaced` of them make way.
    qsizetype room(qsizetype replaced) const;
    // The start of `input` that fits in `available` code units, never splitting a surrogate pair.
    static QString fitting(const QString& input, qsizetype available);
    void pasteWithinLimit(QClipboard::Mode mode);

    int limit = std::numeric_limits<int>::max();
};

// For the first field, in the given order, that holds more than its entry limit: shows the
// length message with a warning icon, then gives that field the focus with its whole text
// selected. True when a field was reported.
bool reportOverlongField(WindowDialogs& dialogs, const QList<LimitedLineEdit*>& fields);
