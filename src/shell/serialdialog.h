#pragma once

#include "settings/serialsettings.h"
#include "shell/settingswindow.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// How the serial port window ends.
namespace SerialWindowResult {
inline constexpr int Done = 1; // applied from the main window, or the read failed
inline constexpr int Cancelled = 2;
inline constexpr int EasySetupSaved = 101; // saved, not rebooted, the connection left open
} // namespace SerialWindowResult

// "Serial Port Settings": baud rate, parity and flow control of the adapter's serial line. The
// opener has opened the command connection; the read at opening uses it and closes it. From the
// main window Apply saves and reboots; during Easy Settings it saves, leaves the connection open
// for the switch-over and ends with SerialWindowResult::EasySetupSaved. The Easy Settings run
// under way, if any, takes the read, the Apply and the Cancel as its steps.
class serialDialog : public SettingsWindow
{
    Q_OBJECT

public:
    serialDialog(ApplicationContext& context, QWidget* parent = nullptr);

    SerialMode mode() const;
    // The window's state, exchanged with its controls: the rate is one the list offers.
    SerialLine settings;
    // The rate read, which the list offers and Apply writes back even where the adapter's usual
    // rates do not include it; nothing before the read.
    std::optional<int> rateRead;

    QRadioButton* parityButton(Serial::Parity parity) const;
    QRadioButton* flowControlButton(Serial::FlowControl flowControl) const;
    QComboBox* baudRateList() const { return baudList; }

protected:
    void showValues() override;
    void cancel() override;

private:
    void startRead() override;
    void onApply();
    void takeFromControls();
    void fillBaudList();

    QButtonGroup* parityGroup;
    QButtonGroup* flowGroup;
    QComboBox* baudList;
};
