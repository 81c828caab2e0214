#pragma once

#include <QIcon>

// Starts the program: one copy per executable name, then the main window until it closes.
class CKOVSL47App
{
public:
    int run(int argc, char** argv);

    // The icon of every window, in each size the desktop's icon theme has, and the name of the
    // desktop entry that a Wayland compositor matches the windows with.
    static QIcon applicationIcon();
    static void identifyToDesktop();
};
