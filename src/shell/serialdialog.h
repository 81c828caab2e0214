#pragma once

#include "settings/serialsettings.h"
#include "shell/settingswindow.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// "Serial Port Settings": baud rate, parity and flow control of the adapter's serial line. The
// opener has opened the command connection; the read at opening uses it and closes it. From the
// main window Apply saves and reboots; during Easy Settings it saves, leaves the connection open
// for the switch-over and ends with SerialWindowResult::EasySetupSaved.
class serialDialog : public SettingsWindow
{
    Q_OBJECT

public:
    serialDialog(ApplicationContext& context, QWidget* parent = nullptr);

    SerialMode mode() const;
    // The window's state, exchanged with its controls.
    SerialSettings settings;

    QRadioButton* parityButton(Serial::Parity parity) const;
    QRadioButton* flowControlButton(Serial::FlowControl flowControl) const;
    QComboBox* baudRateList() const { return baudList; }
    QPushButton* applyButton() const { return apply; }
    QPushButton* cancelButton() const { return cancelPush; }
    QLineEdit* selectedDeviceBox() const { return selectedBox; }

protected:
    void showValues() override;
    void cancel() override;

private:
    void startRead() override;
    void onApply();
    void takeFromControls();

    QLineEdit* selectedBox;
    QButtonGroup* parityGroup;
    QButtonGroup* flowGroup;
    QComboBox* baudList;
    QPushButton* cancelPush;
    QPushButton* apply;
};
