#pragma once

#include "link/dataconnection.h"
#include "shell/applicationcontext.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSocketNotifier;
class QTimer;

// The line ends the monitor can put after a line, in the order of its list.
enum class MonitorLineEnd
{
    None,
    Cr,
    Lf,
    CrLf
};

// Splits bytes to send into pieces so that no "$$$" reaches the module after its guard time of
// quiet, which would switch it to command mode: the third "$" of such a run starts a piece of its
// own, to be sent DollarSpacing after the one before it. quietBefore: nothing was sent within the
// guard time. The first piece goes at once.
QList<QByteArray> dollarSafePieces(const QByteArray& bytes, bool quietBefore);

// "Serial Monitor": the data connection to one adapter in a window of its own, beside the main
// window. It shows what the adapter's serial port sends, each chunk with its time, as text or hex,
// and sends a typed line with the line end chosen. The opening (greeting, password) runs as a task
// of the application's runner; after it the socket is watched on this thread, and a send hands
// over only what the socket has room for at once. Closing the window closes the connection.
class SerialMonitor : public QWidget
{
    Q_OBJECT

public:
    enum class State
    {
        Connecting,
        Connected,
        ClosedByAdapter,
        Lost,
        Busy,
        Unreachable,
        PasswordRejected,
        Failed,
    };

    SerialMonitor(ApplicationContext& context, const QString& address, const QString& name,
                  QWidget* parent = nullptr);
    ~SerialMonitor() override;

    State state() const { return currentState; }
    const QString& address() const { return adapterAddress; }
    // Writes the text shown, as UTF-8; false when the file cannot be written.
    bool saveTo(const QString& path) const;
    // Where Save to file writes; empty when the user chose nothing. Tests replace it.
    std::function<QString()> askSavePath;

    QPlainTextEdit* receivedView() const { return view; }
    QCheckBox* hexSwitch() const { return hex; }
    QLineEdit* lineField() const { return line; }
    QComboBox* lineEndList() const { return lineEnd; }
    QPushButton* sendButton() const { return send; }
    QPushButton* clearButton() const { return clear; }
    QPushButton* saveButton() const { return save; }
    QPushButton* closeButton() const { return closePush; }
    QLabel* stateLine() const { return stateLabel; }
    QLabel* counterLine() const { return counters; }
    QLabel* noteLine() const { return note; }

signals:
    // The adapter's bytes shown, or the state changed; for whoever waits on the window.
    void changed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    static constexpr int MaxChunks = 100000;
    // The most one send takes, and how often a full socket is looked at again.
    static constexpr qsizetype PartBytes = 1024;
    static constexpr milliseconds RoomRetry{20};

    struct Chunk
    {
        QDateTime when;
        QByteArray bytes;
        bool preamble = false; // what the adapter said on opening, before the data
    };

    void startOpening();
    void openingFinished();
    void readable();
    void onSend();
    void sendNextPiece();
    void onSave();
    void onClear();
    void setState(State state);
    void stopWatching();
    void updateControls();
    void updateCounters();
    QString rendered(const Chunk& chunk) const;
    void renderAll();

    ApplicationContext& context;
    const QString adapterAddress;
    const QString adapterName;
    DataConnection data;
    // What the opening task leaves for the window; read once the runner has joined it.
    LinkResult openResult = Link::Success;
    bool opening = false;
    bool openingStarted = false;
    bool closeWhenOpened = false;
    State currentState = State::Connecting;
    QSocketNotifier* notifier = nullptr;
    QList<Chunk> chunks;
    QList<QByteArray> pendingPieces;
    QTimer* pieceTimer;
    QElapsedTimer sinceLastSend;
    QElapsedTimer waitingForRoom; // since the socket was first found full

    QLabel* stateLabel;
    QLabel* counters;
    QLabel* note;
    QPlainTextEdit* view;
    QCheckBox* hex;
    QLineEdit* line;
    QComboBox* lineEnd;
    QPushButton* send;
    QPushButton* clear;
    QPushButton* save;
    QPushButton* closePush;
};
