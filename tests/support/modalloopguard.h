#pragma once

#include <QString>
#include <QtGlobal>
#include <gtest/gtest.h>

// A window opened while another one's modal loop is still returning never shows: Qt refuses the
// nested exec() with a warning, and the window's caller goes on as if it had been closed. From
// the call on, every such refusal fails the running test.
inline void failOnRefusedModalLoops()
{
    static QtMessageHandler qtHandler = nullptr;
    qtHandler = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (message.contains(QLatin1String("Recursive call detected")))
                ADD_FAILURE() << "Qt refused a modal loop: " << message.toStdString();
            qtHandler(type, context, message);
        });
}
