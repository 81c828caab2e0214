#pragma once

#include <QDialog>
#include <functional>

class ApplicationContext;
class QLineEdit;
class QPushButton;

// "Custom Settings": the menu of the detailed settings of the selected adapter, the Wi-Fi
// connection and Wi-Fi action windows and the factory reset. It reads nothing itself.
class preNetworkDialog : public QDialog
{
    Q_OBJECT

public:
    explicit preNetworkDialog(ApplicationContext& context, QWidget* parent = nullptr);

    // The two settings windows, run modally; tests replace them.
    std::function<void()> showConnectSettings;
    std::function<void()> showActionSettings;

    QPushButton* connectSettingsButton() const { return connectSettings; }
    QPushButton* actionSettingsButton() const { return actionSettings; }
    QPushButton* resetButton() const { return reset; }
    QPushButton* cancelButton() const { return cancel; }
    QLineEdit* selectedDeviceBox() const { return selectedBox; }

    // Escape ends the menu as "Cancel" does.
    void reject() override { done(2); }

private:
    void onReset();

    ApplicationContext& context;
    QLineEdit* selectedBox;
    QPushButton* connectSettings;
    QPushButton* actionSettings;
    QPushButton* reset;
    QPushButton* cancel;
};
