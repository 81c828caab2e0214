#pragma once

#include "settings/tcpsettings.h"
#include "shell/settingswindow.h"

class LimitedLineEdit;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class QLineEdit;

// How the Wi-Fi action window ends.
namespace ActionWindowResult {
inline constexpr int Applied = 1;
inline constexpr int Cancelled = 2; // also when the read failed
} // namespace ActionWindowResult

// "Wi-Fi Action Settings": the access password, the DHCP lease time, the packet trigger
// settings and the strings the adapter sends around TCP connections. Read when the window opens;
// Apply checks the fields, writes everything, saves and reboots the adapter.
class tcpSettingDialog : public SettingsWindow
{
    Q_OBJECT

public:
    tcpSettingDialog(ApplicationContext& context, QWidget* parent = nullptr);

    // The window's state, exchanged with its controls.
    ActionFieldTexts settings;
    // The state as the read filled it: a field that still holds it goes back as it was read.
    ActionFieldTexts filled;

    QRadioButton* securedButton() const { return secured; }
    QRadioButton* openButton() const { return open; }
    LimitedLineEdit* passwordField() const { return password; }
    QCheckBox* hideStringBox() const { return hideString; }
    QComboBox* leaseList() const { return lease; }
    LimitedLineEdit* terminateCharacterField() const { return terminateCharacter; }
    LimitedLineEdit* receiveSizeField() const { return receiveSize; }
    LimitedLineEdit* flushTimerField() const { return flushTimer; }
    LimitedLineEdit* connectStringField() const { return connectString; }
    LimitedLineEdit* disconnectStringField() const { return disconnectString; }
    LimitedLineEdit* clientConnectStringField() const { return clientConnectString; }

protected:
    void showValues() override;
    void cancel() override { endWindow(ActionWindowResult::Cancelled); }

private:
    void startRead() override;
    void onApply();
    void takeFromControls();
    void passwordChoiceChanged();
    // The lease list's entries for the lease read, which it offers even when the list does not.
    void fillLeaseList();
    // The list's row of the lease in the state.
    int leaseRow() const;

    QButtonGroup* passwordChoice;
    QRadioButton* secured;
    QRadioButton* open;
    LimitedLineEdit* password;
    QCheckBox* hideString;
    QComboBox* lease;
    LimitedLineEdit* terminateCharacter;
    LimitedLineEdit* receiveSize;
    LimitedLineEdit* flushTimer;
    LimitedLineEdit* connectString;
    LimitedLineEdit* disconnectString;
    LimitedLineEdit* clientConnectString;
};
