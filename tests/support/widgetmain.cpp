// The main of the window tests: widgets need an application object of their own kind.
#include "support/modalloopguard.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The tests need no display; the test listing at build time runs without one as well.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    failOnRefusedModalLoops();
    return RUN_ALL_TESTS();
}
