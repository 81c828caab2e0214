#pragma once

#include "settings/networksettings.h"
#include "shell/accesspointlists.h"
#include "shell/settingswindow.h"

class Ipv4AddressEdit;
class LimitedLineEdit;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// "Wi-Fi Connect Settings": DHCP or a fixed address, the network to join (found by the PC's own
// scan or typed), its authentication and key. Read, and the networks scanned, when the window
// opens; Apply checks the fields, sends the settings, saves them, makes sure DIP switch 1 is off
// and reboots the adapter.
class customNetworkDialog : public SettingsWindow
{
    Q_OBJECT

public:
    customNetworkDialog(ApplicationContext& context, QWidget* parent = nullptr);

    // The window's state, exchanged with its controls where the window says so. The address
    // parts are only kept between the read and the filling of the address fields.
    NetworkSettings settings;

    QRadioButton* dhcpButton(int choice) const;
    Ipv4AddressEdit* addressField() const { return address; }
    Ipv4AddressEdit* netmaskField() const { return netmask; }
    Ipv4AddressEdit* gatewayField() const { return gateway; }
    QComboBox* networkList() const { return networks; }
    QPushButton* researchButton() const { return research; }
    QRadioButton* ssidSourceButton(int source) const;
    LimitedLineEdit* manualSsidField() const { return manualSsid; }
    QRadioButton* authenticationButton(SecurityClass security) const;
    LimitedLineEdit* keyField() const { return key; }
    QCheckBox* hideStringBox() const { return hideString; }
    QPushButton* applyButton() const { return apply; }
    QPushButton* cancelButton() const { return cancelPush; }
    QLineEdit* selectedDeviceBox() const { return selectedBox; }

protected:
    void showValues() override;
    void cancel() override { endWindow(2); }

private:
    void startRead() override;
    void onApply();
    void onResearch();
    void onNetworkChosen();
    void onChoiceClicked();
    // The two directions of the exchange between the state and the controls.
    void takeFromControls();
    void showState();
    void applyEnablingRules();
    SecurityClass securityOfChosenNetwork() const;

    QLineEdit* selectedBox;
    QButtonGroup* dhcpChoice;
    Ipv4AddressEdit* address;
    Ipv4AddressEdit* netmask;
    Ipv4AddressEdit* gateway;
    QList<QLabel*> addressLabels;
    QComboBox* networks;
    ComboAccessPoints networkTarget;
    QPushButton* research;
    QButtonGroup* ssidSource;
    LimitedLineEdit* manualSsid;
    QButtonGroup* authentication;
    QLabel* keyLabel;
    LimitedLineEdit* key;
    QCheckBox* hideString;
    QPushButton* cancelPush;
    QPushButton* apply;
};
