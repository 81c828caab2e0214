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

// The choices of the Wi-Fi connect window as its radio buttons hold them.
struct NetworkChoices
{
    enum DhcpChoice
    {
        DhcpValid = 0,
        DhcpInvalid = 1
    };
    enum SsidSource
    {
        FoundAccessPoint = 0,
        TypedSsid = 1
    };

    int dhcpChoice = DhcpValid;
    int ssidSource = FoundAccessPoint;
    QString manualSsid;
    int authentication = static_cast<int>(SecurityClass::None);
    QString key;
};

// How the Wi-Fi connect window ends.
namespace ConnectWindowResult {
inline constexpr int Applied = 1;
inline constexpr int Cancelled = 2; // also when the read failed
} // namespace ConnectWindowResult

// "Wi-Fi Connect Settings": DHCP or a fixed address, the network to join (found by the PC's own
// scan or typed), its authentication and key. Read, and the networks scanned, when the window
// opens; Apply checks the fields, sends the settings, saves them, makes sure DIP switch 1 is off
// and reboots the adapter.
class customNetworkDialog : public SettingsWindow
{
    Q_OBJECT

public:
    customNetworkDialog(ApplicationContext& context, QWidget* parent = nullptr);

    // The window's state, exchanged with its controls where the window says so.
    NetworkChoices settings;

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

protected:
    void showValues() override;
    void cancel() override { endWindow(ConnectWindowResult::Cancelled); }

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
};
