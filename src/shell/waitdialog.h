#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;

// What a wait window shows; set before the window is asked for.
struct WaitWindowTexts
{
    QString waitTitle;
    QString waitText;
    bool showProgress = false;
};

// The wait window through which a worker shows that it is busy. It has no buttons and closes
// only when its owner ends it: Escape and the window manager's close button do nothing.
class waitDialog : public QDialog
{
    Q_OBJECT

public:
    // The texts are read each time the window is shown.
    explicit waitDialog(const WaitWindowTexts& texts, QWidget* parent = nullptr);

    // Shows the window modally with the texts; returns when finish() ended it.
    int run();
    void finish();
    // From any thread, while the window is shown.
    void setProgress(int position);
    int progress() const;

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    const WaitWindowTexts& texts;
    QLabel* message;
    QProgressBar* bar;
    bool finishing = false;
};
