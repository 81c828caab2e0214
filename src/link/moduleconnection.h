#pragma once

#include "link/replybuffer.h"
#include "link/selecteddevice.h"
#include "link/timing.h"
#include "link/userdialogs.h"
#include "platform/localecharset.h"

#include <QString>
#include <cstdint>

// Result of the connection operations: 0 is success, any other value says what failed.
using LinkResult = int;

namespace Link {
inline constexpr LinkResult Success = 0;
inline constexpr LinkResult PeerClosed = 1;          // a receive returned no bytes
inline constexpr LinkResult SendFailed = 2;          // the command line of sendCommandAwaitAok
inline constexpr LinkResult EmptyPasswordReply = 4;  // the reply to the password was empty
inline constexpr LinkResult ErrorReply = 5;          // the reply held "ERR:"
inline constexpr LinkResult NoMarker = 6;            // five replies held neither "AOK" nor "ERR:"
inline constexpr LinkResult PasswordNotAllowed = 26; // a password was asked for with noPrompt
inline constexpr LinkResult Timeout = 27;            // no data within the reply wait
inline constexpr LinkResult Failure = -1;            // connect, send or receive failed
} // namespace Link

// Where opening the connection stopped, for the caller to tell the user.
enum class OpenFailure
{
    None,
    Connect,               // no TCP connection
    PasswordRequired,      // the module asked for a password and none could be asked for
    PasswordRejected,      // the password was not taken: the cache has been emptied
    CommandModeNotSent,    // "$$$" could not be sent
    CommandModeUnanswered, // no reply to "$$$"
    Busy, // the module closed the connection before a greeting byte: another client holds its
          // data connection
};

// Why sendLine refused a line without sending anything.
enum class LineRefusal
{
    None,
    LineBreak,   // the text holds CR, LF or NUL, which would end the line early
    Unencodable, // a character the locale's character set cannot represent
    TooLong,     // more than MaxLineBytes bytes with its CR LF
};

// The command connection to an adapter's Wi-Fi module, the one of the process. Each adapter
// operation opens it, runs its commands and closes it. It carries no lock: the user interface
// lets only one operation run at a time.
class ModuleConnection
{
public:
    static constexpr std::uint16_t DefaultPort = 2000;
    static constexpr int MaxLineBytes = 255;
    static constexpr int MaxAddressLength = 15;

    ModuleConnection(UserDialogs& dialogs, SelectedDevice& selected, LocaleCharset charset,
                     Timing timing = {}, std::uint16_t port = DefaultPort);
    ~ModuleConnection();
    ModuleConnection(const ModuleConnection&) = delete;
    ModuleConnection& operator=(const ModuleConnection&) = delete;

    // Connects to the dotted IPv4 address; on failure the connection is closed.
    LinkResult connectModule(const QString& address);
    // Connects and enters command mode, passing the module's password prompt with the cached
    // or typed password; noPrompt forbids asking the user. A refused password is asked for again
    // while the dialogs want to (see UserDialogs::askPasswordAgain). Every non-zero result leaves
    // the connection closed, and lastOpenFailure() says where it stopped.
    LinkResult openCommandMode(const QString& address, bool noPrompt);
    // Connects and passes the greeting and the password prompt as openCommandMode does, but sends
    // nothing more: the connection stays in data mode, carrying the serial port's bytes. Results
    // and failures as openCommandMode's, without the command mode steps.
    LinkResult openDataMode(const QString& address, bool noPrompt);
    // Everything the module said while the last opening connected and passed the password prompt:
    // its greeting and its answer to the password, on the connection that stayed open.
    const QByteArray& heardOnOpening() const { return heard; }
    // Hands the open socket over to the caller, who closes it; -1 when none is open. The
    // connection is closed afterwards without touching the socket.
    int releaseSocket();
    OpenFailure lastOpenFailure() const { return openFailure; }
    // Sends the command with CR LF, all of it, waiting at most the reply wait for the peer to take
    // it (Link::Timeout when it does not). Never closes the connection.
    LinkResult sendLine(const QString& command);
    // The same with the line end given instead of CR LF.
    LinkResult sendLine(const QString& command, const QString& end);
    // One receive into the reply buffer, after waiting for data when asked to.
    LinkResult receiveReply(bool waitForData);
    // Sends the query, waits the reply pause (or the pause given) and takes the one receive that
    // follows. The connection is closed when the send or the receive fails.
    LinkResult query(const QString& command);
    LinkResult query(const QString& command, milliseconds pause);
    // Sends a setting command and waits for "AOK" or "ERR:".
    LinkResult sendCommandAwaitAok(const QString& command);
    void closeConnection();

    bool isOpen() const { return socket >= 0; }
    const ReplyBuffer& replyBuffer() const { return reply; }
    // The reply converted to text.
    QString replyText() const;
    LineRefusal lastLineRefusal() const { return lastRefusal; }
    // Why a command line with this text would be refused; None when it can be sent.
    LineRefusal checkLine(const QString& command) const;

    const Timing& timing() const { return timing_; }
    std::uint16_t commandPort() const { return port; }
    UserDialogs& dialogs() const { return dialogs_; }
    // Forgets the password the connection learnt, so that the next opening asks again.
    void forgetPassword() { selected.password.clear(); }
    // The password to answer the adapter with from now on, as after a change of it.
    void setPassword(const QString& password) { selected.password = password; }
    const LocaleCharset& charset() const { return charset_; }

private:
    bool waitUntilReadable();
    bool setNonBlocking(bool on);
    LinkResult receiveOnce();
    LinkResult openFailed(OpenFailure failure, LinkResult result);
    // Connects and takes the greeting, which is left in the reply buffer (empty when none came).
    // The command connection waits the whole greeting pause for it; untilQuiet, only until the
    // module has said what it says at once.
    LinkResult greet(const QString& address, bool untilQuiet = false);
    // Whether the module closes the open connection within the greeting pause, before sending a
    // byte; what it sends stays to be received.
    bool closedUnheard();
    // Sends the cached or asked password ending with the line end and reads the module's answer;
    // a refusal forgets it.
    LinkResult answerPassword(const QString& end);
    // Connects and passes the greeting and the password prompt, answering with the line end.
    LinkResult openPastPassword(const QString& address, bool noPrompt, const QString& end,
                                bool dataMode);

    UserDialogs& dialogs_;
    SelectedDevice& selected;
    LocaleCharset charset_;
    Timing timing_;
    std::uint16_t port;
    int socket = -1;
    ReplyBuffer reply;
    QByteArray heard;
    LineRefusal lastRefusal = LineRefusal::None;
    OpenFailure openFailure = OpenFailure::None;
};
