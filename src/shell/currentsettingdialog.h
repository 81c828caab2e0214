#pragma once

#include "settings/currentsettings.h"
#include "shell/settingswindow.h"
#include "shell/waitdialog.h"

#include <array>

class QLineEdit;
class QPushButton;

// "Current Settings": a read-only view of every setting of one adapter, read once when the window
// opens, behind a wait window of its own. Nothing is written to the adapter from here.
class currentSettingDialog : public SettingsWindow
{
    Q_OBJECT

public:
    currentSettingDialog(ApplicationContext& context, QWidget* parent = nullptr);

    QLineEdit* field(CurrentField which) const { return fields[static_cast<std::size_t>(which)]; }
    QPushButton* closeButton() const { return close; }
    waitDialog& waitWindow() { return wait; }

protected:
    void customEvent(QEvent* event) override;
    void showValues() override;

private:
    void startRead() override;

    std::array<QLineEdit*, static_cast<std::size_t>(CurrentField::Count)> fields{};
    QPushButton* close;
    WaitWindowTexts waitTexts;
    waitDialog wait;
};
