#pragma once

#include "link/userdialogs.h"
#include "resources/textid.h"

enum class MessageStyle
{
    Warning,       // OK button, warning icon
    Question,      // Yes and No buttons, question icon
    Plain,         // OK button, no icon
    PlainQuestion, // Yes and No buttons, no icon
};

enum class MessageAnswer
{
    Ok,
    Yes,
    No
};

// The windows' own prompts besides the operations' questions: message boxes, and the end of the
// main window. The application implements them with real windows; tests answer them in advance.
// Every call may come from a worker thread and returns only when the user has closed the window.
class WindowDialogs : public UserDialogs
{
public:
    // A message box captioned with the application name.
    virtual MessageAnswer showMessage(const QString& text, MessageStyle style) = 0;
    // Ends the main window, and with it the application, with the result.
    virtual void closeMainWindow(int result) = 0;
};

// The text of the id in a message box with an OK button and a warning icon.
void showWarning(WindowDialogs& dialogs, TextId id);
