#include "shell/serialmonitor.h"

#include "link/timing.h"
#include "shell/taborder.h"
#include "shell/uitext.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <poll.h>

QList<QByteArray> dollarSafePieces(const QByteArray& bytes, bool quietBefore)
{
    QList<QByteArray> pieces{QByteArray()};
    int dollars = 0; // "$" since quiet, as the start of "$$$"
    for (const char byte : bytes) {
        QByteArray& piece = pieces.back();
        if (byte != '$') {
            dollars = 0;
        } else if (dollars == 0) {
            // After a pause of its own a piece starts after quiet.
            if (piece.isEmpty() && (pieces.size() > 1 || quietBefore))
                dollars = 1;
        } else if (dollars == 1) {
            dollars = 2;
        } else {
            pieces.append(QByteArray());
            dollars = 1;
        }
        pieces.back() += byte;
    }
    return pieces;
}

namespace {

const QByteArray& lineEndBytes(MonitorLineEnd end)
{
    static const QByteArray ends[] = {{}, "\r", "\n", "\r\n"};
    return ends[static_cast<int>(end)];
}

} // namespace

SerialMonitor::SerialMonitor(ApplicationContext& context, const QString& address,
                             const QString& name, QWidget* parent)
    : QWidget(parent, Qt::Window), context(context), adapterAddress(address), adapterName(name),
      data(context.connection), pieceTimer(new QTimer(this)), stateLabel(new QLabel(this)),
      counters(new QLabel(this)), note(new QLabel(this)), view(new QPlainTextEdit(this)),
      hex(new QCheckBox(uiText(TextId::MonitorHex), this)), line(new QLineEdit(this)),
      lineEnd(new QComboBox(this)), send(new QPushButton(uiText(TextId::MonitorSend), this)),
      clear(new QPushButton(uiText(TextId::MonitorClear), this)),
      save(new QPushButton(uiText(TextId::MonitorSave), this)),
      closePush(new QPushButton(uiText(TextId::MonitorClose), this))
{
    setWindowTitle(QStringLiteral("%1 - %2").arg(uiText(TextId::MonitorTitle), adapterName));
    askSavePath = [this] { return QFileDialog::getSaveFileName(this, save->text().remove(u'&')); };

    // Read out as its text, described as what it is.
    stateLabel->setAccessibleDescription(uiText(TextId::MonitorStateName));
    stateLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    note->setWordWrap(true);

    auto* viewLabel = new QLabel(uiText(TextId::MonitorReceived), this);
    viewLabel->setBuddy(view);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setMaximumBlockCount(MaxChunks);
    view->setFont(QFont(QStringLiteral("monospace")));
    view->setAccessibleName(viewLabel->text().remove(u'&'));
    hex->setAccessibleName(hex->text().remove(u'&'));

    auto* lineLabel = new QLabel(uiText(TextId::MonitorLine), this);
    lineLabel->setBuddy(line);
    line->setAccessibleName(lineLabel->text().remove(u'&'));
    auto* endLabel = new QLabel(uiText(TextId::MonitorLineEnd), this);
    endLabel->setBuddy(lineEnd);
    for (const TextId end : {TextId::MonitorLineEndNone, TextId::MonitorLineEndCr,
                             TextId::MonitorLineEndLf, TextId::MonitorLineEndCrLf})
        lineEnd->addItem(uiText(end));
    lineEnd->setCurrentIndex(static_cast<int>(MonitorLineEnd::CrLf));
    // A list is read out as its current entry, described by its caption.
    lineEnd->setAccessibleDescription(endLabel->text().remove(u'&'));
    for (QPushButton* button : {send, clear, save, closePush}) {
        button->setAccessibleName(button->text().remove(u'&'));
        button->setAutoDefault(false);
    }

    auto* top = new QHBoxLayout;
    top->addWidget(stateLabel, 1);
    top->addWidget(counters);
    auto* viewHeading = new QHBoxLayout;
    viewHeading->addWidget(viewLabel);
    viewHeading->addStretch();
    viewHeading->addWidget(hex);
    auto* sendRow = new QHBoxLayout;
    sendRow->addWidget(lineLabel);
    sendRow->addWidget(line, 1);
    sendRow->addWidget(endLabel);
    sendRow->addWidget(lineEnd);
    sendRow->addWidget(send);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(clear);
    buttons->addWidget(save);
    buttons->addStretch();
    buttons->addWidget(closePush);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(note);
    layout->addLayout(viewHeading);
    layout->addWidget(view, 1);
    layout->addLayout(sendRow);
    layout->addLayout(buttons);
    setTabOrderChain({hex, view, line, lineEnd, send, clear, save, closePush});
    resize(640, 420);

    pieceTimer->setSingleShot(true);
    connect(pieceTimer, &QTimer::timeout, this, &SerialMonitor::sendNextPiece);
    connect(hex, &QCheckBox::toggled, this, &SerialMonitor::renderAll);
    connect(send, &QPushButton::clicked, this, &SerialMonitor::onSend);
    connect(line, &QLineEdit::returnPressed, this, &SerialMonitor::onSend);
    connect(clear, &QPushButton::clicked, this, &SerialMonitor::onClear);
    connect(save, &QPushButton::clicked, this, &SerialMonitor::onSave);
    connect(closePush, &QPushButton::clicked, this, &QWidget::close);
    // Escape ends the monitor as it ends the program's other windows.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QWidget::close);
    connect(&context.tasks, &TaskRunner::finished, this, [this] {
        if (opening)
            openingFinished();
        else if (!openingStarted && isVisible())
            startOpening();
    });

    setState(State::Connecting);
    updateCounters();
}

SerialMonitor::~SerialMonitor()
{
    stopWatching();
    data.close();
}

void SerialMonitor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!openingStarted)
        startOpening();
}

void SerialMonitor::startOpening()
{
    // Another adapter task holds the command connection: the opening follows once it ends.
    if (context.tasks.running())
        return;
    opening = true;
    openingStarted = true;
    if (!context.tasks.start([this] { openResult = data.open(adapterAddress); })) {
        opening = false;
        openingStarted = false;
    }
}

void SerialMonitor::openingFinished()
{
    opening = false;
    if (closeWhenOpened) {
        data.close();
        close();
        return;
    }
    if (openResult != Link::Success) {
        const OpenFailure failure = data.lastOpenFailure();
        if (failure == OpenFailure::PasswordRejected)
            setState(State::PasswordRejected);
        else if (failure == OpenFailure::Busy)
            setState(State::Busy);
        else if (failure == OpenFailure::Connect)
            setState(State::Unreachable);
        else
            setState(State::Failed);
        return;
    }
    if (!data.preamble().isEmpty()) {
        chunks.append({QDateTime::currentDateTime(), data.preamble(), true});
        view->appendPlainText(rendered(chunks.back()));
    }
    notifier = new QSocketNotifier(data.descriptor(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SerialMonitor::readable);
    setState(State::Connected);
    line->setFocus();
}

void SerialMonitor::readable()
{
    QByteArray bytes;
    const LinkResult result = data.receive(milliseconds(0), bytes);
    if (result == Link::Timeout)
        return;
    if (result != Link::Success) {
        // The connection has closed its socket: the notifier must not watch it any more.
        stopWatching();
        setState(result == Link::PeerClosed ? State::ClosedByAdapter : State::Lost);
        return;
    }
    chunks.append({QDateTime::currentDateTime(), bytes, false});
    // The view keeps as many lines as chunks are kept; the oldest go first.
    if (chunks.size() > MaxChunks)
        chunks.removeFirst();
    view->appendPlainText(rendered(chunks.back()));
    updateCounters();
    emit changed();
}

void SerialMonitor::stopWatching()
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier->deleteLater();
    notifier = nullptr;
}

void SerialMonitor::onSend()
{
    if (currentState != State::Connected || !pendingPieces.isEmpty())
        return;
    const std::optional<QByteArray> encoded = context.connection.charset().encode(line->text());
    if (!encoded) {
        note->setText(uiText(TextId::MonitorUnencodable));
        return;
    }
    const QByteArray bytes =
        *encoded + lineEndBytes(static_cast<MonitorLineEnd>(lineEnd->currentIndex()));
    if (bytes.isEmpty())
        return;
    const bool quiet = !sinceLastSend.isValid() ||
                       sinceLastSend.elapsed() >= std::chrono::milliseconds(DataModeGuard).count();
    pendingPieces = dollarSafePieces(bytes, quiet);
    if (pendingPieces.size() > 1)
        note->setText(uiText(TextId::MonitorDollarsApart));
    else
        note->clear();
    line->clear();
    sendNextPiece();
}

void SerialMonitor::sendNextPiece()
{
    if (pendingPieces.isEmpty() || currentState != State::Connected)
        return;
    // A part this small always fits once the socket reports room, so the send never waits on
    // this thread; an adapter that stops taking data leaves the socket full.
    pollfd room{data.descriptor(), POLLOUT, 0};
    if (::poll(&room, 1, 0) <= 0 || (room.revents & POLLOUT) == 0) {
        if (!waitingForRoom.isValid())
            waitingForRoom.start();
        if (waitingForRoom.elapsed() >= context.connection.timing().replyWait.count()) {
            waitingForRoom.invalidate();
            pendingPieces.clear();
            note->setText(uiText(TextId::MonitorSendFailed));
            updateControls();
            return;
        }
        pieceTimer->start(RoomRetry);
        return;
    }
    waitingForRoom.invalidate();
    QByteArray& piece = pendingPieces.first();
    const QByteArray part = piece.left(PartBytes);
    piece.remove(0, part.size());
    const bool pieceDone = piece.isEmpty();
    if (pieceDone)
        pendingPieces.removeFirst();
    const LinkResult result = data.send(part);
    sinceLastSend.start();
    updateCounters();
    if (result != Link::Success) {
        pendingPieces.clear();
        if (!data.isOpen()) {
            stopWatching();
            setState(State::Lost);
        } else {
            note->setText(uiText(TextId::MonitorSendFailed));
            updateControls();
        }
        return;
    }
    // The rest of a piece follows at once; the next piece after the spacing of "$".
    if (!pendingPieces.isEmpty())
        pieceTimer->start(pieceDone ? DollarSpacing : milliseconds(0));
    updateControls();
}

void SerialMonitor::onClear()
{
    chunks.clear();
    view->clear();
}

bool SerialMonitor::saveTo(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QString text = view->toPlainText();
    if (!text.isEmpty())
        text += u'\n';
    const QByteArray bytes = text.toUtf8();
    return file.write(bytes) == bytes.size() && file.flush();
}

void SerialMonitor::onSave()
{
    const QString path = askSavePath();
    if (path.isEmpty())
        return;
    if (saveTo(path))
        note->clear();
    else
        note->setText(uiText(TextId::MonitorSaveFailed).arg(path));
}

QString SerialMonitor::rendered(const Chunk& chunk) const
{
    QString shown =
        hex->isChecked() ? QString::fromLatin1(chunk.bytes.toHex(' ')) : readableBytes(chunk.bytes);
    if (chunk.preamble)
        shown = uiText(TextId::MonitorAdapterSaid).arg(shown);
    return QStringLiteral("%1  %2").arg(chunk.when.toString(QStringLiteral("HH:mm:ss.zzz")), shown);
}

void SerialMonitor::renderAll()
{
    QStringList lines;
    lines.reserve(chunks.size());
    for (const Chunk& chunk : chunks)
        lines.append(rendered(chunk));
    view->setPlainText(lines.join(u'\n'));
}

void SerialMonitor::setState(State state)
{
    currentState = state;
    const QString adapter = QStringLiteral("%1 (%2)").arg(adapterName, adapterAddress);
    switch (state) {
    case State::Connecting:
        stateLabel->setText(uiText(TextId::MonitorConnecting).arg(adapter));
        break;
    case State::Connected:
        stateLabel->setText(uiText(TextId::MonitorConnected).arg(adapter));
        break;
    case State::ClosedByAdapter:
        stateLabel->setText(uiText(TextId::MonitorClosedByAdapter));
        break;
    case State::Lost:
        stateLabel->setText(uiText(TextId::MonitorLost));
        break;
    case State::Busy:
        stateLabel->setText(uiText(TextId::MonitorBusy));
        break;
    case State::Unreachable:
        stateLabel->setText(uiText(TextId::MonitorUnreachable).arg(adapter));
        break;
    case State::PasswordRejected:
        stateLabel->setText(uiText(TextId::MonitorPasswordRejected));
        break;
    case State::Failed:
        stateLabel->setText(uiText(TextId::MonitorFailed));
        break;
    }
    updateControls();
    emit changed();
}

void SerialMonitor::updateControls()
{
    const bool connected = currentState == State::Connected;
    send->setEnabled(connected && pendingPieces.isEmpty());
    line->setEnabled(connected);
}

void SerialMonitor::updateCounters()
{
    counters->setText(
        uiText(TextId::MonitorCounters).arg(data.bytesSent()).arg(data.bytesReceived()));
}

void SerialMonitor::closeEvent(QCloseEvent* event)
{
    // The opening task uses the connection: the window goes out of sight now and ends with it.
    if (opening) {
        closeWhenOpened = true;
        hide();
        event->ignore();
        return;
    }
    pieceTimer->stop();
    pendingPieces.clear();
    stopWatching();
    data.close();
    QWidget::closeEvent(event);
}
