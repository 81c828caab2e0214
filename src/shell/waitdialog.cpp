#include "shell/waitdialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QVBoxLayout>

waitDialog::waitDialog(const WaitWindowTexts& texts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), texts(texts),
      message(new QLabel(this)), statusLine(new QLabel(this)), bar(new QProgressBar(this))
{
    message->setAlignment(Qt::AlignCenter);
    message->setMinimumWidth(320);
    statusLine->setAlignment(Qt::AlignCenter);
    statusLine->hide();
    bar->setRange(0, 100);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->addWidget(message);
    layout->addWidget(statusLine);
    layout->addWidget(bar);
}

int waitDialog::run()
{
    if (!texts.waitTitle.isEmpty())
        setWindowTitle(texts.waitTitle);
    if (!texts.waitText.isEmpty())
        message->setText(
            QString(texts.waitText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    bar->setValue(0);
    bar->setVisible(texts.showProgress);
    statusLine->clear();
    statusLine->hide();
    bar->setAccessibleName(windowTitle());
    adjustSize();
    finishing = false;
    return exec();
}

void waitDialog::finish()
{
    finishing = true;
    done(0);
}

void waitDialog::setProgress(int position)
{
    QMetaObject::invokeMethod(
        bar, [bar = bar, position] { bar->setValue(position); }, Qt::QueuedConnection);
}

int waitDialog::progress() const
{
    return bar->value();
}

void waitDialog::setStatus(const QString& status)
{
    QMetaObject::invokeMethod(
        statusLine,
        [this, status] {
            statusLine->setText(status);
            if (statusLine->isHidden()) {
                statusLine->show();
                adjustSize();
            }
        },
        Qt::QueuedConnection);
}

QString waitDialog::status() const
{
    return statusLine->text();
}

void waitDialog::reject()
{
    if (finishing)
        QDialog::reject();
}

void waitDialog::closeEvent(QCloseEvent* event)
{
    if (!finishing)
        event->ignore();
}
