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
    // A search's count of the adapters identified and heard is shown below the text.
    bool showSearchCount = false;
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
    // The line below the text, shown once set; from any thread, while the window is shown.
    void setStatus(const QString& status);
    QString status() const;

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    const WaitWindowTexts& texts;
    QLabel* message;
    QLabel* statusLine;
    QProgressBar* bar;
    bool finishing = false;
};
