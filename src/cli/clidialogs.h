#pragma once

#include "link/userdialogs.h"

#include <QSet>
#include <QString>
#include <atomic>
#include <mutex>
#include <optional>

// While one lives, the questions its thread asks are about this adapter (as a message names it),
// so that the DIP switch request of one adapter among many says which one it means.
class AskingAbout
{
public:
    explicit AskingAbout(const QString& adapter);
    ~AskingAbout();
    AskingAbout(const AskingAbout&) = delete;
    AskingAbout& operator=(const AskingAbout&) = delete;

    // The adapter of this thread's innermost one; empty when there is none.
    static QString adapter();

private:
    QString label;
    const AskingAbout* outer;
};

// The questions of an adapter operation, answered without a window. The adapter's password comes
// from the password file, then the environment variable KOVSL47_PASSWORD, then a prompt without
// echo on the terminal that names the adapter (see AskingAbout). The DIP switch request names the
// adapter (see AskingAbout), is printed and, on a terminal, waits for Enter.
class CliDialogs : public UserDialogs
{
public:
    // Reads the password file before anything connects; the message says why it cannot be used
    // (unreadable or empty), and is empty when it can.
    QString readPasswordFile(const QString& path);

    std::optional<QString> askPassword() override;
    // Only a password typed on the terminal is asked for again, up to three tries in all.
    bool askPasswordAgain(int refused) override;
    void showDipSwitchWindow() override;

    // Whether the adapter asked for a password and none could be had.
    bool passwordMissing() const { return missing; }

    static constexpr int PasswordTries = 3;

private:
    std::optional<QString> filePassword;
    std::atomic<bool> missing = false;
    std::atomic<bool> typed = false; // the last password came from the terminal
    std::mutex dipSwitch;
    QSet<QString> dipSwitchTold; // the adapters whose request was told
};

// The questions of adapters handled at once. A password asked for once serves them all, as a
// fleet shares its password: the adapters that need it wait for that one answer. The DIP switch
// request is each adapter's own and waits for no password; on a terminal the questions still
// come one at a time (see Utils::ask).
class SharedDialogs : public UserDialogs
{
public:
    explicit SharedDialogs(CliDialogs& dialogs) : dialogs(dialogs) {}

    std::optional<QString> askPassword() override;
    // A refused answer is asked for again once for all: an adapter whose answer another has
    // already replaced takes the new one.
    bool askPasswordAgain(int refused) override;
    void showDipSwitchWindow() override;

private:
    CliDialogs& dialogs;
    std::mutex password;
    bool answered = false;
    std::optional<QString> answer;
    int answers = 0; // how many answers were asked for
};
