#pragma once

#include "link/userdialogs.h"

#include <QString>
#include <atomic>
#include <mutex>
#include <optional>

// The questions of an adapter operation, answered without a window. The adapter's password comes
// from the password file, then the environment variable KOVSL47_PASSWORD, then a prompt without
// echo on the terminal. The DIP switch request is printed and, on a terminal, waits for Enter.
class CliDialogs : public UserDialogs
{
public:
    void setPasswordFile(const QString& path) { passwordFile = path; }

    std::optional<QString> askPassword() override;
    void showDipSwitchWindow() override;

    // Whether the adapter asked for a password and none could be had.
    bool passwordMissing() const { return missing; }
    // A password file that could not be read, with why; empty when none.
    const QString& passwordFileError() const { return fileError; }

private:
    QString passwordFile;
    QString fileError;
    std::atomic<bool> missing = false;
    std::atomic<bool> dipSwitchTold = false;
};

// The questions of adapters handled at once, passed on one at a time. A password asked for once
// serves them all, as a fleet shares its password.
class SharedDialogs : public UserDialogs
{
public:
    explicit SharedDialogs(CliDialogs& dialogs) : dialogs(dialogs) {}

    std::optional<QString> askPassword() override;
    void showDipSwitchWindow() override;

private:
    CliDialogs& dialogs;
    std::mutex asking;
    bool answered = false;
    std::optional<QString> answer;
};
