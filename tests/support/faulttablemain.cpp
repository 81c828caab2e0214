// The main of the hostile adapter tests: the window tests' application object, and
// --write-fault-table=<file> to write the table of what the tests saw.
#include "support/faulttable.h"
#include "support/modalloopguard.h"

#include <QApplication>
#include <cstring>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const char* const option = "--write-fault-table=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], option, std::strlen(option)) == 0)
            writeObservedFaultTableTo(QString::fromLocal8Bit(argv[i] + std::strlen(option)));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    failOnRefusedModalLoops();
    const int result = RUN_ALL_TESTS();
    return writeObservedFaultTable() ? result : 1;
}
