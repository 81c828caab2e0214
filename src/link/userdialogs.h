#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// The questions an adapter operation may have to ask the user midway: the adapter's password
// and, before a reboot, that DIP switch 1 be turned off. Each front end answers them in its own
// way; tests answer them in advance. Every call may come from a worker thread and returns only
// once the user has answered.
class UserDialogs
{
public:
    virtual ~UserDialogs() = default;

    // The password prompt: the typed text on OK (possibly empty), nothing when closed otherwise.
    virtual std::optional<QString> askPassword() = 0;
    // The module refused the password for the refused-th time while opening one connection:
    // whether to ask for it again. By default the opening fails at once.
    virtual bool askPasswordAgain(int refused)
    {
        Q_UNUSED(refused);
        return false;
    }
    // Asks the user to turn DIP switch 1 off, with a picture of the switch.
    virtual void showDipSwitchWindow() = 0;
};
